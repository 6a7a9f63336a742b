/*
 * Builds the theme of resizable panels, with divider and handle both in the scheme's border
 * colour.
 */
#include "kest/src/theme/components/resizable.h"

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestResizableTheme, KEST_RESIZABLE_THEME_FIELDS)

KestResizableTheme::Ptr KestDefaultThemeVariant::resizableTheme() const {
  // dividerSize and dividerThickness are separate settings, 8 and 1, and the handle's 10 is larger
  // than both. The handle's border has width 0 and only brings the radius of 4.
  return KestResizableTheme::create({
      .mainAxisAlignment = MainAxisAlignment::start,
      .crossAxisAlignment = CrossAxisAlignment::center,
      .mainAxisSize = MainAxisSize::max,
      .verticalDirection = VerticalDirection::down,
      .dividerSize = 8,
      .handleDecoration = KestDecoration::create({
          .border = KestBorder::all({.radius = BorderRadius::circular(4), .width = 0}),
          .color = colorScheme->border(),
          .disableSecondaryBorder = true,
      }),
      .handleSize = 10,
      .dividerThickness = 1,
      .dividerColor = colorScheme->border(),
  });
}

} // namespace kest
