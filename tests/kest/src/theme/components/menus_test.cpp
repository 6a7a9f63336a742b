// Context-menu, menu-bar and command-palette themes.
#include "kest/src/theme/components/command.h"
#include "kest/src/theme/components/context_menu.h"
#include "kest/src/theme/components/menubar.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

namespace kest {
namespace {

class MenusTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(MenusTest, RadiiAndHeights) {
  auto variant = GetParam().variant();
  auto menu = variant->contextMenuTheme();
  auto bar = variant->menubarTheme();
  auto command = variant->commandTheme();
  // With base radius 8 the panels get 10 or 14 and the items inside them 8, except the selected
  // command item, which gets 10.
  EXPECT_EQ(menu->decoration->border->radius, BorderRadius::circular(10));
  EXPECT_EQ(bar->radius, BorderRadius::circular(10));
  EXPECT_EQ(command->decoration->border->radius, BorderRadius::circular(14));
  EXPECT_EQ(command->selectedItemRadius, BorderRadius::circular(10));
  EXPECT_EQ(menu->itemDecoration->border->radius, BorderRadius::circular(8));
  EXPECT_EQ(bar->buttonDecoration->border->radius, BorderRadius::circular(8));
  EXPECT_EQ(command->itemRadius, BorderRadius::circular(8));
  // The variant's item height and the context menu's are held to the same 28, so a change to one
  // alone fails here.
  EXPECT_EQ(variant->menuItemHeight(), 28.0);
  EXPECT_EQ(menu->itemHeight, 28.0);
  EXPECT_EQ(menu->decoration->shadows, kestMediumShadows());
  EXPECT_EQ(menu->leadingPadding, EdgeInsets::directional(0, 0, 8, 0));
  EXPECT_EQ(menu->trailingTextStyle->height, 1.0);
  EXPECT_EQ(command->emptyPadding, EdgeInsets::fromLTRB(0, 24, 0, 24));
  EXPECT_EQ(command->inputDecoration->color, variant->colorScheme->input().washed(0.3));
}

// The wash doubles on a dark scheme, from 0.1 to 0.2, whichever variant is in use.
TEST_P(MenusTest, DestructiveHighlightFollowsTheDarkTest) {
  auto variant = GetParam().variant();
  EXPECT_EQ(variant->contextMenuTheme()->destructiveHighlightColor,
            variant->colorScheme->destructive().washed(GetParam().dark ? 0.2 : 0.1));
}

TEST_P(MenusTest, ContextMenuItemsDrawNoOuterRing) {
  auto variant = GetParam().variant();
  auto menu = variant->contextMenuTheme();
  EXPECT_FALSE(menu->itemDecoration->secondaryBorder->canMerge);
  EXPECT_FALSE(menu->itemDecoration->secondaryFocusedBorder->canMerge);
  // Without secondary borders the items gain a focused border only.
  auto other = GetParam().otherVariant()->contextMenuTheme();
  // The item decorations differ, yet copying this one into the other variant's theme makes the
  // whole records equal. So the item decoration is the single field that depends on the variant.
  EXPECT_FALSE(*other->itemDecoration == *menu->itemDecoration);
  EXPECT_EQ(*other->copyWith({.itemDecoration = menu->itemDecoration}), *menu);
  // Without secondary borders, an item's focused border has the value of the general decoration
  // theme's border.
  if (GetParam().noSecondaryBorder)
    EXPECT_EQ(*menu->itemDecoration->focusedBorder, *variant->decorationTheme()->border);
  else
    EXPECT_EQ(menu->itemDecoration->focusedBorder, nullptr);

  // The override carries a weight and nothing else. The text style must be merged field by field,
  // so that the rest of the menu's style stays as it was.
  auto bold = menu->merge(
      KestContextMenuTheme::create({.textStyle = TextStyle{.fontWeight = FontWeight::w700}}));
  EXPECT_EQ(*bold, *menu->copyWith({.textStyle = menu->textStyle->copyWith(
                                        {.fontWeight = FontWeight::w700})}));
}

TEST_P(MenusTest, MenubarMergeAndLerp) {
  auto bar = GetParam().variant()->menubarTheme();
  auto none = KestBorder::none();
  // A border of none counts as set, so it must win over the default border instead of being
  // skipped like an empty field.
  EXPECT_EQ(bar->merge(KestMenubarTheme::create({.border = none}))->border, none);
  EXPECT_EQ(bar->anchor, KestAnchor(alignment::bottomStart, alignment::topStart, {-4, 8}));
  // The default button height is 24, so halfway to 32 is 28; the anchor and the button variant are
  // equal at both ends and stay as they are.
  auto taller = KestMenubarTheme::lerp(bar, bar->copyWith({.buttonHeight = 32}), 0.5);
  EXPECT_EQ(taller->buttonHeight, 28);
  EXPECT_EQ(taller->anchor, bar->anchor);
  EXPECT_EQ(taller->buttonVariant, KestButtonVariant::ghost);
}

KEST_INSTANTIATE_VARIANT_CASES(MenusTest);

} // namespace
} // namespace kest
