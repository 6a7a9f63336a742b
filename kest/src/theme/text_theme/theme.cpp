/*
 * Builds, patches, merges, interpolates and compares immutable text themes. Each operation that
 * changes something fills a fresh set of styles and hands out a new shared theme, so holders of an
 * older pointer never see it change. The fixed styles are walked by expanding one list macro with
 * a different body per operation, which keeps a slot from being forgotten in one of them. Custom
 * styles are a vector searched by name.
 */
#include "kest/src/theme/text_theme/theme.h"

#include "kest/src/theme/text_theme/text_styles_default.h"
#include "kest/src/utils/hash.h"
#include "kest/src/utils/lerp.h"

namespace kest {

namespace {

// Returns the first entry of that name, or null. The pointer leads into the vector, so it is good
// only until the vector changes.
const TextStyle *find(const KestCustomTextStyles &styles, const QString &name) {
  for (const auto &entry : styles)
    if (entry.first == name)
      return &entry.second;
  return nullptr;
}

std::optional<TextStyle> optionalOf(const TextStyle *style) {
  return style ? std::optional(*style) : std::nullopt;
}

} // namespace

KestTextTheme::KestTextTheme(KestCustomTextStyles custom, Styles styles, QString family)
    : _custom(std::move(custom)), _styles(std::move(styles)), _family(std::move(family)) {}

KestTextTheme::Ptr KestTextTheme::create(const QString &family) {
  Styles styles;
#define KEST_TEXT_THEME_DEFAULT(name) styles.name = KestTextDefaultTheme::name(family);
  KEST_TEXT_THEME_STYLES(KEST_TEXT_THEME_DEFAULT)
#undef KEST_TEXT_THEME_DEFAULT
  return std::make_shared<const KestTextTheme>(KestCustomTextStyles{}, std::move(styles), family);
}

// An unset patch field keeps the current value. A custom list in the patch replaces the whole
// list, unlike merge, which combines entries by name.
KestTextTheme::Ptr KestTextTheme::copyWith(const Patch &patch) const {
  Styles styles = _styles;
#define KEST_TEXT_THEME_APPLY(name)                                                            \
  if (patch.name)                                                                              \
    styles.name = *patch.name;
  KEST_TEXT_THEME_STYLES(KEST_TEXT_THEME_APPLY)
#undef KEST_TEXT_THEME_APPLY
  return std::make_shared<const KestTextTheme>(patch.custom.value_or(_custom), std::move(styles),
                                               patch.family.value_or(_family));
}

KestTextTheme::Ptr KestTextTheme::merge(const Ptr &other) const {
  // Even with nothing to merge the result is a new object, equal to this one but with a different
  // address.
  if (!other)
    return std::make_shared<const KestTextTheme>(*this);
  Styles styles;
#define KEST_TEXT_THEME_MERGE(name) styles.name = _styles.name.merge(other->_styles.name);
  KEST_TEXT_THEME_STYLES(KEST_TEXT_THEME_MERGE)
#undef KEST_TEXT_THEME_MERGE
  KestCustomTextStyles custom = _custom;
  for (const auto &[name, style] : other->_custom) {
    auto it = std::find_if(custom.begin(), custom.end(),
                           [&](const auto &entry) { return entry.first == name; });
    if (it != custom.end())
      it->second = style;
    else
      custom.emplace_back(name, style);
  }
  return std::make_shared<const KestTextTheme>(std::move(custom), std::move(styles),
                                               other->_family);
}

KestTextTheme::Ptr KestTextTheme::lerp(const Ptr &a, const Ptr &b, double t) {
  // Also covers two null themes, so past the next check both are present.
  if (a == b)
    return a;
  if (!a || !b)
    return lerpStep(a, b, t);
  Styles styles;
#define KEST_TEXT_THEME_LERP(name)                                                             \
  styles.name = *TextStyle::lerp(a->_styles.name, b->_styles.name, t);
  KEST_TEXT_THEME_STYLES(KEST_TEXT_THEME_LERP)
#undef KEST_TEXT_THEME_LERP
  KestCustomTextStyles custom;
  // Adds each name once, in the order of a and then b's new ones: x, y with y, z gives x, y, z.
  // Every key comes from one of the two lists, so at least one side passed to the lerp holds a
  // style.
  auto add = [&](const QString &key) {
    if (find(custom, key))
      return;
    custom.emplace_back(key, *TextStyle::lerp(optionalOf(find(a->_custom, key)),
                                              optionalOf(find(b->_custom, key)), t));
  };
  for (const auto &entry : a->_custom)
    add(entry.first);
  for (const auto &entry : b->_custom)
    add(entry.first);
  return std::make_shared<const KestTextTheme>(std::move(custom), std::move(styles),
                                               lerpStep(a->_family, b->_family, t));
}

bool KestTextTheme::operator==(const KestTextTheme &other) const {
  if (this == &other)
    return true;
#define KEST_TEXT_THEME_EQ(name)                                                               \
  if (!(_styles.name == other._styles.name))                                                   \
    return false;
  KEST_TEXT_THEME_STYLES(KEST_TEXT_THEME_EQ)
#undef KEST_TEXT_THEME_EQ
  if (_family != other._family || _custom.size() != other._custom.size())
    return false;
  // Looked up by name, so distinct names in a different order still compare equal.
  for (const auto &[name, style] : _custom) {
    const TextStyle *theirs = find(other._custom, name);
    if (!theirs || !(*theirs == style))
      return false;
  }
  return true;
}

std::size_t KestTextTheme::hash() const {
  std::size_t h = 23;
#define KEST_TEXT_THEME_HASH(name) h = hashCombine(h, hashValue(_styles.name));
  KEST_TEXT_THEME_STYLES(KEST_TEXT_THEME_HASH)
#undef KEST_TEXT_THEME_HASH
  h = hashCombine(h, hashValue(_family));
  // Entry hashes are summed because addition ignores order, as the comparison above does; chaining
  // them would give equal themes different hashes.
  std::size_t entries = 0;
  for (const auto &[name, style] : _custom)
    entries += hashCombine(hashValue(name), hashValue(style));
  return hashCombine(h, entries);
}

} // namespace kest
