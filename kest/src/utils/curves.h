#pragma once

#include <cstddef>

namespace kest {

// An animation curve: linear or a cubic Bezier from (0, 0) to (1, 1) with
// control points (a, b) and (c, d).
struct Curve {
  bool linear = true;
  double a = 0, b = 0, c = 1, d = 1;

  static constexpr Curve cubic(double a, double b, double c, double d) {
    return {false, a, b, c, d};
  }
  double transform(double t) const;
  bool operator==(const Curve &) const = default;
};

namespace curves {
inline constexpr Curve linear{};
inline constexpr Curve easeInOut = Curve::cubic(0.42, 0.0, 0.58, 1.0);
inline constexpr Curve easeOutCubic = Curve::cubic(0.215, 0.61, 0.355, 1.0);
inline constexpr Curve easeInOutCubic = Curve::cubic(0.645, 0.045, 0.355, 1.0);
// The toolkit's plain ease (a barrier's fade).
inline constexpr Curve ease = Curve::cubic(0.25, 0.1, 0.25, 1.0);
} // namespace curves

std::size_t hashValue(const Curve &v);

} // namespace kest
