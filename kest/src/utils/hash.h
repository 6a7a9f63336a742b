/*
 * Gives values a common hash: hashValue overloads cover the basic types, and hashCombine folds
 * their results into a running seed. hashAll folds its arguments from left to right, so their
 * order counts. A kest type with its own hashValue can be passed as well, because
 * argument-dependent lookup finds that overload where the template is used.
 */
#pragma once

#include <QHashFunctions>
#include <QString>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <typeinfo>

namespace kest {

// Ordered hash combination (boost-style mixing); only consistency with the
// types' equality matters.
inline std::size_t hashCombine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The hash an absent value contributes.
inline constexpr std::size_t kAbsentHash = 0x5bd1e995;

inline std::size_t hashValue(double v) {
  // 0.0 and -0.0 compare equal, so they must hash alike.
  return v == 0.0 ? 0 : std::hash<double>{}(v);
}
inline std::size_t hashValue(bool v) { return v ? 1231 : 1237; }
inline std::size_t hashValue(int v) { return std::hash<int>{}(v); }
inline std::size_t hashValue(unsigned v) { return std::hash<unsigned>{}(v); }
inline std::size_t hashValue(unsigned long v) { return std::hash<unsigned long>{}(v); }
inline std::size_t hashValue(const QString &v) { return qHash(v); }
inline std::size_t hashValue(std::chrono::microseconds v) {
  return std::hash<long long>{}(v.count());
}
template <class E>
  requires std::is_enum_v<E>
std::size_t hashValue(E v) {
  return std::hash<std::underlying_type_t<E>>{}(static_cast<std::underlying_type_t<E>>(v));
}

// hash_code can change between runs and two types may share a value, so the result suits in-memory
// use, not storage or proof of identity.
template <class T> std::size_t hashOfType() { return typeid(T).hash_code(); }

template <class... Ts> std::size_t hashAll(const Ts &...values) {
  std::size_t h = 17;
  ((h = hashCombine(h, hashValue(values))), ...);
  return h;
}

} // namespace kest
