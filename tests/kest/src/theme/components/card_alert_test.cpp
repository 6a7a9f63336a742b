/*
 * Pins down the values of the card and alert themes a variant builds, and how a card theme reacts
 * to merge, copyWith and lerp. The parameterised tests take a variant from the current case and
 * compare its records with literals or with colours of that variant's own scheme, so light and
 * dark cases share one body. The last test builds its own schemes, because it has to vary the
 * alpha of the destructive colour.
 */
#include "kest/src/theme/components/alert.h"
#include "kest/src/theme/components/card.h"
#include "tests/kest/src/theme/components/component_fixtures.h"
#include "tests/kest/support/colors.h"

namespace kest {
namespace {


class CardAlertTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(CardAlertTest, StudioCardThemeKeepsTheOtherDefaults) {
  auto variant = GetParam().variant();
  auto card = variant->cardTheme();
  // For base radius 8, lg() gives 10, so the merged radius replaces the default 14 while the unset
  // fields keep the card's values.
  auto studio = card->merge(KestCardTheme::create(
      {.padding = EdgeInsets::all(8), .radius = KestRadii{BorderRadius::circular(8)}.lg()}));
  EXPECT_EQ(studio->padding, EdgeInsets::all(8));
  EXPECT_EQ(studio->radius, BorderRadius::circular(10));
  EXPECT_EQ(studio->backgroundColor, variant->colorScheme->card());
  EXPECT_EQ(studio->border->top->color, variant->colorScheme->foreground().washed(0.1));
  EXPECT_EQ(studio->border->left->width, 1);
  EXPECT_EQ(studio->headerGap, 4);
  EXPECT_EQ(studio->gap, 16);
  // The merge built a new record; the card it was called on still has its own radius.
  EXPECT_EQ(card->radius, BorderRadius::circular(14));
  EXPECT_EQ(card->titleStyle->fontSize, 16);
  EXPECT_EQ(card->titleStyle->height, 1.375);
  EXPECT_EQ(card->descriptionStyle->height, 20.0 / 14.0);

  // A border that sets only a colour keeps the default width.
  auto recoloured = card->merge(KestCardTheme::create({.border = KestBorder::all({.color = kRed})}));
  EXPECT_EQ(recoloured->border->bottom->color, kRed);
  EXPECT_EQ(recoloured->border->bottom->width, 1);

  // Shadow lists are not blended: lerp takes the first theme's list below 0.5 and the second's
  // from 0.5 on, so 0.49 and 0.5 sit on either side of the switch.
  auto shadowed = card->copyWith({.shadows = makeShadows({BoxShadow{}})});
  EXPECT_EQ(KestCardTheme::lerp(card, shadowed, 0.49)->shadows, card->shadows);
  EXPECT_EQ(KestCardTheme::lerp(card, shadowed, 0.5)->shadows, shadowed->shadows);
}

TEST_P(CardAlertTest, AlertDefaults) {
  auto variant = GetParam().variant();
  const KestColorScheme &scheme = *variant->colorScheme;
  auto primary = variant->primaryAlertTheme();
  auto destructive = variant->destructiveAlertTheme();
  for (const auto &alert : {primary, destructive}) {
    EXPECT_EQ(alert->decoration->color, scheme.card());
    EXPECT_EQ(alert->decoration->border->radius, BorderRadius::circular(10));
    EXPECT_EQ(alert->decoration->border->padding, EdgeInsets::fromLTRB(10, 8, 10, 8));
    EXPECT_EQ(alert->decoration->border->top->color, scheme.border());
    EXPECT_EQ(alert->iconPadding, EdgeInsets::directional(0, 2, 8, 0));
    EXPECT_EQ(alert->titleStyle->fontWeight, FontWeight::w500);
    EXPECT_EQ(alert->titleStyle->fontSize, 14);
    EXPECT_EQ(alert->iconSize, 16);
    EXPECT_EQ(alert->gap, 2);
  }
  EXPECT_EQ(primary->iconColor, scheme.cardForeground());
  EXPECT_EQ(primary->titleStyle->color, scheme.cardForeground());
  EXPECT_EQ(primary->descriptionStyle->color, scheme.mutedForeground());
  EXPECT_EQ(destructive->iconColor, scheme.destructive());
  EXPECT_EQ(destructive->titleStyle->color, scheme.destructive());
}

KEST_INSTANTIATE_VARIANT_CASES(CardAlertTest);

TEST(CardAlertTest, DestructiveDescriptionAlphaIsSetNotMultiplied) {
  // 0xE6 is 230, about 0.9 of 255. Full alpha cannot tell setting from multiplying, since both
  // give about 230; 0x80 can, as 128 * 0.9 would give about 115, and 0x00 would stay 0.
  for (std::uint32_t alpha : {0xFFu, 0x80u, 0x00u}) {
    auto colors = test::lightColors();
    colors.destructive = Color((alpha << 24) | 0xEF4444);
    auto description = test::makeVariant(colors, false)->destructiveAlertTheme()->descriptionStyle;
    EXPECT_EQ(description->color, Color(0xE6EF4444)) << alpha;
  }
}

} // namespace
} // namespace kest
