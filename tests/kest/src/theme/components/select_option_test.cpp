/*
 * Checks the default select and option themes that a variant supplies, then how they merge, copy
 * and interpolate. The parameter of a test case makes the variant and says whether it is dark or
 * lacks secondary borders, which decides some of the expected values. Colours are compared with
 * the variant's own scheme, sizes with literals. Changed copies of a default then serve as the
 * second operand of merge and lerp.
 */
#include "kest/src/theme/components/option.h"
#include "kest/src/theme/components/select.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

namespace kest {
namespace {

class SelectOptionTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(SelectOptionTest, SelectDefaults) {
  auto variant = GetParam().variant();
  auto select = variant->selectTheme();
  EXPECT_EQ(select->decoration->border->radius, BorderRadius::circular(10));
  EXPECT_EQ(select->popoverDecoration->border->radius, BorderRadius::circular(10));
  EXPECT_EQ(select->popoverDecoration->shadows, kestMediumShadows());
  // Light cases must leave the fill unset, which is not the same as setting a transparent colour.
  EXPECT_EQ(select->decoration->color,
            GetParam().dark ? std::optional(variant->colorScheme->input().washed(0.3))
                            : std::nullopt);
  EXPECT_EQ(select->decoration->border->padding,
            GetParam().noSecondaryBorder ? std::optional(EdgeInsets::all(1)) : std::nullopt);
  EXPECT_EQ(select->anchor, KestAnchorAuto::below());
  // The no-secondary-border override agrees with the border it merges onto.
  EXPECT_EQ(*select, *variant->KestDefaultThemeVariant::selectTheme());
  EXPECT_EQ(select->searchPadding, EdgeInsets::all(7.5));

  auto capped = select->merge(KestSelectTheme::create({.maxWidth = 300}));
  EXPECT_EQ(*capped, *select->copyWith({.maxWidth = 300}));
  auto above = select->copyWith({.anchor = KestAnchorAuto::above()});
  // An anchor cannot blend, so it switches: 0.5 already gives the second end, 0.49 still the
  // first.
  EXPECT_EQ(KestSelectTheme::lerp(select, above, 0.5)->anchor, KestAnchorAuto::above());
  EXPECT_EQ(KestSelectTheme::lerp(select, above, 0.49)->anchor, KestAnchorAuto::below());
}

TEST_P(SelectOptionTest, OptionDefaults) {
  auto variant = GetParam().variant();
  const KestColorScheme &scheme = *variant->colorScheme;
  auto option = variant->optionTheme();
  EXPECT_EQ(option->radius, BorderRadius::circular(8));
  EXPECT_EQ(option->textStyle->color, scheme.popoverForeground());
  EXPECT_EQ(option->hoverTextStyle->color, scheme.accentForeground());
  auto bold = option->merge(
      KestOptionTheme::create({.textStyle = TextStyle{.fontWeight = FontWeight::w600}}));
  EXPECT_EQ(bold->textStyle->color, scheme.popoverForeground());
  EXPECT_EQ(bold->textStyle->fontSize, 14);
  EXPECT_EQ(bold->textStyle->fontWeight, FontWeight::w600);

  auto black = option->copyWith({.textStyle = option->textStyle->copyWith({.color = kBlack})});
  auto white = option->copyWith({.textStyle = option->textStyle->copyWith({.color = kWhite})});
  // Halfway from 0 to 255 is 127.5, and the expected 0x7F is 127, so a channel is not rounded up
  // to 0x80.
  EXPECT_EQ(KestOptionTheme::lerp(black, white, 0.5)->textStyle->color, Color(0xFF7F7F7F));
}

KEST_INSTANTIATE_VARIANT_CASES(SelectOptionTest);

} // namespace
} // namespace kest
