/*
 * Maps a width to one of six size classes, and blends, builds and hashes sets of thresholds. The
 * sets are shared as immutable pointers, so blending creates a new one.
 */
#include "kest/src/theme/breakpoints.h"

#include "kest/src/utils/hash.h"
#include "kest/src/utils/lerp.h"

namespace kest {

using S = KestBreakpoint::Size;

KestBreakpoints::KestBreakpoints(const Widths &w)
    : tn{S::tn, w.tn}, sm{S::sm, w.sm}, md{S::md, w.md}, lg{S::lg, w.lg}, xl{S::xl, w.xl},
      xxl{S::xxl, w.xxl} {}

const KestBreakpoint &KestBreakpoints::of(double width) const {
  // Tests the largest first, so the first hit wins: with the defaults, 800 fails 1024 and passes
  // 768, giving md. Widths below sm fall to tn without a test of its minimum.
  for (const KestBreakpoint *b : {&xxl, &xl, &lg, &md, &sm})
    if (width >= b->minWidth)
      return *b;
  return tn;
}

KestBreakpoints::Ptr KestBreakpoints::lerp(const Ptr &a, const Ptr &b, double t) {
  // A shared instance is returned as it is, which also covers two null pointers.
  if (a == b)
    return a;
  auto mix = [t](const KestBreakpoint &x, const KestBreakpoint &y) {
    return lerpDouble(x.minWidth, y.minWidth, t);
  };
  return create({mix(a->tn, b->tn), mix(a->sm, b->sm), mix(a->md, b->md), mix(a->lg, b->lg),
                 mix(a->xl, b->xl), mix(a->xxl, b->xxl)});
}

std::size_t hashValue(const KestBreakpoint &v) { return hashAll(v.size, v.minWidth); }

std::size_t KestBreakpoints::hash() const { return hashAll(tn, sm, md, lg, xl, xxl); }

} // namespace kest
