/*
 * Builds the breadcrumb theme from one small text style, coloured muted for the trail and
 * foreground for the menu entries. The collapsed entries' menu gets its own colours, padding and
 * an anchor with a second position to fall back on.
 */
#include "kest/src/theme/components/breadcrumb.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_variant.h"
#include "kest/src/utils/extensions/text_style.h"

namespace kest {

KEST_THEME_DEFINE(KestBreadcrumbTheme, KEST_BREADCRUMB_THEME_FIELDS)

KestBreadcrumbTheme::Ptr KestDefaultThemeVariant::breadcrumbTheme() const {
  const KestColorScheme &scheme = *colorScheme;
  const TextStyle text = kRole14.apply(textTheme->small());
  // Links and plain items share this style, and linkColor below repeats its muted colour; change
  // them together or the trail shows two shades.
  const TextStyle link = fallback(text, {.color = scheme.mutedForeground()});
  // The menu hangs from the entry's bottom-start corner, its end edge there;
  // above it when it does not fit below.
  const auto above = std::make_shared<const KestAnchorAuto>(Offset{0, -4}, alignment::topEnd,
                                                            alignment::topStart);
  // The two anchors mirror each other: the menu sits 4 below the entry, or at -4 when placed
  // above, so the gap is the same on both sides.
  return KestBreadcrumbTheme::create({
      .separatorSize = 14,
      .ellipsisSize = 16,
      .spacing = 10,
      .linkTextStyle = link,
      .itemTextStyle = link,
      .linkColor = scheme.mutedForeground(),
      .linkHoverColor = scheme.foreground(),
      .wrapAlignment = WrapAlignment::start,
      .wrapCrossAlignment = WrapCrossAlignment::center,
      .menuBackgroundColor = scheme.popover(),
      .menuPadding = spacing.all(1),
      .menuItemTextStyle = fallback(text, {.color = scheme.foreground()}),
      .menuItemPadding = spacing.symmetric({.horizontal = 3, .vertical = 2.5}),
      .menuAnchor = KestAnchorAuto(Offset{0, 4}, alignment::bottomEnd, alignment::bottomStart, above),
      .menuItemGap = 4,
      .currentItemColor = scheme.foreground(),
  });
}

} // namespace kest
