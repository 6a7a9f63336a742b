/*
 * Decides how gesture events change a hover state, and supplies the two shared presets, each built
 * once on first use. Equality and hashing include the callback's identity, so sets with different
 * listeners differ.
 */
#include "kest/src/utils/hover_strategies.h"

#include "kest/src/utils/hash.h"

#include <atomic>
#include <chrono>

namespace kest {

using namespace std::chrono_literals;
using S = KestHoverStrategy;

// The receiver stays null here, so equality rests on the token: the first callback takes 1, the
// next 2. bind then overwrites both fields.
KestHoverCallback::KestHoverCallback(std::function<void(bool)> call) : _call(std::move(call)) {
  static std::atomic<std::size_t> next{1};
  _function = next++;
}

std::size_t KestHoverCallback::hash() const {
  return hashCombine(std::hash<const void *>{}(_receiver), _function);
}

const KestHoverStrategies &KestHoverStrategies::defaults() {
  static const KestHoverStrategies value(
      {S::onTapDown, S::onLongPressDown, S::onLongPressStart},
      {S::onTapUp, S::onTapOutside, S::onTapCancel, S::onLongPressUp, S::onLongPressEnd,
       S::onLongPressCancel},
      500ms);
  return value;
}

const KestHoverStrategies &KestHoverStrategies::tooltip() {
  static const KestHoverStrategies value(
      {S::onTap, S::onLongPressDown, S::onLongPressStart},
      {S::onTap, S::onTapOutside, S::onLongPressUp, S::onLongPressEnd, S::onLongPressCancel},
      500ms);
  return value;
}

// An empty patch field keeps the current value, so a patch cannot remove a callback.
KestHoverStrategies KestHoverStrategies::copyWith(const Patch &patch) const {
  return KestHoverStrategies(hover, unhover, patch.longPressDuration.value_or(longPressDuration),
                             patch.onHoverChange ? patch.onHoverChange : onHoverChange);
}

bool KestHoverStrategies::next(KestHoverStrategy event, bool hovered) const {
  bool on = hover.count(event) > 0;
  bool off = unhover.count(event) > 0;
  // With the tooltip preset onTap is in both sets: false becomes true, and true becomes false.
  if (on && off)
    return !hovered;
  if (on)
    return true;
  if (off)
    return false;
  return hovered;
}

std::size_t hashValue(const KestHoverStrategies &v) {
  // std::set iterates in sorted order, so the hash ignores insertion order.
  std::size_t h = 7;
  for (auto s : v.hover)
    h = hashCombine(h, hashValue(s));
  // Marks where hover ends, so moving onTap from one set to the other changes the folding order.
  h = hashCombine(h, 0xabcdef);
  for (auto s : v.unhover)
    h = hashCombine(h, hashValue(s));
  h = hashCombine(h, hashValue(v.longPressDuration));
  return hashCombine(h, v.onHoverChange ? v.onHoverChange->hash() : kAbsentHash);
}

} // namespace kest
