/*
 * Holds an immutable set of named colours plus a list of custom ones, and derives new sets from it
 * by patching or blending. The fixed colours are handled by expanding one list macro with a
 * different operation in copying, blending, comparing and hashing, so these four cover the same
 * fields. Custom colours sit in an ordered list searched by key, yet equality and hashing ignore
 * that order. The free functions at the end judge colours by luminance.
 */
#include "kest/src/theme/color_scheme/base.h"

#include "kest/src/utils/hash.h"

#include <cmath>

namespace kest {

namespace {

// A linear search that returns the first match; a missing key gives nullopt, which the callers use
// for fallbacks and comparison.
std::optional<Color> find(const KestCustomColors &map, const QString &name) {
  for (const auto &[key, color] : map)
    if (key == name)
      return color;
  return std::nullopt;
}

} // namespace

KestColorScheme::KestColorScheme(const Colors &colors, KestCustomColorsPtr custom)
    : _colors(colors),
      _custom(custom ? std::move(custom) : std::make_shared<const KestCustomColors>()) {}

KestColorScheme::Ptr KestColorScheme::create(const Colors &colors, KestCustomColors custom) {
  return std::make_shared<const KestColorScheme>(
      colors, std::make_shared<const KestCustomColors>(std::move(custom)));
}

std::optional<Color> KestColorScheme::customColor(const QString &name) const {
  return find(*_custom, name);
}

// Colours absent from the patch keep their value. The custom list is shared with the new scheme,
// not copied, which works because it is const.
KestColorScheme::Ptr KestColorScheme::copyWith(const Patch &patch) const {
  Colors colors = _colors;
#define KEST_SCHEME_COLOR_APPLY(name)                                                          \
  if (patch.name)                                                                              \
    colors.name = *patch.name;
  KEST_COLOR_SCHEME_COLORS(KEST_SCHEME_COLOR_APPLY)
#undef KEST_SCHEME_COLOR_APPLY
  return std::make_shared<const KestColorScheme>(colors, _custom);
}

KestColorScheme::Ptr KestColorScheme::applyAccent() const {
  // The foreground is computed from the accent, so changing the accent constant keeps the pair in
  // step.
  return copyWith({.primary = kKestBrandAccent,
                   .primaryForeground = contrastingForeground(kKestBrandAccent),
                   .ring = kKestBrandAccent,
                   .selection = kKestBrandAccent.withOpacity(0.3)});
}

KestColorScheme::Ptr KestColorScheme::lerp(const Ptr &a, const Ptr &b, double t) {
  Colors colors;
#define KEST_SCHEME_COLOR_LERP(name) colors.name = Color::lerp(a->_colors.name, b->_colors.name, t);
  KEST_COLOR_SCHEME_COLORS(KEST_SCHEME_COLOR_LERP)
#undef KEST_SCHEME_COLOR_LERP
  // a's keys in order, then b's new ones; a side without a key lends its
  // foreground.
  KestCustomColors custom;
  auto add = [&](const QString &key) {
    // A key present in both schemes was already added in the pass over a, and its blend used both
    // sides, so the pass over b skips it.
    if (find(custom, key))
      return;
    // A key found only in a runs from a's colour to b's foreground, and one only in b the other
    // way round. The key stays in the result at any t, even at the ends.
    Color from = find(*a->_custom, key).value_or(a->foreground());
    Color to = find(*b->_custom, key).value_or(b->foreground());
    custom.emplace_back(key, Color::lerp(from, to, t));
  };
  for (const auto &entry : *a->_custom)
    add(entry.first);
  for (const auto &entry : *b->_custom)
    add(entry.first);
  return std::make_shared<const KestColorScheme>(
      colors, std::make_shared<const KestCustomColors>(std::move(custom)));
}

bool KestColorScheme::operator==(const KestColorScheme &other) const {
  if (this == &other)
    return true;
#define KEST_SCHEME_COLOR_EQ(name)                                                             \
  if (!(_colors.name == other._colors.name))                                                   \
    return false;
  KEST_COLOR_SCHEME_COLORS(KEST_SCHEME_COLOR_EQ)
#undef KEST_SCHEME_COLOR_EQ
  if (_custom->size() != other._custom->size())
    return false;
  // Entries are looked up by key, so the same colours in another order compare equal. A key
  // missing on the other side yields nullopt, which differs from every colour.
  for (const auto &[key, color] : *_custom)
    if (find(*other._custom, key) != color)
      return false;
  return true;
}

std::size_t KestColorScheme::hash() const {
  std::size_t h = 19;
#define KEST_SCHEME_COLOR_HASH(name) h = hashCombine(h, hashValue(_colors.name));
  KEST_COLOR_SCHEME_COLORS(KEST_SCHEME_COLOR_HASH)
#undef KEST_SCHEME_COLOR_HASH
  // Order-independent over the custom entries.
  std::size_t entries = 0;
  // Addition does not depend on order, so schemes that compare equal with reordered entries also
  // hash alike, as hashed containers require.
  for (const auto &[key, color] : *_custom)
    entries += hashCombine(hashValue(key), hashValue(color));
  return hashCombine(h, entries);
}

Color contrastingForegroundForLuminance(double luminance) {
  // The near-black goes on light colours and the near-white on the rest; exactly 0.45 still gets
  // the near-white.
  return luminance > 0.45 ? Color(0xFF09090B) : Color(0xFFFAFAFA);
}

Color contrastingForeground(Color color) {
  return contrastingForegroundForLuminance(color.computeLuminance());
}

// This limit is separate from the foreground one: a luminance of 0.47 counts as dark here but gets
// the near-black foreground above.
bool isDarkLuminance(double luminance) { return luminance < 0.5; }

bool schemeIsDark(const KestColorScheme &scheme) {
  return isDarkLuminance(scheme.background().computeLuminance());
}

} // namespace kest
