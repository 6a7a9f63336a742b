// Two theme shapes written with the contract macros, as a component theme
// would be: the field list and nothing else.
#include "kest/src/utils/border.h"
#include "kest/src/utils/box_shadow.h"
#include "kest/src/utils/color.h"
#include "kest/src/utils/effects.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/hover_strategies.h"
#include "kest/src/utils/position.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kest {

// Each entry gives a field's type, its name and its kind. The kind selects how the field merges
// and interpolates, so two fields of the same type can behave differently.
#define TEST_SIZE_THEME_FIELDS(F)                                                              \
  F(double, height, number)                                                                    \
  F(EdgeInsets, padding, insets)                                                               \
  F(double, width, number)
// Both macros take the same list, so declaration and definition cannot drift apart. This theme has
// to come before the card theme, which nests it through its Ptr. The card's list covers many kinds
// side by side, including three doubles whose kinds, number, first and second, give different
// results between the same two values.
KEST_THEME(TestSizeTheme, TEST_SIZE_THEME_FIELDS)
KEST_THEME_DEFINE(TestSizeTheme, TEST_SIZE_THEME_FIELDS)

#define TEST_CARD_THEME_FIELDS(F)                                                              \
  F(EdgeInsets, padding, insets)                                                               \
  F(Color, backgroundColor, colour)                                                            \
  F(BorderRadius, radius, radii)                                                               \
  F(TestSizeTheme::Ptr, sizes, theme)                                                          \
  F(ShadowList, shadows, shadows)                                                              \
  F(MainAxisAlignment, rowMainAxisAlignment, step)                                             \
  F(TextStyle, titleStyle, textStyle)                                                          \
  F(double, headerGap, number)                                                                 \
  F(Duration, duration, duration)                                                              \
  F(KestPosition, closeIconPosition, position)                                                 \
  F(bool, expands, fixed)                                                                      \
  F(double, firstOnly, first)                                                                  \
  F(double, secondOnly, second)                                                                \
  F(KestBorderSide, divider, borderSide)
KEST_THEME(TestCardTheme, TEST_CARD_THEME_FIELDS)
KEST_THEME_DEFINE(TestCardTheme, TEST_CARD_THEME_FIELDS)

#define TEST_TOOLTIP_THEME_FIELDS(F)                                                           \
  F(Duration, waitDuration, duration)                                                          \
  F(EffectList, effects, step)                                                                 \
  F(KestAnchorAuto, anchor, step)                                                              \
  F(KestHoverStrategies, hoverStrategies, step)                                                \
  F(TextStyle, textStyle, textStyle)                                                           \
  F(double, maxWidth, number)
KEST_THEME(TestTooltipTheme, TEST_TOOLTIP_THEME_FIELDS)
KEST_THEME_DEFINE(TestTooltipTheme, TEST_TOOLTIP_THEME_FIELDS)

