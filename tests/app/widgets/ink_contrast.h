#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace tarnwick::test {

// How far the ink in `area` of `image` strays from `fill`: the largest
// difference of any channel of any pixel.
inline int inkContrast(const QImage &image, QRect area, QColor fill) {
  int most = 0;
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      most = std::max({most, std::abs(c.red() - fill.red()), std::abs(c.green() - fill.green()),
                       std::abs(c.blue() - fill.blue())});
    }
  return most;
}

} // namespace tarnwick::test
