/*
 * Builds the menu bar theme from the scheme's colours, with its entry buttons based on the ghost
 * variant.
 */
#include "kest/src/theme/components/menubar.h"

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestMenubarTheme, KEST_MENUBAR_THEME_FIELDS)

KestMenubarTheme::Ptr KestDefaultThemeVariant::menubarTheme() const {
  const KestColorScheme &scheme = *colorScheme;
  // Hover and selection share the muted background, and the text colour is the same with and
  // without hover, so among these colours only the background marks a hovered entry. The button
  // border has width 0 and serves to carry the radius.
  return KestMenubarTheme::create({
      .radius = radii().lg(),
      .padding = EdgeInsets::all(3),
      .border = KestBorder::all({.color = scheme.border(), .width = 1}),
      // An entry's menu hangs from its bottom-start corner, moved by (-4, 8).
      .anchor = KestAnchor(alignment::bottomStart, alignment::topStart, Offset{-4, 8}),
      .buttonVariant = KestButtonVariant::ghost,
      .buttonHeight = 24,
      .selectedBackgroundColor = scheme.muted(),
      .hoverBackgroundColor = scheme.muted(),
      .foregroundColor = scheme.foreground(),
      .hoverForegroundColor = scheme.foreground(),
      .buttonDecoration = KestDecoration::create(
          {.border = KestBorder::all({.radius = radius, .width = 0}),
           .disableSecondaryBorder = true}),
  });
}

} // namespace kest
