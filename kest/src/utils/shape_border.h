#pragma once

#include "kest/src/utils/box_border.h"
#include "kest/src/utils/geometry.h"

#include <optional>

namespace kest {

// The outline shapes the kit's themes name, each with one side.
struct ShapeBorder {
  enum class Kind { stadium, circle, roundedRectangle };
  Kind kind = Kind::roundedRectangle;
  BorderSide side = BorderSide::none();
  BorderRadius radius; // roundedRectangle only

  static ShapeBorder stadium(BorderSide side = BorderSide::none()) { return {Kind::stadium, side, {}}; }
  static ShapeBorder circle(BorderSide side = BorderSide::none()) { return {Kind::circle, side, {}}; }
  static ShapeBorder roundedRectangle(BorderRadius radius, BorderSide side = BorderSide::none()) {
    return {Kind::roundedRectangle, side, radius};
  }

  bool operator==(const ShapeBorder &) const = default;
  // Shapes of one kind blend their sides (and radii); different kinds switch
  // at the half-way point.
  static std::optional<ShapeBorder> lerp(const std::optional<ShapeBorder> &a,
                                         const std::optional<ShapeBorder> &b, double t);
};

std::size_t hashValue(const ShapeBorder &v);

} // namespace kest
