#pragma once

#include "kest/src/utils/color.h"

#include <QColor>

#include <cstdlib>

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

} // namespace kest::test
