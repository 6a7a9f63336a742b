#pragma once

#include "kest/src/utils/color.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace kest::test {

// A probed pixel against a kit colour, allowing for the rounding of
// premultiplied pixels.
inline bool closeTo(QColor pixel, Color expected, int tolerance = 4) {
  const QColor e = QColor::fromRgba(expected.value());
  if (e.alpha() == 0)
    return pixel.alpha() <= tolerance;
  return std::abs(pixel.red() - e.red()) <= tolerance &&
         std::abs(pixel.green() - e.green()) <= tolerance &&
         std::abs(pixel.blue() - e.blue()) <= tolerance &&
         std::abs(pixel.alpha() - e.alpha()) <= tolerance;
}

// `fill` painted over an opaque `background`, as a screenshot shows it.
inline Color over(std::optional<Color> fill, Color background) {
  const Color f = fill.value_or(Color(0x00000000));
  const double a = f.opacity();
  auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
  return Color::fromARGB(255, mix(f.red(), background.red()), mix(f.green(), background.green()),
                         mix(f.blue(), background.blue()));
}

// Whether a ring around `box` (logical pixels of a shot at `ratio`) is
// painted whole at its left and right: along the box's middle row, the
// `reach` logical pixels beyond each side are not all `background` on
// either side, and each mirrors its partner beyond the other side, so a
// ring cut flat at one edge fails.
inline bool ringWholeBeside(const QImage &image, const QRect &box, double ratio, int reach,
                            QColor background, int tolerance = 12) {
  auto differs = [tolerance](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) > tolerance || std::abs(a.green() - b.green()) > tolerance ||
           std::abs(a.blue() - b.blue()) > tolerance;
  };
  const int y = int((box.top() + box.height() / 2.0) * ratio);
  bool seen = false;
  for (int d = 1; d <= reach; ++d) {
    const QPoint left(int((box.left() - d + 0.5) * ratio), y);
    const QPoint right(int((box.left() + box.width() + d - 0.5) * ratio), y);
    if (!image.rect().contains(left) || !image.rect().contains(right))
      return false;
    const QColor l = image.pixelColor(left);
    const QColor r = image.pixelColor(right);
    if (differs(l, r))
      return false;
    seen = seen || differs(l, background);
  }
  return seen;
}


// The highest contrast to `ground` of any pixel in `area` (device pixels):
// how well the strongest ink there reads.
inline double inkContrast(const QImage &image, QRect area, Color ground) {
  double most = 1;
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      most = std::max(most, Color::contrast(Color(image.pixelColor(x, y).rgba()), ground));
  return most;
}

} // namespace kest::test
