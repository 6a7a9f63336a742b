/*
 * Checks the default text theme, how two themes merge, interpolate and compare, and how a text
 * role turns a font size into a line height. Theme cases start from create() and derive variants
 * through copyWith, which returns a new theme and leaves its source usable for later comparisons.
 * Role cases apply a role to an empty or partly filled style and look at the style that comes
 * back.
 */
#include "kest/src/theme/text_role.h"
#include "kest/src/theme/text_theme/theme.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

TEST(KestTextThemeTest, DefaultsHoldTheFamilyAndSizes) {
  auto theme = KestTextTheme::create();
  EXPECT_EQ(theme->family(), QStringLiteral("packages/kest/Inter"));
  EXPECT_EQ(theme->p().fontSize, 16);
  EXPECT_EQ(theme->p().height, 1.75);
  EXPECT_EQ(theme->h1().height, 40.0 / 36.0);
  EXPECT_EQ(theme->blockquote().fontStyle, FontStyle::italic);
  EXPECT_EQ(theme->small().fontWeight, FontWeight::w500);
  EXPECT_EQ(theme->muted().fontFamily, QStringLiteral("packages/kest/Inter"));
  EXPECT_EQ(theme->muted().leadingDistribution, TextLeadingDistribution::even);
  EXPECT_EQ(theme->muted().color, std::nullopt);
  EXPECT_TRUE(theme->h1Large().inherit);
  // The family given to create() reaches the single styles too, not just family().
  EXPECT_EQ(KestTextTheme::create(QStringLiteral("packages/kest/GeistMono"))->p().fontFamily,
            QStringLiteral("packages/kest/GeistMono"));
}

TEST(KestTextThemeTest, MergeStyleByStyle) {
  auto base = KestTextTheme::create()->copyWith(
      {.custom = KestCustomTextStyles{{"code", TextStyle{.fontSize = 12}},
                                      {"note", TextStyle{.fontSize = 10}}}});
  auto other = KestTextTheme::create()->copyWith(
      {.custom = KestCustomTextStyles{{"extra", TextStyle{.fontSize = 9}},
                                      {"code", TextStyle{.fontSize = 13}}},
       .p = TextStyle{.color = kBlack}});
  // Custom styles merge by name and keep the base's order: "code" stays first but takes size 13,
  // "note" follows, and the new "extra" goes last although the other theme lists it first.
  auto merged = base->merge(other);
  EXPECT_EQ(merged->p().color, kBlack);
  // Other's p sets only a colour, so size, weight and height are the default's.
  auto justColour = base->merge(KestTextTheme::create()->copyWith({.p = TextStyle{.color = kBlack}}));
  EXPECT_EQ(justColour->p().fontSize, 16);
  EXPECT_EQ(justColour->p().fontWeight, FontWeight::w400);
  EXPECT_EQ(justColour->p().height, 1.75);
  // Stops the test here on a wrong size, since the indexing below would run past the end.
  ASSERT_EQ(merged->custom().size(), 3u);
  EXPECT_EQ(merged->custom()[0].first, QStringLiteral("code"));
  EXPECT_EQ(merged->custom()[0].second.fontSize, 13);
  EXPECT_EQ(merged->custom()[2].first, QStringLiteral("extra"));
}

TEST(KestTextThemeTest, LerpAndEquality) {
  auto a = KestTextTheme::create(QStringLiteral("A"));
  auto b = KestTextTheme::create(QStringLiteral("B"));
  // A family name cannot be blended, so it switches at the midpoint: 0.5 already gives B, 0.49
  // still gives A.
  EXPECT_EQ(KestTextTheme::lerp(a, b, 0.5)->family(), QStringLiteral("B"));
  EXPECT_EQ(KestTextTheme::lerp(a, b, 0.49)->family(), QStringLiteral("A"));
  // Compares the pointers, not the contents: with the same theme at both ends, that very object
  // comes back.
  EXPECT_EQ(KestTextTheme::lerp(a, a, 0.3), a);
  // The same two custom styles in opposite order must count as equal, so the hash may not depend
  // on their order either.
  auto x = a->copyWith({.custom = KestCustomTextStyles{{"a", {}}, {"b", TextStyle{.fontSize = 1}}}});
  auto y = a->copyWith({.custom = KestCustomTextStyles{{"b", TextStyle{.fontSize = 1}}, {"a", {}}}});
  EXPECT_EQ(*x, *y);
  EXPECT_EQ(x->hash(), y->hash());
  EXPECT_FALSE(*a == *b);
}

TEST(KestTextRoleTest, LineHeightsBySize) {
  struct Case {
    double size;
    double height;
  };
  // A size between two steps takes the height of the step above: 13 gets 14's 20/14 and 17 gets
  // 18's 28/18. NAN gets the same 1.5 as the largest size.
  for (auto c : {Case{13, 20.0 / 14}, Case{12, 4.0 / 3}, Case{14, 20.0 / 14}, Case{16, 1.5},
                 Case{17, 28.0 / 18}, Case{18, 28.0 / 18}, Case{24, 1.5}, Case{NAN, 1.5}})
    EXPECT_EQ(KestTextRole{c.size}.apply({}).height, c.height) << c.size;
  // A height set on the role wins over the one its size would give, here 1.375 instead of 1.5.
  EXPECT_EQ((KestTextRole{16, FontWeight::w500, 1.375}).apply({}).height, 1.375);
}

TEST(KestTextRoleTest, KeepsWeightAndLetterSpacingWhenItHasNone) {
  TextStyle bold{.fontWeight = FontWeight::w700, .letterSpacing = -0.5};
  // The role brings its size but has no weight or spacing, so those two come through from the
  // style it is applied to.
  auto applied = KestTextRole{14}.apply(bold);
  EXPECT_EQ(applied.fontWeight, FontWeight::w700);
  EXPECT_EQ(applied.letterSpacing, -0.5);
  EXPECT_EQ(applied.fontSize, 14);
  EXPECT_EQ((KestTextRole{14, FontWeight::w500}).toString(),
            QStringLiteral("KestTextRole(14.0, FontWeight.w500)"));
}

} // namespace
} // namespace kest
