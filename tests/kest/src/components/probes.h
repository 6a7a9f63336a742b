#pragma once

#include "kest/src/utils/color.h"

#include <QColor>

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

} // namespace kest::test
