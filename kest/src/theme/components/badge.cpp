/*
 * Builds four badge variants from one helper that fixes the stadium shape, padding and text style,
 * while each variant picks its fill and text colour. The outline variant then swaps in a shape
 * with a border.
 */
#include "kest/src/theme/components/badge.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestBadgeTheme, KEST_BADGE_THEME_FIELDS)

namespace {

KestBadgeThemeFields badgeFields(const KestDefaultThemeVariant &v, std::optional<Color> fill,
                                 Color foreground) {
  // The fill goes to both the resting and the hover background, so hovering does not change it. A
  // fill of nullopt leaves both unset.
  return {.shape = ShapeBorder::stadium(),
          .backgroundColor = fill,
          .hoverBackgroundColor = fill,
          .foregroundColor = foreground,
          .padding = v.spacing.symmetric({.horizontal = 2, .vertical = 0.5}),
          .textStyle = kRole12Medium.apply(v.textTheme->small())};
}

} // namespace

KestBadgeTheme::Ptr KestDefaultThemeVariant::primaryBadgeTheme() const {
  return KestBadgeTheme::create(
      badgeFields(*this, colorScheme->primary(), colorScheme->primaryForeground()));
}

KestBadgeTheme::Ptr KestDefaultThemeVariant::secondaryBadgeTheme() const {
  return KestBadgeTheme::create(
      badgeFields(*this, colorScheme->secondary(), colorScheme->secondaryForeground()));
}

KestBadgeTheme::Ptr KestDefaultThemeVariant::destructiveBadgeTheme() const {
  // The text keeps the full destructive colour over a faint wash of it, made stronger in dark
  // schemes: 0.2 against 0.1.
  return KestBadgeTheme::create(badgeFields(
      *this, _wash(colorScheme->destructive(), _isDark() ? 0.2 : 0.1), colorScheme->destructive()));
}

KestBadgeTheme::Ptr KestDefaultThemeVariant::outlineBadgeTheme() const {
  KestBadgeThemeFields f = badgeFields(*this, std::nullopt, colorScheme->foreground());
  // Replaces the helper's borderless stadium, and must come before f is moved from.
  f.shape = ShapeBorder::stadium(BorderSide{.color = colorScheme->border(), .width = 1});
  return KestBadgeTheme::create(std::move(f));
}

} // namespace kest
