/*
 * Places a sweep's two bars for a moment of its run, each spanning from its tail's eased progress
 * to its head's, and measures the filled width for a plain value.
 */
#include "kest/src/components/progress_bars.h"

#include <algorithm>
#include <cmath>

namespace kest {

double KestInterval::transform(double t) const {
  if (t <= begin)
    return curve.transform(0);
  if (t >= end)
    return curve.transform(1);
  return curve.transform((t - begin) / (end - begin));
}

const KestIndeterminateBars &KestIndeterminateBars::standard() {
  static const KestIndeterminateBars bars{
      .firstTail = {333.0 / 1800, 1083.0 / 1800, Curve::cubic(0.4, 0.0, 1.0, 1.0)},
      .firstHead = {0, 750.0 / 1800, Curve::cubic(0.2, 0.0, 0.8, 1.0)},
      .secondTail = {1267.0 / 1800, 1, Curve::cubic(0.1, 0.0, 0.45, 1.0)},
      .secondHead = {1000.0 / 1800, 1567.0 / 1800, Curve::cubic(0.0, 0.0, 0.65, 1.0)},
  };
  return bars;
}

std::array<std::optional<KestIndeterminateBars::Bar>, 2>
KestIndeterminateBars::at(double t, double width) const {
  auto bar = [&](const KestInterval &tail, const KestInterval &head) -> std::optional<Bar> {
    const double left = tail.transform(t) * width;
    const double w = std::max(0.0, head.transform(t) * width - left);
    if (!(w > 0))
      return std::nullopt;
    return Bar{left, w};
  };
  // At t = 0.5 the first head is done (750 / 1800 is about 0.42), so that bar reaches the right
  // edge; the second has not begun.
  return {bar(firstTail, firstHead), bar(secondTail, secondHead)};
}

double determinateWidth(double value, double width) {
  // std::clamp would pass NaN through.
  if (std::isnan(value))
    return 0;
  return std::clamp(value, 0.0, 1.0) * width;
}

} // namespace kest
