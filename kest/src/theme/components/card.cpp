/*
 * Builds the default card look by drawing colours, radius and text styles from the variant, while
 * gaps, padding and alignments are fixed here.
 */
#include "kest/src/theme/components/card.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestCardTheme, KEST_CARD_THEME_FIELDS)

KestCardTheme::Ptr KestDefaultThemeVariant::cardTheme() const {
  // Designators must follow the field order of the list in card.h, or this does not compile. Both
  // row and column sizes are min, so spaceBetween has spare room to share out only when a parent's
  // constraints make the row wider than its children.
  return KestCardTheme::create({
      .padding = EdgeInsets::all(16),
      .backgroundColor = colorScheme->card(),
      .radius = cardRadius(),
      .border = KestBorder::all({.color = cardBorderColor(), .width = 1}),
      .shadows = kestNoShadows(),
      .rowMainAxisAlignment = MainAxisAlignment::spaceBetween,
      .rowCrossAxisAlignment = CrossAxisAlignment::start,
      .columnMainAxisAlignment = MainAxisAlignment::start,
      .columnCrossAxisAlignment = CrossAxisAlignment::start,
      .rowMainAxisSize = MainAxisSize::min,
      .columnMainAxisSize = MainAxisSize::min,
      .titleStyle = kTitleRole.apply(textTheme->large()),
      .descriptionStyle = kRole14.apply(textTheme->muted()),
      .headerGap = 4,
      .gap = 16,
  });
}

} // namespace kest
