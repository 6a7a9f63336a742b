/*
 * Plain value types for a toolkit border: a side with its look, and a box of four such sides.
 * Equality, uniformity and hashing go by the stored fields, not by what is visible.
 */
#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/enums.h"

#include <optional>

namespace kest {

// One side of a toolkit box border. strokeAlign: -1 inside, 0 centred,
// 1 outside the edge.
struct BorderSide {
  // A default side is a visible black line of width 1, whereas a default BoxBorder has four none
  // sides.
  Color color = kBlack;
  double width = 1.0;
  BorderStyle style = BorderStyle::solid;
  double strokeAlign = -1.0;

  static BorderSide none() { return {kBlack, 0.0, BorderStyle::none, -1.0}; }
  bool operator==(const BorderSide &) const = default;
  BorderSide scaled(double f) const;
  static BorderSide lerp(const BorderSide &a, const BorderSide &b, double t);
};

// A four-sided box border of the toolkit.
struct BoxBorder {
  BorderSide top = BorderSide::none();
  BorderSide right = BorderSide::none();
  BorderSide bottom = BorderSide::none();
  BorderSide left = BorderSide::none();

  static BoxBorder all(const BorderSide &side) { return {side, side, side, side}; }
  // The colours of none sides count too, so a border can look uniform and yet not be.
  bool isUniform() const { return top == right && top == bottom && top == left; }
  bool operator==(const BoxBorder &) const = default;
  // Absent only when both inputs are absent.
  static std::optional<BoxBorder> lerp(const std::optional<BoxBorder> &a,
                                       const std::optional<BoxBorder> &b, double t);
};

// Takes in the same four fields as equality, so equal sides hash alike; a new field belongs in
// both.
std::size_t hashValue(const BorderSide &v);
std::size_t hashValue(const BoxBorder &v);

} // namespace kest
