/*
 * Blends single border sides and whole borders, and hashes them field by field. A border blend
 * goes side by side: through the side blend when both borders exist, and through scaled when one
 * is missing, so that the other grows in or shrinks away.
 */
#include "kest/src/utils/box_border.h"

#include "kest/src/utils/hash.h"
#include "kest/src/utils/lerp.h"

#include <algorithm>

namespace kest {

BorderSide BorderSide::scaled(double f) const {
  // Width 4 scaled by 0.25 gives 1. A factor of 0 or less gives a none side of width 0 that keeps
  // its colour.
  double w = std::max(0.0, width * f);
  return {color, w, f <= 0 ? BorderStyle::none : style, strokeAlign};
}

BorderSide BorderSide::lerp(const BorderSide &a, const BorderSide &b, double t) {
  if (a == b)
    return a;
  double width = lerpDouble(a.width, b.width, t);
  // A t outside 0 to 1 can overshoot: from width 2 to 0 at t 1.5 the width is -1.
  if (width < 0)
    return none();
  // A none side fades from a transparent version of its colour.
  Color ca = a.style == BorderStyle::solid ? a.color : a.color.withAlpha(0);
  Color cb = b.style == BorderStyle::solid ? b.color : b.color.withAlpha(0);
  // One solid end keeps the blend solid at every t, even where its colour has become transparent.
  bool solid = a.style == BorderStyle::solid || b.style == BorderStyle::solid;
  return {Color::lerp(ca, cb, t), width, solid ? BorderStyle::solid : BorderStyle::none,
          lerpDouble(a.strokeAlign, b.strokeAlign, t)};
}

std::optional<BoxBorder> BoxBorder::lerp(const std::optional<BoxBorder> &a,
                                         const std::optional<BoxBorder> &b, double t) {
  // Two absent borders are equal and return here, so the lambda has at least one to read.
  if (a == b)
    return a;
  auto side = [&](BorderSide BoxBorder::*member) {
    if (!a)
      return ((*b).*member).scaled(t);
    if (!b)
      return ((*a).*member).scaled(1.0 - t);
    return BorderSide::lerp((*a).*member, (*b).*member, t);
  };
  return BoxBorder{side(&BoxBorder::top), side(&BoxBorder::right), side(&BoxBorder::bottom),
                   side(&BoxBorder::left)};
}

std::size_t hashValue(const BorderSide &v) {
  return hashAll(v.color, v.width, v.style, v.strokeAlign);
}
std::size_t hashValue(const BoxBorder &v) { return hashAll(v.top, v.right, v.bottom, v.left); }

} // namespace kest
