/*
 * Builds the default look of the empty state, centred on both axes.
 */
#include "kest/src/theme/components/empty.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestEmptyTheme, KEST_EMPTY_THEME_FIELDS)

KestEmptyTheme::Ptr KestDefaultThemeVariant::emptyTheme() const {
  // The padding's 6 and 12 are steps handed to the variant's spacing object, not final lengths
  // like the literal gap of 8 and icon size of 40, so only the padding follows a change of
  // spacing.
  return KestEmptyTheme::create({
      .padding = spacing.symmetric({.horizontal = 6, .vertical = 12}),
      .gap = 8,
      .iconSize = 40,
      .iconColor = colorScheme->foreground(),
      .titleStyle = kTitleRole.apply(textTheme->large()),
      .descriptionStyle = kRole14.apply(textTheme->muted()),
      .crossAxisAlignment = CrossAxisAlignment::center,
      .mainAxisAlignment = MainAxisAlignment::center,
  });
}

} // namespace kest
