/*
 * Builds the select option's theme from popover and accent colours, one set for the resting entry
 * and one for the hovered entry.
 */
#include "kest/src/theme/components/option.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestOptionTheme, KEST_OPTION_THEME_FIELDS)

KestOptionTheme::Ptr KestDefaultThemeVariant::optionTheme() const {
  const TextStyle text = kRole14.apply(textTheme->muted());
  // Each text colour appears twice, once in a text style and once as a foreground field, so change
  // both together.
  return KestOptionTheme::create({
      .hoverBackgroundColor = colorScheme->accent(),
      .padding = EdgeInsets::fromLTRB(6, 4, 6, 4),
      .radius = radius,
      .textStyle = text.copyWith({.color = colorScheme->popoverForeground()}),
      .hoverTextStyle = text.copyWith({.color = colorScheme->accentForeground()}),
      .foregroundColor = colorScheme->popoverForeground(),
      .hoverForegroundColor = colorScheme->accentForeground(),
  });
}

} // namespace kest