namespace {

using namespace std::chrono_literals;

// Leaves gaps on purpose: no width in the nested sizes, no colour in the title style, and no
// radius, duration or divider. Merging can then fill them, and unset fields can be seen to stay
// unset. The shadows are an empty list, which is not the same as an absent one.
TestCardTheme::Ptr sampleCard() {
  return TestCardTheme::create({
      .padding = EdgeInsets::all(16),
      .backgroundColor = Color(0xFFFFFFFF),
      .sizes = TestSizeTheme::create({.height = 32, .padding = EdgeInsets::symmetric(10, 0)}),
      .shadows = makeShadows({}),
      .rowMainAxisAlignment = MainAxisAlignment::spaceBetween,
      .titleStyle = TextStyle{.fontSize = 16, .fontWeight = FontWeight::w500},
      .headerGap = 4,
  });
}

// These compare pointers, not contents: when a merge has nothing to add, no new object is made.
TEST(ThemeContractTest, MergeWithAbsentOrSelfIsTheSameObject) {
  auto card = sampleCard();
  EXPECT_EQ(card->merge(nullptr), card);
  EXPECT_EQ(card->merge(card), card);
}

// The argument's set fields win and its unset fields leave the original alone. Nested themes and
// text styles go one level deeper and merge field by field.
TEST(ThemeContractTest, MergeReplacesPlainFieldsAndMergesMergeableOnes) {
  auto card = sampleCard();
  auto other = TestCardTheme::create({
      .sizes = TestSizeTheme::create({.width = 40}),
      .titleStyle = TextStyle{.color = kBlack},
      .headerGap = 8,
  });
  auto merged = card->merge(other);
  EXPECT_EQ(merged->headerGap, 8);
  EXPECT_EQ(merged->padding, EdgeInsets::all(16));
  // Shadow lists compare by pointer, so this also shows that the list is handed on, not rebuilt.
  EXPECT_EQ(merged->shadows, card->shadows);
  // Set on both sides: merged, not replaced.
  EXPECT_EQ(merged->sizes->height, 32);
  // The height of 32 comes from the card and the width of 40 from the other theme, so the nested
  // themes were combined.
  EXPECT_EQ(merged->sizes->width, 40);
  EXPECT_EQ(merged->titleStyle->fontSize, 16);
  EXPECT_EQ(merged->titleStyle->color, kBlack);
  // A value with a merge of its own, in a kind that does not merge, is
  // replaced whole.
  auto sided = TestCardTheme::create({.divider = KestBorderSide{.color = kBlack, .width = 1}});
  auto replaced = sided->merge(TestCardTheme::create({.divider = KestBorderSide{.width = 2}}));
  // The whole border side comes from the argument, so the first side's black is not carried over
  // as a set value.
  EXPECT_EQ(replaced->divider, (KestBorderSide{.width = 2}));
  // Equal to the original except for the fields the other set.
  EXPECT_EQ(*merged->copyWith({.sizes = card->sizes, .titleStyle = card->titleStyle,
                               .headerGap = 4}),
            *card);
}

// A missing theme is not faded in. The result is the present theme only when t sits exactly on its
// end, 1.0 or 0.0 here, and null everywhere else. This differs from a missing field inside two
// present themes, which follows the rule of its kind.
TEST(ThemeContractTest, LerpWithAnAbsentSide) {
  auto b = sampleCard();
  EXPECT_EQ(TestCardTheme::lerp(nullptr, b, 1.0), b);
  EXPECT_EQ(TestCardTheme::lerp(nullptr, b, 0.99), nullptr);
  EXPECT_EQ(TestCardTheme::lerp(b, nullptr, 0.0), b);
  EXPECT_EQ(TestCardTheme::lerp(b, nullptr, 0.01), nullptr);
  // The same object on both sides comes back as it is, with no copy built.
  EXPECT_EQ(TestCardTheme::lerp(b, b, 0.3), b);
}

TEST(ThemeContractTest, LerpByKind) {
  auto a = TestCardTheme::create({.rowMainAxisAlignment = MainAxisAlignment::start,
                                  .duration = Duration(0), .firstOnly = 1, .secondOnly = 1});
  auto b = TestCardTheme::create({.rowMainAxisAlignment = MainAxisAlignment::end,
                                  .headerGap = 10, .duration = Duration(1),
                                  .closeIconPosition = KestPosition{.top = 8},
                                  .firstOnly = 2, .secondOnly = 2});
  auto quarter = TestCardTheme::lerp(a, b, 0.25);
  // An absent number counts as zero: 0 + (10 − 0) × 0.25 = 2.5.
  EXPECT_EQ(quarter->headerGap, 2.5);
  // Absent on both sides stays absent and does not turn into zero insets.
  EXPECT_EQ(quarter->padding, std::nullopt);
  // A position set on one side only is taken whole, even at a quarter of the way, where a number
  // would be scaled.
  EXPECT_EQ(quarter->closeIconPosition, (KestPosition{.top = 8}));
  // These two kinds ignore t: one keeps the first theme's value, the other takes the second's.
  EXPECT_EQ(quarter->firstOnly, 1);
  EXPECT_EQ(quarter->secondOnly, 2);
  // Half of the smallest duration unit rounds up to a whole one.
  EXPECT_EQ(TestCardTheme::lerp(a, b, 0.5)->duration, Duration(1));

  struct StepCase {
    double t;
    MainAxisAlignment expected;
  };
  // A step field keeps the first value only while t is below 0.5. NaN fails that comparison and so
  // lands on the second value.
  for (auto c : {StepCase{0.5, MainAxisAlignment::end}, StepCase{0.49, MainAxisAlignment::start},
                 StepCase{NAN, MainAxisAlignment::end}})
    EXPECT_EQ(TestCardTheme::lerp(a, b, c.t)->rowMainAxisAlignment, c.expected) << c.t;
}

// When both cards have a nested theme, its fields are interpolated: 28 and 36 meet at 32, and a
// width missing on one side grows from zero, 36 × 0.5 = 18.
TEST(ThemeContractTest, NestedThemesInterpolateByTheirOwnLerp) {
  auto a = TestCardTheme::create({.sizes = TestSizeTheme::create({.height = 28})});
  auto b = TestCardTheme::create({.sizes = TestSizeTheme::create({.height = 36, .width = 36})});
  auto mid = TestCardTheme::lerp(a, b, 0.5);
  EXPECT_EQ(mid->sizes->height, 32);
  EXPECT_EQ(mid->sizes->width, 18);
}

// Two lists with equal contents still differ unless they are the same object. A theme that builds
// its list anew each time therefore never equals its predecessor, so share the list where equality
// matters.
TEST(ThemeContractTest, ListsCompareByIdentity) {
  auto shared = makeShadows({BoxShadow{kBlack, {0, 1}, 2, 0}});
  auto a = TestCardTheme::create({.shadows = shared});
  auto b = TestCardTheme::create({.shadows = shared});
  auto c = TestCardTheme::create({.shadows = makeShadows({BoxShadow{kBlack, {0, 1}, 2, 0}})});
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(*a == *c);
}

TEST(ThemeContractTest, EqualRecordsHashAlike) {
  auto a = sampleCard();
  // An empty copyWith still makes a new object, which gives two distinct pointers with equal
  // fields to compare.
  auto b = a->copyWith({});
  // This line compares the pointers, the next one the records behind them.
  EXPECT_NE(a, b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(*a == *a->copyWith({.headerGap = 5}));
  // NaN is never equal.
  auto nan = TestCardTheme::create({.headerGap = NAN});
  EXPECT_FALSE(*nan == *nan->copyWith({}));
  // The runtime class is part of the hash.
  EXPECT_NE(TestSizeTheme::create()->hash(), TestTooltipTheme::create()->hash());
}

TEST(ThemeContractTest, CopyWithReplacesOnlyGivenFields) {
  auto tooltip = TestTooltipTheme::create({
      .effects = makeEffects({Effect::fade(0, 1)}),
      .anchor = KestAnchorAuto::above(),
      .hoverStrategies = KestHoverStrategies::tooltip(),
      .maxWidth = 320,
  });
  // Starts from an unset field, so the copy has to add a value while keeping the four that were
  // set.
  auto copy = tooltip->copyWith({.waitDuration = Duration(700ms)});
  EXPECT_EQ(copy->waitDuration, Duration(700ms));
  // Effects are compared by pointer here, so the copy shares the list with its source.
  EXPECT_EQ(copy->effects, tooltip->effects);
  EXPECT_EQ(copy->maxWidth, 320);
  EXPECT_EQ(*copy->anchor, KestAnchorAuto::above());

  auto other = TestTooltipTheme::create({.anchor = KestAnchorAuto::below()});
  auto half = TestTooltipTheme::lerp(tooltip, other, 0.5);
  EXPECT_EQ(*half->anchor, KestAnchorAuto::below());
  // The step has reached the second theme, which has no effects, so the result has none either;
  // the first theme's list is not used as a fallback.
  EXPECT_EQ(half->effects, nullptr);
}

} // namespace
} // namespace kest
