/*
 * Builds the default sidebar theme: its widths, colours, paddings, row heights, text styles and
 * surfaces. A few shared local values feed many fields, so the card foreground colour, the padding
 * of 8 and the row padding are each set in one place. A helper works out the corner radius used by
 * both surface styles.
 */
#include "kest/src/theme/components/sidebar.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_variant.h"

#include <chrono>
#include <cmath>

namespace kest {

KEST_THEME_DEFINE(KestSidebarTheme, KEST_SIDEBAR_THEME_FIELDS)

BorderRadius KestDefaultThemeVariant::_sidebarSurfaceRadius() const {
  // Takes the smaller of lg and xl2 for each corner, so the surface is never rounder than xl2 when
  // the radii are valid numbers.
  const BorderRadius lg = radii().lg(), xl2 = radii().xl2();
  // Only x is compared, and the chosen corner brings its own y along. With x values of 10 and 16
  // it returns the first, with 20 and 16 the second. If either x is NaN it returns the second, as
  // a plain comparison with NaN would be false and pick the first.
  auto corner = [](Radius a, Radius b) {
    return std::isnan(a.x) || std::isnan(b.x) || a.x > b.x ? b : a;
  };
  return BorderRadius::only(corner(lg.topLeft, xl2.topLeft), corner(lg.topRight, xl2.topRight),
                            corner(lg.bottomLeft, xl2.bottomLeft),
                            corner(lg.bottomRight, xl2.bottomRight));
}

KestSidebarTheme::Ptr KestDefaultThemeVariant::sidebarTheme() const {
  const KestColorScheme &scheme = *colorScheme;
  const Color text = scheme.cardForeground();
  // Colour is set after the role is applied, so it is the card foreground whatever the small text
  // style holds. Nested items reuse this style, and compact items change only its font size to 12.
  const TextStyle item = kRole14.apply(textTheme->small()).copyWith({.color = text});
  const EdgeInsets eight = EdgeInsets::all(8), rowPadding = EdgeInsets::symmetric(8, 0);
  // The two surface styles get equal padding, radius and shadows here but are separate fields, so
  // edit both to keep them alike.
  return KestSidebarTheme::create({
      .width = 256,
      .collapsedWidth = 48,
      .wideWidth = 288,
      .backgroundColor = scheme.card(),
      .foregroundColor = text,
      .borderColor = scheme.border(),
      .accentColor = scheme.accent(),
      .accentForegroundColor = scheme.accentForeground(),
      .ringColor = scheme.ring(),
      .ringWidth = 2,
      .headerPadding = eight,
      .contentPadding = eight,
      .footerPadding = eight,
      .sectionGap = 8,
      .itemSpacing = 4,
      .labelHeight = 32,
      .labelPadding = rowPadding,
      .labelStyle = kRole12Medium.apply(textTheme->small()).copyWith({.color = text.withOpacity(0.7)}),
      .itemHeight = 32,
      .compactItemHeight = 28,
      .tallItemHeight = 48,
      .itemPadding = rowPadding,
      .itemGap = 8,
      .itemRadius = radius,
      .itemTextStyle = item,
      .compactItemTextStyle = item.copyWith({.fontSize = 12}),
      .iconSize = 16,
      .nestedListPadding = EdgeInsets::symmetric(14, 0),
      .nestedItemPadding = EdgeInsets::symmetric(10, 2),
      .nestedItemHeight = 28,
      .nestedActionPadding = rowPadding,
      .nestedItemTextStyle = item,
      .badgeTextStyle = kRole12Medium.apply(textTheme->small()).copyWith({.color = text}),
      .animationDuration = std::chrono::milliseconds(200),
      .animationCurve = curves::linear,
      .surfacePadding = eight,
      .surfaceRadius = _sidebarSurfaceRadius(),
      .surfaceShadows = kestSmallShadows(),
      .alternateSurfacePadding = eight,
      .alternateSurfaceRadius = _sidebarSurfaceRadius(),
      .alternateSurfaceShadows = kestSmallShadows(),
  });
}

} // namespace kest
