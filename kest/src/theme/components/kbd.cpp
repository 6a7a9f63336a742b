/*
 * Builds the key cap theme from the scheme's muted colours.
 */
#include "kest/src/theme/components/kbd.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestKbdTheme, KEST_KBD_THEME_FIELDS)

KestKbdTheme::Ptr KestDefaultThemeVariant::kbdTheme() const {
  // The border has width 0 and is there for its radius. minWidth equals height, both 20, so the
  // smallest cap is square.
  return KestKbdTheme::create({
      .backgroundColor = colorScheme->muted(),
      .foregroundColor = colorScheme->mutedForeground(),
      .border = KestBorder::all({.radius = radius, .width = 0}),
      .padding = EdgeInsets::symmetric(4, 0),
      .textStyle = kRole12Medium.apply(textTheme->muted()),
      .gap = 4,
      .minWidth = 20,
      .height = 20,
  });
}

} // namespace kest
