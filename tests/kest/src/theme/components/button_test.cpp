#include "kest/src/theme/components/button.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

namespace kest {
namespace {

class ButtonThemeTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(ButtonThemeTest, DecorationsOfTheVariants) {
  auto variant = GetParam().variant();
  const KestColorScheme &scheme = *variant->colorScheme;
  const bool nsb = GetParam().noSecondaryBorder;
  const struct {
    const char *name;
    KestButtonTheme::Ptr theme;
    double width;
    std::optional<EdgeInsets> padding;
  } cases[] = {
      {"primary", variant->primaryButtonTheme(), 0,
       nsb ? std::optional(EdgeInsets::all(2)) : std::nullopt},
      {"secondary", variant->secondaryButtonTheme(), 0,
       nsb ? std::optional(EdgeInsets::all(2)) : std::nullopt},
      {"ghost", variant->ghostButtonTheme(), 0,
       nsb ? std::optional(EdgeInsets::all(2)) : std::nullopt},
      {"destructive", variant->destructiveButtonTheme(), 0,
       nsb ? std::optional(EdgeInsets::all(2)) : std::nullopt},
      {"outline", variant->outlineButtonTheme(), 1,
       nsb ? std::optional(EdgeInsets::all(1)) : std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const KestBorder &border = *c.theme->decoration->border;
    EXPECT_EQ(border.radius, BorderRadius::circular(10));
    EXPECT_EQ(border.top->width, c.width);
    // Without the secondary border, width and padding add up to 2 in each row, 0 + 2 or 1 + 1, so
    // an outlined button takes the same room as a filled one. Otherwise no padding is set.
    EXPECT_EQ(border.padding, c.padding);
    EXPECT_EQ(c.theme->gap, 6);
    EXPECT_EQ(c.theme->expands, false);
    EXPECT_EQ(c.theme->textStyle->fontWeight, FontWeight::w500);
    EXPECT_EQ(c.theme->textStyle->height, 20.0 / 14.0);
  }

  auto ring = variant->destructiveButtonTheme()->decoration->secondaryFocusedBorder;
  // The button's own radius of 10 plus the offset of 3, which keeps the ring's curve parallel to
  // the button's edge.
  EXPECT_EQ(ring->radius, BorderRadius::circular(13));
  EXPECT_EQ(ring->offset, 3);
  EXPECT_EQ(ring->top->width, 3);
  EXPECT_EQ(ring->top->color, scheme.destructive().washed(GetParam().dark ? 0.4 : 0.2));

  auto outline = variant->outlineButtonTheme();
  EXPECT_EQ(outline->decoration->border->top->color,
            GetParam().dark ? scheme.input() : scheme.border());
  EXPECT_EQ(outline->decoration->shadows, kestNoShadows());
  // A dark outline button is a wash of the input colour that grows from 0.3 to 0.5 on hover; a
  // light one goes from the background to the muted colour.
  EXPECT_EQ(outline->backgroundColor,
            GetParam().dark ? scheme.input().washed(0.3) : scheme.background());
  EXPECT_EQ(outline->hoverBackgroundColor,
            GetParam().dark ? scheme.input().washed(0.5) : scheme.muted());

  auto link = variant->linkButtonTheme();
  // A link has no decoration to look into, so it cannot be a row of the table above, where each
  // decoration is dereferenced.
  EXPECT_EQ(link->decoration, nullptr);
  EXPECT_EQ(link->hoverTextDecoration, TextDecoration::underline());
  EXPECT_EQ(link->foregroundColor, scheme.primary());
  EXPECT_EQ(variant->ghostButtonTheme()->backgroundColor, std::nullopt);
}

TEST_P(ButtonThemeTest, MergeOfTheAlwaysSetFieldsChangesOnlyTheHoverFill) {
  auto primary = GetParam().variant()->primaryButtonTheme();
  const Color hover{0xFF123456};
  // gap and expands are given the values the primary theme already has, 6 and false, so the hover
  // fill is the only field that can differ. The result must equal a copy with just that field
  // changed.
  auto merged = primary->merge(
      KestButtonTheme::create({.hoverBackgroundColor = hover, .gap = 6, .expands = false}));
  EXPECT_EQ(*merged, *primary->copyWith({.hoverBackgroundColor = hover}));
}

TEST_P(ButtonThemeTest, SizeTable) {
  auto sizes = GetParam().variant()->buttonSizesTheme();
  const struct {
    const char *name;
    KestButtonSizeTheme::Ptr entry;
    double height;
    EdgeInsets padding;
    // Only the icon sizes have a fixed width, equal to their height, which makes them square; the
    // others leave it unset.
    std::optional<double> width;
    double iconSize;
  } cases[] = {
      {"regular", sizes->regular, 32, EdgeInsets::symmetric(10, 0), std::nullopt, 16},
      {"sm", sizes->sm, 28, EdgeInsets::symmetric(10, 0), std::nullopt, 14},
      {"lg", sizes->lg, 36, EdgeInsets::symmetric(10, 0), std::nullopt, 16},
      {"icon", sizes->icon, 32, EdgeInsets::zero(), 32, 16},
      {"iconSm", sizes->iconSm, 28, EdgeInsets::zero(), 28, 16},
      {"iconLg", sizes->iconLg, 36, EdgeInsets::zero(), 36, 16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.entry->height, c.height);
    EXPECT_EQ(c.entry->padding, c.padding);
    EXPECT_EQ(c.entry->width, c.width);
    EXPECT_EQ(c.entry->iconSize, c.iconSize);
  }

  auto withWidth =
      KestButtonSizeTheme::create({.height = 40, .padding = EdgeInsets::all(1), .width = 50,
                                   .iconSize = 20});
  // The regular size has no width, so merging it in replaces the other fields but must leave the
  // 50 standing.
  auto withoutWidth = withWidth->copyWith({})->merge(sizes->regular);
  EXPECT_EQ(sizes->regular->merge(withWidth)->width, 50);
  // All the fields of withWidth are set, so nothing of the regular size is left after the merge.
  EXPECT_EQ(*sizes->regular->merge(withWidth), *withWidth);
  EXPECT_EQ(withoutWidth->width, 50);
  // Unset on both sides stays unset and does not turn into 0.
  EXPECT_EQ(sizes->regular->merge(sizes->regular->copyWith({.height = 30}))->width, std::nullopt);

  auto bigger = KestButtonSizesTheme::create(
      {.regular = sizes->regular->copyWith({.height = 40, .iconSize = 20}),
       .sm = sizes->sm, .lg = sizes->lg, .icon = sizes->icon->copyWith({.width = 40}),
       .iconSm = sizes->iconSm, .iconLg = sizes->iconLg});
  auto half = KestButtonSizesTheme::lerp(sizes, bigger, 0.5);
  // Halfway between 32 and 40; likewise the icon size is halfway between 16 and 20, and the icon
  // button's width between 32 and 40.
  EXPECT_EQ(half->regular->height, 36);
  EXPECT_EQ(half->regular->iconSize, 18);
  EXPECT_EQ(half->icon->width, 36);
  // An unset width counts as 0 when blended with a set one: halfway from nothing to 32 is 16.
  EXPECT_EQ(KestButtonSizeTheme::lerp(sizes->regular, sizes->icon, 0.5)->width, 16);
  // A nested size table merges entry by entry.
  auto theme = KestButtonTheme::create({.sizesTheme = sizes});
  auto merged = theme->merge(KestButtonTheme::create(
      {.sizesTheme = KestButtonSizesTheme::create({.sm = KestButtonSizeTheme::create({.width = 9})})}));
  // The override names only the small size's width. Its height of 28 survives, and the regular
  // entry stays the very one from the original table.
  EXPECT_EQ(merged->sizesTheme->sm->width, 9);
  EXPECT_EQ(merged->sizesTheme->sm->height, 28);
  EXPECT_EQ(merged->sizesTheme->regular, sizes->regular);
}

TEST_P(ButtonThemeTest, SizeTableEqualityAndHashCoverEverySize) {
  auto sizes = GetParam().variant()->buttonSizesTheme();
  // Differs from the entries in the size table, so putting it in any slot has to change the table.
  const auto other = KestButtonSizeTheme::create(
      {.height = 50, .padding = EdgeInsets::all(3), .width = 50, .iconSize = 24});
  using Fields = KestButtonSizesThemeFields;
  const Fields same{.regular = sizes->regular, .sm = sizes->sm, .lg = sizes->lg,
                    .icon = sizes->icon, .iconSm = sizes->iconSm, .iconLg = sizes->iconLg};
  // Builds from a copy, so that `same` stays intact for the loop below.
  EXPECT_EQ(*KestButtonSizesTheme::create(Fields(same)), *sizes);
  EXPECT_EQ(KestButtonSizesTheme::create(Fields(same))->hash(), sizes->hash());
  const struct {
    const char *name;
    // A pointer to member, which lets one loop body replace a different slot in each round.
    KestButtonSizeTheme::Ptr Fields::*entry;
  } cases[] = {{"regular", &Fields::regular}, {"sm", &Fields::sm},
               {"lg", &Fields::lg},           {"icon", &Fields::icon},
               {"iconSm", &Fields::iconSm},   {"iconLg", &Fields::iconLg}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fields changed = same;
    changed.*c.entry = other;
    auto table = KestButtonSizesTheme::create(std::move(changed));
    EXPECT_NE(*table, *sizes);
    // Hashes may collide in principle; with these values a match would point to a size left out of
    // the hash.
    EXPECT_NE(table->hash(), sizes->hash());
  }
}

KEST_INSTANTIATE_VARIANT_CASES(ButtonThemeTest);

TEST(ButtonThemeTest, DestructiveFillFollowsTheDarkTest) {
  // No 8-bit background has a luminance of exactly 0.5: these are the
  // nearest above (0.50000004) and below (0.49999995), and one at 0.49.
  const struct {
    std::uint32_t background;
    double fill, hover;
  } cases[] = {{0xFF5ACBDB, 0.1, 0.2}, {0xFF5AD373, 0.2, 0.3}, {0xFF9DBBF0, 0.2, 0.3},
               {0xFFFFFFFF, 0.1, 0.2}};
  for (const auto &c : cases) {
    auto colors = test::lightColors();
    colors.background = Color(c.background);
    // Partly transparent, so the wash is also checked on a colour that brings its own alpha.
    colors.destructive = Color(0xC8EF4444);
    auto destructive = test::makeVariant(colors, false)->destructiveButtonTheme();
    // From 0.5 up the scheme counts as light and gets the weaker pair, 0.1 and 0.2 on hover; just
    // below it counts as dark and gets 0.2 and 0.3. The background is printed as a decimal number
    // when this fails.
    EXPECT_EQ(destructive->backgroundColor, colors.destructive.washed(c.fill)) << c.background;
    EXPECT_EQ(destructive->hoverBackgroundColor, colors.destructive.washed(c.hover));
  }
}

} // namespace
} // namespace kest
