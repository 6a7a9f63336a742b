#pragma once

#include <chrono>
#include <cmath>
#include <optional>

namespace kest {

using Duration = std::chrono::microseconds;

// Equal ends give that value exactly (a x (1 - t) + a x t can miss it by an
// ulp, so interpolating a value with itself would not give an equal one).
inline double lerpDouble(double a, double b, double t) {
  return a == b ? a : a * (1.0 - t) + b * t;
}

// Number interpolation: equal values (two absent ones included) and two NaNs
// give the first; otherwise an absent side counts as 0.
inline std::optional<double> lerpDouble(const std::optional<double> &a,
                                        const std::optional<double> &b, double t) {
  if (a == b || (a && b && std::isnan(*a) && std::isnan(*b)))
    return a;
  return lerpDouble(a.value_or(0.0), b.value_or(0.0), t);
}

// Duration interpolation in whole microseconds, halves away from zero. A NaN
// t, which has no count to round to, takes the second value as a step does.
inline std::optional<Duration> lerpDuration(const std::optional<Duration> &a,
                                            const std::optional<Duration> &b, double t) {
  if (a == b)
    return a;
  if (std::isnan(t))
    return b.value_or(Duration{});
  double us = lerpDouble(double(a.value_or(Duration{}).count()),
                         double(b.value_or(Duration{}).count()), t);
  return Duration(static_cast<Duration::rep>(std::round(us)));
}

// Step interpolation: the second value from t = 0.5 on (and for a NaN t).
inline bool stepTakesSecond(double t) { return t >= 0.5 || std::isnan(t); }
template <class T> const T &lerpStep(const T &a, const T &b, double t) {
  return stepTakesSecond(t) ? b : a;
}

} // namespace kest
