// Card- and alert-shaped themes written with the contract macros over the
// kit's real borders and decorations.
#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"
#include "tests/kest/support/colors.h"

#include <gtest/gtest.h>

namespace kest {

// One list feeds both KEST_THEME and KEST_THEME_DEFINE below, so a field added here reaches both.
// Every line but the last needs its trailing backslash, or the list ends early.
#define TEST_CARD_FIELDS(F)                                                                    \
  F(EdgeInsets, padding, insets)                                                               \
  F(Color, backgroundColor, colour)                                                            \
  F(BorderRadius, radius, radii)                                                               \
  F(KestBorder::Ptr, border, border)                                                           \
  F(ShadowList, shadows, shadows)                                                              \
  F(double, gap, number)
KEST_THEME(TestKestCardTheme, TEST_CARD_FIELDS)
KEST_THEME_DEFINE(TestKestCardTheme, TEST_CARD_FIELDS)

#define TEST_ALERT_FIELDS(F)                                                                   \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(EdgeInsets, iconPadding, insets)                                                           \
  F(Color, iconColor, colour)                                                                  \
  F(TextStyle, titleStyle, textStyle)                                                          \
  F(double, iconSize, number)
KEST_THEME(TestKestAlertTheme, TEST_ALERT_FIELDS)
KEST_THEME_DEFINE(TestKestAlertTheme, TEST_ALERT_FIELDS)

namespace {


TEST(ThemeRecordsTest, BorderSetOnBothSidesMergesSideBySide) {
  auto card = TestKestCardTheme::create(
      {.border = KestBorder::all({.color = kBlack, .width = 1}), .gap = 16});
  // The second border sets a colour and no width, so the merge has to go inside the border:
  // replacing it whole would lose the width of 1. The gap is unset on the second card and stays
  // 16.
  auto merged = card->merge(TestKestCardTheme::create({.border = KestBorder::all({.color = kRed})}));
  EXPECT_EQ(merged->border->top->width, 1);
  EXPECT_EQ(merged->border->top->color, kRed);
  EXPECT_EQ(merged->gap, 16);
}

TEST(ThemeRecordsTest, DecorationSetOnBothSidesMerges) {
  auto alert = TestKestAlertTheme::create({
      .decoration = KestDecoration::create(
          {.border = KestBorder::all({.padding = EdgeInsets::symmetric(10, 8), .width = 1}),
           .color = kBlack}),
      .iconPadding = EdgeInsets::directional(0, 2, 8, 0),
      .iconSize = 16,
  });
  // The second decoration holds a colour alone, so the first one's border has to survive beside
  // the new red.
  auto merged = alert->merge(TestKestAlertTheme::create(
      {.decoration = KestDecoration::create({.color = kRed})}));
  EXPECT_EQ(merged->decoration->color, kRed);
  // Compares pointers: a border set on one side is carried over as the same object.
  EXPECT_EQ(merged->decoration->border, alert->decoration->border);
  EXPECT_EQ(merged->iconPadding, EdgeInsets::directional(0, 2, 8, 0));

  // Both ends share one border, so halfway the colour is mixed and the border must still have the
  // same value. The border check dereferences because interpolation may build a new object.
  auto half = TestKestAlertTheme::lerp(alert, merged, 0.5);
  EXPECT_EQ(half->decoration->color, Color::lerp(kBlack, kRed, 0.5));
  EXPECT_EQ(*half->decoration->border, *alert->decoration->border);
}

// In a theme record a shadow list is compared by identity, not by contents. Two makeShadows calls
// with the same shadow therefore give unequal cards, while sharing one list gives equal cards with
// equal hashes.
TEST(ThemeRecordsTest, DistinctEqualShadowListsAreUnequal) {
  auto a = TestKestCardTheme::create({.shadows = makeShadows({BoxShadow{}})});
  auto b = TestKestCardTheme::create({.shadows = makeShadows({BoxShadow{}})});
  EXPECT_FALSE(*a == *b);
  auto c = TestKestCardTheme::create({.shadows = a->shadows});
  EXPECT_EQ(*a, *c);
  EXPECT_EQ(a->hash(), c->hash());
  // Lists are not blended shadow by shadow here; at 0.5 the result already holds the second card's
  // list itself.
  EXPECT_EQ(TestKestCardTheme::lerp(a, b, 0.5)->shadows, b->shadows);
}

} // namespace
} // namespace kest
