#pragma once

#include "kest/src/utils/text_style.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace kest {

inline const QString kKestDefaultFontFamily = QStringLiteral("packages/kest/Inter");

// The thirteen styles in declaration order.
#define KEST_TEXT_THEME_STYLES(F)                                                              \
  F(h1Large) F(h1) F(h2) F(h3) F(h4) F(p) F(blockquote) F(table) F(list) F(lead) F(large)      \
  F(small) F(muted)

using KestCustomTextStyles = std::vector<std::pair<QString, TextStyle>>;

class KestTextTheme final {
public:
  using Ptr = std::shared_ptr<const KestTextTheme>;

#define KEST_TEXT_THEME_FIELD(name) TextStyle name;
#define KEST_TEXT_THEME_PATCH(name) std::optional<TextStyle> name;
  struct Styles {
    KEST_TEXT_THEME_STYLES(KEST_TEXT_THEME_FIELD)
  };
  struct Patch {
    std::optional<KestCustomTextStyles> custom;
    KEST_TEXT_THEME_STYLES(KEST_TEXT_THEME_PATCH)
    std::optional<QString> family;
  };
#undef KEST_TEXT_THEME_FIELD
#undef KEST_TEXT_THEME_PATCH

  KestTextTheme(KestCustomTextStyles custom, Styles styles, QString family);

  // Every style the default builder's for the family; no custom styles.
  static Ptr create(const QString &family = kKestDefaultFontFamily);

  const KestCustomTextStyles &custom() const { return _custom; }
  const Styles &styles() const { return _styles; }
#define KEST_TEXT_THEME_GETTER(name)                                                           \
  const TextStyle &name() const { return _styles.name; }
  KEST_TEXT_THEME_STYLES(KEST_TEXT_THEME_GETTER)
#undef KEST_TEXT_THEME_GETTER
  const QString &family() const { return _family; }

  Ptr copyWith(const Patch &patch) const;
  // Style by style with the text-style merge; other's family; custom styles
  // of both, other's replacing same-named ones in place. An absent other
  // gives this theme.
  Ptr merge(const Ptr &other) const;
  static Ptr lerp(const Ptr &a, const Ptr &b, double t);

  bool operator==(const KestTextTheme &other) const;
  std::size_t hash() const;

private:
  KestCustomTextStyles _custom;
  Styles _styles;
  QString _family;
};

} // namespace kest
