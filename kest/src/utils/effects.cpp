/*
 * Works out how long an effect list runs and hashes two value types.
 */
#include "kest/src/utils/effects.h"

#include "kest/src/utils/hash.h"

#include <algorithm>

namespace kest {

Duration effectsDuration(const EffectList &effects) {
  Duration longest{};
  // Null and empty lists both give zero.
  if (effects)
    for (const auto &effect : *effects)
      longest = std::max(longest, effect.effectiveDuration());
  return longest;
}

std::size_t hashValue(const IconData &v) { return std::hash<char32_t>{}(v.codePoint); }
std::size_t hashValue(const DecorationImage &v) { return hashAll(v.asset, v.opacity); }

} // namespace kest
