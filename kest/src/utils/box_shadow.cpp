/*
 * Blends, compares and hashes box shadows and shared lists of them. A list blend pairs shadows by
 * position through BoxShadow::lerp and scales those without a partner.
 */
#include "kest/src/utils/box_shadow.h"

#include "kest/src/utils/hash.h"
#include "kest/src/utils/lerp.h"

#include <algorithm>

namespace kest {

// The colour stays as it is, so a shadow fades by shrinking: blur 8 at 0.25 becomes 2.
BoxShadow BoxShadow::scaled(double f) const {
  return {color, offset * f, blurRadius * f, spreadRadius * f, blurStyle};
}

std::optional<BoxShadow> BoxShadow::lerp(const std::optional<BoxShadow> &a,
                                         const std::optional<BoxShadow> &b, double t) {
  if (!a && !b)
    return std::nullopt;
  if (!a)
    return b->scaled(t);
  if (!b)
    return a->scaled(1.0 - t);
  // Blur is kept from going below 0 when t overshoots, while spread may be negative. Differing
  // styles give normal at every t, even 0 and 1.
  return BoxShadow{Color::lerp(a->color, b->color, t), *Offset::lerp(a->offset, b->offset, t),
                   std::max(0.0, lerpDouble(a->blurRadius, b->blurRadius, t)),
                   lerpDouble(a->spreadRadius, b->spreadRadius, t),
                   a->blurStyle == b->blurStyle ? a->blurStyle : BlurStyle::normal};
}

bool shadowsEqual(const ShadowList &a, const ShadowList &b) {
  // The same object, or two absent lists, need no walk through the elements.
  if (a == b)
    return true;
  return a && b && *a == *b;
}

std::size_t shadowsHash(const ShadowList &list) {
  if (!list)
    return kAbsentHash;
  // An empty list does not take the absent path, as shadowsEqual tells the two apart.
  std::size_t h = 31;
  for (const auto &shadow : *list)
    h = hashCombine(h, hashValue(shadow));
  return h;
}

ShadowList lerpShadowLists(const ShadowList &a, const ShadowList &b, double t) {
  if (!a && !b)
    return nullptr;
  static const std::vector<BoxShadow> empty;
  const auto &la = a ? *a : empty;
  const auto &lb = b ? *b : empty;
  std::vector<BoxShadow> out;
  // With one shadow in a and three in b at t 0.25, the first is a blend and b's other two are
  // scaled by 0.25.
  std::size_t common = std::min(la.size(), lb.size());
  for (std::size_t i = 0; i < common; ++i)
    out.push_back(*BoxShadow::lerp(la[i], lb[i], t));
  for (std::size_t i = common; i < la.size(); ++i)
    out.push_back(la[i].scaled(1.0 - t));
  for (std::size_t i = common; i < lb.size(); ++i)
    out.push_back(lb[i].scaled(t));
  // A new list each time, even for equal inputs, so a comparison by identity sees a change.
  return makeShadows(std::move(out));
}

std::size_t hashValue(const BoxShadow &v) {
  return hashAll(v.color, v.offset, v.blurRadius, v.spreadRadius, v.blurStyle);
}

} // namespace kest
