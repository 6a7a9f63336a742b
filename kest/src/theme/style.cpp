/*
 * Gives the style tokens their built-in set, their equality and their hash, and turns surface
 * fills into colours of a given scheme. The set, the comparison and the hash are each an expansion
 * of KEST_STYLE_TOKENS, so they cover the same tokens in the same order. The shadow lists and the
 * lumo set are built on first use and shared from then on.
 */
#include "kest/src/theme/style.h"

#include "kest/src/utils/hash.h"

namespace kest {

namespace {

#define KEST_STYLE_TOKEN_COUNT(Type, name, lumo) +1
// Each token expands to +1, so the sum must reach 124; adding or removing a token stops the build
// until this number is changed too.
static_assert(0 KEST_STYLE_TOKENS(KEST_STYLE_TOKEN_COUNT) == 124);
#undef KEST_STYLE_TOKEN_COUNT

template <class V> bool tokenEquals(const V &a, const V &b) { return a == b; }
// A non-template overload wins over the template above, so shadow lists are compared by their
// elements. tokenHash makes the same split, which keeps equal tokens hashing alike.
bool tokenEquals(const ShadowList &a, const ShadowList &b) { return shadowsEqual(a, b); }

template <class V> std::size_t tokenHash(const V &v) { return hashValue(v); }
std::size_t tokenHash(const ShadowList &v) { return shadowsHash(v); }
std::size_t tokenHash(const std::optional<double> &v) { return v ? hashValue(*v) : kAbsentHash; }

} // namespace

std::optional<Color> surfaceFillColor(KestSurfaceFill fill, const KestColorScheme &scheme) {
  using Fill = KestSurfaceFill;
  switch (fill) {
  case Fill::none:
    return std::nullopt;
  case Fill::background:
    return scheme.background();
  case Fill::muted:
    return scheme.muted();
  case Fill::muted50:
    return scheme.muted().washed(0.5);
  case Fill::input20:
    return scheme.input().washed(0.2);
  case Fill::input30:
    return scheme.input().washed(0.3);
  case Fill::input50:
    return scheme.input().washed(0.5);
  case Fill::input90:
    return scheme.input().washed(0.9);
  }
  // Reached only for a value outside the enumerators.
  return std::nullopt;
}

const ShadowList &kestNoShadows() {
  static const ShadowList list = makeShadows({});
  return list;
}

const ShadowList &kestSmallShadows() {
  static const ShadowList list = makeShadows({BoxShadow{Color(0x0D000000), {0, 1}, 2, 0}});
  return list;
}

const ShadowList &kestMediumShadows() {
  static const ShadowList list = makeShadows({BoxShadow{Color(0x1A000000), {0, 4}, 6, -1},
                                              BoxShadow{Color(0x1A000000), {0, 2}, 4, -2}});
  return list;
}

const ShadowList &kestLargeShadows() {
  static const ShadowList list = makeShadows({BoxShadow{Color(0x1A000000), {0, 10}, 15, -3},
                                              BoxShadow{Color(0x1A000000), {0, 4}, 6, -4}});
  return list;
}

const KestStyleTokens::Ptr &KestStyleTokens::lumo() {
#define KEST_STYLE_TOKEN_LUMO(Type, name, lumo) lumo,
  // Filled by position: each value lands in the right field because both come from the same list
  // entry.
  static const Ptr tokens =
      std::make_shared<const KestStyleTokens>(KestStyleTokens{KEST_STYLE_TOKENS(KEST_STYLE_TOKEN_LUMO)});
#undef KEST_STYLE_TOKEN_LUMO
  return tokens;
}

bool KestStyleTokens::operator==(const KestStyleTokens &other) const {
  if (this == &other)
    return true;
#define KEST_STYLE_TOKEN_EQ(Type, name, lumo) &&tokenEquals(name, other.name)
  // The leading true gives the chain of && terms something to start from.
  return true KEST_STYLE_TOKENS(KEST_STYLE_TOKEN_EQ);
#undef KEST_STYLE_TOKEN_EQ
}

std::size_t KestStyleTokens::hash() const {
  std::size_t h = 29;
#define KEST_STYLE_TOKEN_HASH(Type, name, lumo) h = hashCombine(h, tokenHash(name));
  KEST_STYLE_TOKENS(KEST_STYLE_TOKEN_HASH)
#undef KEST_STYLE_TOKEN_HASH
  return h;
}

} // namespace kest
