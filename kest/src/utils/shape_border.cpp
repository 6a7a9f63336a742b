/*
 * Blends optional shape borders and hashes them, with a missing end standing for nothing, so the
 * present shape grows or shrinks in its own kind.
 */
#include "kest/src/utils/shape_border.h"

#include "kest/src/utils/hash.h"
#include "kest/src/utils/lerp.h"

namespace kest {

std::optional<ShapeBorder> ShapeBorder::lerp(const std::optional<ShapeBorder> &a,
                                             const std::optional<ShapeBorder> &b, double t) {
  if (a == b)
    return a;
  // Fading in at t = 0.25 gives b's kind with a quarter of its radius.
  if (!a)
    return ShapeBorder{b->kind, b->side.scaled(t), b->radius * t};
  if (!b)
    return ShapeBorder{a->kind, a->side.scaled(1.0 - t), a->radius * (1.0 - t)};
  if (a->kind != b->kind)
    return lerpStep(a, b, t);
  return ShapeBorder{a->kind, BorderSide::lerp(a->side, b->side, t),
                     *BorderRadius::lerp(a->radius, b->radius, t)};
}

std::size_t hashValue(const ShapeBorder &v) { return hashAll(v.kind, v.side, v.radius); }

} // namespace kest
