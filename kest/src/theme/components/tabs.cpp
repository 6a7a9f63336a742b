/*
 * Builds the tabs theme for two variants. The base variant fills in the bar, the tab colours and
 * the text; the other takes that result and merges in a tab decoration with its own corners and
 * focus border.
 */
#include "kest/src/theme/components/tabs.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestTabsTheme, KEST_TABS_THEME_FIELDS)

KestTabsTheme::Ptr KestDefaultThemeVariant::tabsTheme() const {
  const KestColorScheme &scheme = *colorScheme;
  // Each hover background repeats the resting one, transparent or background(), so hovering
  // changes no fill. Both foregrounds are equal too, which leaves the fill and the shadows to mark
  // the selected tab.
  return KestTabsTheme::create({
      .gap = 8,
      .dragStartBehavior = DragStartBehavior::down,
      .tabBarPadding = EdgeInsets::all(3),
      .tabBarDecoration = KestDecoration::create(
          {.border = KestBorder::all({.color = scheme.ring(), .radius = radii().lg(), .width = 0}),
           .color = scheme.muted()}),
      .tabBackgroundColor = kTransparent,
      .selectedTabBackgroundColor = scheme.background(),
      .tabHoverBackgroundColor = kTransparent,
      .selectedTabHoverBackgroundColor = scheme.background(),
      .tabPadding = EdgeInsets::symmetric(6, 2),
      .tabDecoration =
          KestDecoration::create({.border = KestBorder::all({.radius = radius, .width = 0})}),
      .tabForegroundColor = scheme.foreground(),
      .selectedTabForegroundColor = scheme.foreground(),
      .tabTextStyle = kRole14Medium.apply(textTheme->small()),
      .selectedTabShadows = kestSmallShadows(),
  });
}

KestTabsTheme::Ptr KestDefaultThemeNoSecondaryBorderVariant::tabsTheme() const {
  const BorderRadius four = BorderRadius::circular(4);
  // The qualified call reaches the base method; an unqualified one would recurse. The focused
  // border names only its radius, so its colour and width are not chosen here.
  return KestDefaultThemeVariant::tabsTheme()->merge(KestTabsTheme::create({
      .tabDecoration = KestDecoration::create({
          .border = KestBorder::all({.radius = four, .width = 0}),
          .focusedBorder = KestBorder::all({.radius = four}),
      }),
  }));
}

} // namespace kest
