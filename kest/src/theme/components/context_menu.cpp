/*
 * Builds the context menu defaults for two variants and works out the height of a menu item. The
 * base variant fills in the whole theme from its colours, text styles and menu helpers. The other
 * variant merges a new item decoration over that result and leaves every other field as the base
 * set it.
 */
#include "kest/src/theme/components/context_menu.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestContextMenuTheme, KEST_CONTEXT_MENU_THEME_FIELDS)

double KestDefaultThemeVariant::menuItemHeight() const {
  // Height of one line of item text plus 8. The text part is 14 times the line-height factor for
  // size 14, so a factor of 1.5 would give 21 + 8 = 29. Changing kRole14 changes the item height
  // with it.
  return kRole14.size * KestTextRole::lineHeightForSize(kRole14.size) + 8;
}

KestContextMenuTheme::Ptr KestDefaultThemeVariant::contextMenuTheme() const {
  // The muted style supplies the base for both label and trailing text, but its colour never
  // reaches the menu: each of the four styles below replaces it through copyWith.
  const TextStyle label = kRole14.apply(textTheme->muted());
  const TextStyle trailing = KestTextRole{12, FontWeight::w500, 1.0}.apply(textTheme->muted());
  const Color destructive = colorScheme->destructive();
  // The destructive highlight is the destructive colour washed at 0.2 in dark mode and 0.1 in
  // light mode, while the destructive text uses that colour as it is.
  return KestContextMenuTheme::create({
      .constraints = BoxConstraints{.minWidth = 128},
      .padding = EdgeInsets::fromLTRB(0, 4, 0, 4),
      .leadingPadding = spacing.directional({.end = 2}),
      .trailingPadding = spacing.directional({.start = 2}),
      .itemPadding = EdgeInsets::fromLTRB(4, 0, 4, 0),
      .itemDuration = std::chrono::milliseconds(100),
      .itemHeight = menuItemHeight(),
      .itemVariant = KestButtonVariant::ghost,
      // The items draw no outer ring, whatever the decoration below them has.
      .itemDecoration = KestDecoration::create({
          .border = KestBorder::all({.radius = radius, .width = 0}),
          .secondaryBorder = KestBorder::none(),
          .secondaryFocusedBorder = KestBorder::none(),
      }),
      .textStyle = label.copyWith({.color = colorScheme->popoverForeground()}),
      .selectedTextStyle = label.copyWith({.color = menuItemHighlightForeground()}),
      .trailingTextStyle = trailing.copyWith({.color = colorScheme->mutedForeground()}),
      .selectedTrailingTextStyle = trailing.copyWith({.color = colorScheme->accentForeground()}),
      .destructiveForegroundColor = destructive,
      .destructiveHighlightColor = _wash(destructive, _isDark() ? 0.2 : 0.1),
      .selectedBackgroundColor = menuItemHighlight(),
      .decoration = KestDecoration::create({
          .border = KestBorder::all(
              {.color = surfaceBorderColor(), .radius = controlRadius(), .width = 1}),
          .color = menuSurfaceColor(),
          .shadows = kestMediumShadows(),
      }),
  });
}

// The explicit base call avoids endless recursion. The overlay repeats the zero-width border with
// its radius and takes the focused border from this variant's decoration theme.
KestContextMenuTheme::Ptr KestDefaultThemeNoSecondaryBorderVariant::contextMenuTheme() const {
  return KestDefaultThemeVariant::contextMenuTheme()->merge(KestContextMenuTheme::create({
      .itemDecoration = KestDecoration::create({
          .border = KestBorder::all({.radius = radius, .width = 0}),
          .focusedBorder = decorationTheme()->border,
      }),
  }));
}

} // namespace kest
