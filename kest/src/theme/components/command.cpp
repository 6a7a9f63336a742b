/*
 * Builds the command palette defaults from the variant's colours, text styles, radii and spacing.
 * Some paddings go through the variant's spacing object and others are literal EdgeInsets, so a
 * change to spacing moves only the former.
 */
#include "kest/src/theme/components/command.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestCommandTheme, KEST_COMMAND_THEME_FIELDS)

KestCommandTheme::Ptr KestDefaultThemeVariant::commandTheme() const {
  const KestColorScheme &scheme = *colorScheme;
  // The weight is set after the role is applied, so items are w400 whatever weight the small style
  // brings. The empty-state text is derived from this style too and changes only its colour.
  const TextStyle item = kRole14.apply(textTheme->small()).copyWith({.fontWeight = FontWeight::w400});
  // Shared by group labels and items so that both get the same inset of 6 at the sides and 4 above
  // and below.
  const EdgeInsets itemPadding = EdgeInsets::fromLTRB(6, 4, 6, 4);
  // The input area has no bottom padding and the list has no top padding, so neither adds space
  // where they meet.
  return KestCommandTheme::create({
      .backgroundColor = scheme.popover(),
      .decoration = KestDecoration::create({.border = KestBorder::all(
          {.color = surfaceBorderColor(), .radius = commandRadius(), .width = 1})}),
      .padding = EdgeInsets::zero(),
      .inputAreaPadding = EdgeInsets::fromLTRB(8, 8, 8, 0),
      .listPadding = EdgeInsets::fromLTRB(4, 0, 4, 4),
      .groupLabelStyle = kRole12Medium.apply(textTheme->muted()),
      .groupLabelPadding = itemPadding,
      .itemPadding = itemPadding,
      .itemTextStyle = item,
      .selectedItemBackgroundColor = scheme.muted(),
      .selectedItemForegroundColor = scheme.foreground(),
      .itemForegroundColor = scheme.popoverForeground(),
      .itemRadius = radius,
      .itemGap = 8,
      .listMaxHeight = 400,
      .emptyPadding = spacing.symmetric({.vertical = 6}),
      .emptyTextStyle = item.copyWith({.color = scheme.popoverForeground()}),
      .inputDecoration = KestDecoration::create({
          .border = KestBorder::all(
              {.color = _wash(scheme.input(), 0.3), .radius = radii().lg(), .width = 1}),
          .color = _fill(KestSurfaceFill::input30),
          .disableSecondaryBorder = true,
      }),
      .inputHeight = 32,
      .placeholderColor = _wash(scheme.mutedForeground(), 0.5),
      .inputIconSize = 16,
      .inputGap = 6,
      .inputPadding = spacing.symmetric({.horizontal = 2}),
      .width = 288,
      .shortcutPadding = EdgeInsets::all(4),
      .selectedItemRadius = radii().lg(),
      .separatorHeight = 16,
  });
}

} // namespace kest
