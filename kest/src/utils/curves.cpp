/*
 * Evaluates easing curves by finding the Bezier parameter for a given x, then returning its y.
 */
#include "kest/src/utils/curves.h"

#include "kest/src/utils/hash.h"

#include <cmath>

namespace kest {

namespace {
double evaluate(double p1, double p2, double m) {
  return 3 * p1 * (1 - m) * (1 - m) * m + 3 * p2 * (1 - m) * m * m + m * m * m;
}
} // namespace

double Curve::transform(double t) const {
  if (linear)
    return t;
  // A cubic pins input outside 0 to 1 to its ends; a linear curve returns it unchanged.
  if (t <= 0)
    return 0.0;
  if (t >= 1)
    return 1.0;
  // Bisect for the curve parameter whose x is t.
  double lo = 0, hi = 1, mid = 0.5;
  // Bisection relies on x rising with the parameter.
  for (int i = 0; i < 60; ++i) {
    mid = (lo + hi) / 2;
    double x = evaluate(a, c, mid);
    if (std::fabs(x - t) < 1e-9)
      break;
    (x < t ? lo : hi) = mid;
  }
  return evaluate(b, d, mid);
}

std::size_t hashValue(const Curve &v) { return hashAll(v.linear, v.a, v.b, v.c, v.d); }

} // namespace kest
