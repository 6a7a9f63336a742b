#pragma once

#include "kest/src/utils/curves.h"

#include <QRectF>

#include <array>
#include <optional>

namespace kest {

// A part of an animation's run: 0 before `begin`, 1 after `end`, the curve
// between.
struct KestInterval {
  double begin = 0;
  double end = 1;
  Curve curve;

  double transform(double t) const;
};

// The indeterminate bar's two bars, each a head and a tail running over
// their intervals of one 1800 ms period.
struct KestIndeterminateBars {
  KestInterval firstTail;
  KestInterval firstHead;
  KestInterval secondTail;
  KestInterval secondHead;

  static const KestIndeterminateBars &standard();

  // The bars at `t` (0 to 1) across a track `width` wide: left edge and
  // width each, absent while a bar has no width.
  struct Bar {
    double left = 0;
    double width = 0;
  };
  std::array<std::optional<Bar>, 2> at(double t, double width) const;
};

// The filled share of a determinate bar: the value clamped to 0..1 of the
// width; NaN fills nothing.
double determinateWidth(double value, double width);

} // namespace kest
