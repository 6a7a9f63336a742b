/*
 * Builds the two alert themes through one helper that fixes the text roles, icon size and gap. The
 * variant passes the same frame and icon padding to both, so a change there reaches both alerts.
 * textTheme and colorScheme are dereferenced directly and must be set before either method is
 * called.
 */
#include "kest/src/theme/components/alert.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestAlertTheme, KEST_ALERT_THEME_FIELDS)

namespace {

// Both alerts differ only in the colours of icon and texts.
KestAlertTheme::Ptr alertTheme(const KestDecoration::Ptr &decoration, EdgeInsets iconPadding,
                               const KestTextTheme &text, Color color, Color descriptionColor) {
  // The colours go in with copyWith after the role is applied, so they replace whatever colour the
  // base style had. One colour serves both icon and title.
  return KestAlertTheme::create({
      .decoration = decoration,
      .iconPadding = iconPadding,
      .iconColor = color,
      .titleStyle = kRole14.apply(text.p()).copyWith({.color = color,
                                                       .fontWeight = FontWeight::w500}),
      .descriptionStyle = kRole14.apply(text.muted()).copyWith({.color = descriptionColor}),
      .iconSize = 16,
      .gap = 2,
  });
}

} // namespace

KestAlertTheme::Ptr KestDefaultThemeVariant::primaryAlertTheme() const {
  return alertTheme(_alertDecoration(), _alertIconPadding(), *textTheme,
                    colorScheme->cardForeground(), colorScheme->mutedForeground());
}

// The description takes the destructive colour at opacity 0.9, slightly weaker than the title and
// icon.
KestAlertTheme::Ptr KestDefaultThemeVariant::destructiveAlertTheme() const {
  return alertTheme(_alertDecoration(), _alertIconPadding(), *textTheme,
                    colorScheme->destructive(), colorScheme->destructive().withOpacity(0.9));
}

} // namespace kest
