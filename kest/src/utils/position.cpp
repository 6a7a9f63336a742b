/*
 * Holds the default corner positions, the switch between two positions, and the arithmetic that
 * places an overlay against its target. The hashes take in the same fields that each type's
 * equality compares, so the two must be changed together.
 */
#include "kest/src/utils/position.h"

#include "kest/src/utils/hash.h"
#include "kest/src/utils/number_format.h"

namespace kest {

namespace {
std::size_t hashOptional(const std::optional<double> &v) {
  return v ? hashValue(*v) : kAbsentHash;
}
} // namespace

KestPosition KestPosition::directional(TextDirection direction) {
  if (direction == TextDirection::ltr)
    return {.top = 8.0, .right = 8.0};
  return {.top = 8.0, .left = 8.0};
}

std::optional<KestPosition> KestPosition::lerp(const std::optional<KestPosition> &a,
                                               const std::optional<KestPosition> &b, double) {
  if (!a && !b)
    return std::nullopt;
  // Equality skips bottom, so a is returned here with its own bottom, while the last return leaves
  // bottom absent.
  if (a && b && *a == *b)
    return a;
  if (!b)
    return KestPosition{};
  return KestPosition{.top = b->top, .left = b->left, .right = b->right};
}

QString KestPosition::toString() const {
  return QStringLiteral("KestPosition(top: %1, left: %2, right: %3, bottom: %4)")
      .arg(formatNumber(top), formatNumber(left), formatNumber(right), formatNumber(bottom));
}

// Equality ignores bottom, so the hash does too.
std::size_t hashValue(const KestPosition &v) {
  return hashCombine(hashCombine(hashOptional(v.top), hashOptional(v.left)),
                     hashOptional(v.right));
}

Offset KestAnchorAuto::placement(Size target, Size overlay, TextDirection direction) const {
  Alignment t = targetAlignment.resolve(direction);
  Alignment o = overlayAlignment.resolve(direction);
  // The target part picks a point on the target, and the overlay part shifts it to the overlay's
  // top centre. For a 100 by 40 target and a 200 by 80 overlay, below() gives (50, 40) + (0, 0) +
  // (0, 4) = (50, 44), and above() gives (50, 0) + (0, -80) + (0, -4) = (50, -84), which puts the
  // overlay's bottom edge at -4.
  return Offset{(t.x + 1) / 2 * target.width, (t.y + 1) / 2 * target.height} +
         Offset{o.x / 2 * overlay.width, (o.y - 1) / 2 * overlay.height} + offset;
}

const KestAnchorAuto &KestAnchorAuto::below() {
  // The fallback is built here rather than taken from above(), since the two statics would
  // otherwise need each other while being initialised. It has no fallback itself, so the chain
  // ends after one step.
  static const KestAnchorAuto anchor(
      {0, 4}, alignment::bottomCenter, alignment::bottomCenter,
      std::make_shared<const KestAnchorAuto>(Offset{0, -4}, alignment::topCenter,
                                             alignment::topCenter));
  return anchor;
}

const KestAnchorAuto &KestAnchorAuto::above() {
  static const KestAnchorAuto anchor(
      {0, -4}, alignment::topCenter, alignment::topCenter,
      std::make_shared<const KestAnchorAuto>(Offset{0, 4}, alignment::bottomCenter,
                                             alignment::bottomCenter));
  return anchor;
}

bool KestAnchorAuto::operator==(const KestAnchorAuto &o) const {
  if (!(offset == o.offset && overlayAlignment == o.overlayAlignment &&
        targetAlignment == o.targetAlignment))
    return false;
  // Settles two null fallbacks and a shared one without a deep comparison; past this point at most
  // one is null.
  if (fallback == o.fallback)
    return true;
  return fallback && o.fallback && *fallback == *o.fallback;
}

std::size_t hashValue(const KestAnchorAuto &v) {
  // The fallback is hashed by content, not by pointer, so anchors with separately built but equal
  // fallbacks hash alike.
  return hashValue(v.offset) ^ hashValue(v.overlayAlignment) ^ hashValue(v.targetAlignment) ^
         (v.fallback ? hashValue(*v.fallback) : kAbsentHash);
}
std::size_t hashValue(const KestAnchor &v) {
  return hashValue(v.targetAlignment) ^ hashValue(v.overlayAlignment) ^ hashValue(v.offset);
}
std::size_t hashValue(const KestGlobalAnchor &v) { return hashValue(v.offset); }

} // namespace kest
