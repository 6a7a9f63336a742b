// Sidebar, tabs, breadcrumb and pagination themes.
#include "kest/src/theme/components/breadcrumb.h"
#include "kest/src/theme/components/pagination.h"
#include "kest/src/theme/components/sidebar.h"
#include "kest/src/theme/components/tabs.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

namespace kest {
namespace {

class NavigationTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(NavigationTest, SidebarDefaults) {
  auto variant = GetParam().variant();
  auto sidebar = variant->sidebarTheme();
  EXPECT_EQ(sidebar->surfaceRadius, BorderRadius::circular(10));
  EXPECT_EQ(sidebar->alternateSurfaceRadius, BorderRadius::circular(10));
  EXPECT_EQ(sidebar->itemRadius, BorderRadius::circular(8));
  EXPECT_EQ(sidebar->surfaceShadows, kestSmallShadows());
  EXPECT_EQ(sidebar->labelStyle->color, variant->colorScheme->cardForeground().withOpacity(0.7));
  EXPECT_EQ(sidebar->compactItemTextStyle->fontSize, 12);
  // Nested items get the ordinary item style; the compact size of 12 does not apply to them.
  EXPECT_EQ(sidebar->nestedItemTextStyle, sidebar->itemTextStyle);

  // The default width is 256, so halfway to 320 is 288. The curve and the shadows are the same at
  // both ends and must not be lost.
  auto wide = KestSidebarTheme::lerp(sidebar, sidebar->copyWith({.width = 320}), 0.5);
  EXPECT_EQ(wide->width, 288);
  EXPECT_EQ(wide->animationCurve, curves::linear);
  EXPECT_EQ(wide->surfaceShadows, kestSmallShadows());

  // Only the weight is overridden, so the label must keep its size of 12 and its faded colour;
  // replacing the style as a whole would drop both.
  auto bold = sidebar->merge(
      KestSidebarTheme::create({.labelStyle = TextStyle{.fontWeight = FontWeight::w700}}));
  EXPECT_EQ(bold->labelStyle->fontWeight, FontWeight::w700);
  EXPECT_EQ(bold->labelStyle->fontSize, 12);
  EXPECT_EQ(bold->labelStyle->color, sidebar->labelStyle->color);
}

TEST_P(NavigationTest, TabsDefaults) {
  auto variant = GetParam().variant();
  auto tabs = variant->tabsTheme();
  EXPECT_EQ(tabs->tabBarDecoration->border->radius, BorderRadius::circular(10));
  EXPECT_EQ(tabs->tabBarDecoration->color, variant->colorScheme->muted());
  EXPECT_EQ(tabs->dragStartBehavior, DragStartBehavior::down);
  EXPECT_EQ(tabs->tabBackgroundColor, kTransparent);
  EXPECT_EQ(tabs->selectedTabShadows, kestSmallShadows());
  const bool nsb = GetParam().noSecondaryBorder;
  // This is the one place where the tab radius depends on the variant: 4 without secondary
  // borders, 8 with them. The focused border checked next has to follow the same 4.
  EXPECT_EQ(tabs->tabDecoration->border->radius, BorderRadius::circular(nsb ? 4 : 8));
  if (nsb) {
    EXPECT_EQ(*tabs->tabDecoration->focusedBorder,
              *KestBorder::all({.radius = BorderRadius::circular(4)}));
  }
  // Same method as for the context menu: once the tab decoration is swapped in, the two variants'
  // themes are equal, so nothing else may differ between them.
  auto other = GetParam().otherVariant()->tabsTheme();
  EXPECT_FALSE(*tabs == *other);
  EXPECT_EQ(*other->copyWith({.tabDecoration = tabs->tabDecoration}), *tabs);

  // An empty shadow list is still a set value. It must replace the default shadows from t = 0.5
  // on, while 0.4 still gives the first theme's list.
  auto shadowed = tabs->copyWith({.selectedTabShadows = makeShadows({})});
  EXPECT_EQ(KestTabsTheme::lerp(tabs, shadowed, 0.4)->selectedTabShadows, tabs->selectedTabShadows);
  EXPECT_EQ(KestTabsTheme::lerp(tabs, shadowed, 0.5)->selectedTabShadows,
            shadowed->selectedTabShadows);
}

TEST_P(NavigationTest, BreadcrumbAndPaginationDefaults) {
  auto variant = GetParam().variant();
  const KestColorScheme &scheme = *variant->colorScheme;
  auto breadcrumb = variant->breadcrumbTheme();
  EXPECT_EQ(breadcrumb->linkTextStyle->color, scheme.mutedForeground());
  EXPECT_EQ(breadcrumb->menuItemTextStyle->color, scheme.foreground());
  EXPECT_EQ(breadcrumb->menuItemPadding, EdgeInsets::symmetric(12, 10));
  // The nested anchor mirrors the outer one: the vertical offset turns from 4 to -4, and the top
  // alignments take the place of the bottom ones.
  EXPECT_EQ(breadcrumb->menuAnchor,
            KestAnchorAuto({0, 4}, alignment::bottomEnd, alignment::bottomStart,
                           std::make_shared<const KestAnchorAuto>(Offset{0, -4}, alignment::topEnd,
                                                                  alignment::topStart)));
  // Breadcrumb and pagination themes do not depend on the variant, so the other one must give
  // equal records for the same scheme.
  EXPECT_EQ(*breadcrumb, *GetParam().otherVariant()->breadcrumbTheme());

  auto pagination = variant->paginationTheme();
  EXPECT_EQ(*pagination, *GetParam().otherVariant()->paginationTheme());
  // Sets a colour only, so the expected style is the muted text style with red laid over it, not
  // red on its own.
  const TextStyle red{.color = Color(0xFFFF0000)};
  auto merged = pagination->merge(KestPaginationTheme::create({.gap = 8, .textStyle = red}));
  EXPECT_EQ(merged->gap, 8);
  EXPECT_EQ(merged->textStyle, variant->textTheme->muted().merge(red));
  EXPECT_EQ(merged->mainAxisAlignment, MainAxisAlignment::center);
}

KEST_INSTANTIATE_VARIANT_CASES(NavigationTest);

// The parameter cases are fixed at base radius 8, where the surface radius is 10, the value of lg.
// A negative base reverses the order of the two radii and so shows that the smaller one is picked
// by comparison.
TEST(NavigationTest, SidebarSurfaceRadiusPerCorner) {
  // Base -4: lg is -5, xl2 -8; lg's corner is the larger, so xl2's is taken.
  auto variant = test::makeVariant(test::lightColors(), false, -4);
  EXPECT_EQ(variant->sidebarTheme()->surfaceRadius, BorderRadius::circular(-8));
}

} // namespace
} // namespace kest
