#include "kest/src/theme/breakpoints.h"
#include "kest/src/theme/radii.h"
#include "kest/src/theme/spacing.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/theme_fixtures.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

TEST(KestRadiiTest, ScaleFromBase8) {
  KestRadii radii{BorderRadius::circular(8)};
  EXPECT_EQ(radii.sm(), BorderRadius::circular(6));
  EXPECT_EQ(radii.lg(), BorderRadius::circular(10));
  EXPECT_EQ(radii.xl(), BorderRadius::circular(14));
  EXPECT_EQ(radii.xl2(), BorderRadius::circular(16));
  EXPECT_EQ(KestRadii{BorderRadius::all(Radius::elliptical(8, 4))}.lg(),
            BorderRadius::all(Radius::elliptical(10, 5)));
}

TEST(KestSpacingTest, UnitsOfTheStep) {
  KestSpacing spacing{4};
  EXPECT_EQ(spacing.all(0.25), EdgeInsets::all(1));
  EXPECT_EQ(spacing.all(0.5), EdgeInsets::all(2));
  EXPECT_EQ(spacing.only({.top = 2}), EdgeInsets::fromLTRB(0, 8, 0, 0));
  EXPECT_EQ(spacing.symmetric({.horizontal = 2, .vertical = 0.5}), EdgeInsets::symmetric(8, 2));
  EXPECT_EQ(spacing.directional({.end = 3}), EdgeInsets::directional(0, 0, 12, 0));
  EXPECT_EQ(spacing.toString(), QStringLiteral("KestSpacing(step: 4.0)"));
}

TEST(KestBreakpointsTest, WidthsBelongToTheLargestReached) {
  KestBreakpoints breakpoints;
  using S = KestBreakpoint::Size;
  struct Case {
    double width;
    S size;
  };
  for (auto c : {Case{639, S::tn}, Case{640, S::sm}, Case{700, S::sm}, Case{0, S::tn},
                 Case{1024, S::lg}, Case{2000, S::xxl}})
    EXPECT_EQ(breakpoints.of(c.width).size, c.size) << c.width;
  auto defaults = KestBreakpoints::create();
  EXPECT_EQ(*KestBreakpoints::lerp(defaults, KestBreakpoints::create(), 0.3), *defaults);
  auto half = KestBreakpoints::lerp(defaults, KestBreakpoints::create({.sm = 700}), 0.5);
  EXPECT_EQ(half->sm.minWidth, 670);
  EXPECT_TRUE(breakpoints.md.isAtLeast(breakpoints.sm));
}

TEST(KestStyleTokensTest, LumoAndEquality) {
  const auto &lumo = KestStyleTokens::lumo();
  EXPECT_EQ(lumo->toString(), QStringLiteral("KestStyleTokens(lumo)"));
  EXPECT_EQ(lumo->controlRadius, KestRadiusToken::lg);
  EXPECT_EQ(lumo->switchTrackHeight, 18.4);
  EXPECT_EQ(lumo->token14, std::nullopt);
  EXPECT_EQ(lumo->selectedTabShadows, kestSmallShadows());
  // Separate but equal shadow lists still make equal token sets.
  KestStyleTokens copy = *lumo;
  copy.token29 = makeShadows(std::vector<BoxShadow>(*kestMediumShadows()));
  EXPECT_EQ(copy, *lumo);
  EXPECT_EQ(copy.hash(), lumo->hash());
  copy.buttonGap = 7;
  EXPECT_FALSE(copy == *lumo);
}

TEST(KestSurfaceFillTest, ColoursOfTheScheme) {
  auto scheme = KestColorScheme::create(test::lightColors());
  EXPECT_EQ(surfaceFillColor(KestSurfaceFill::none, *scheme), std::nullopt);
  EXPECT_EQ(surfaceFillColor(KestSurfaceFill::background, *scheme), scheme->background());
  EXPECT_EQ(surfaceFillColor(KestSurfaceFill::muted50, *scheme), scheme->muted().washed(0.5));
  EXPECT_EQ(surfaceFillColor(KestSurfaceFill::input90, *scheme), scheme->input().washed(0.9));
  EXPECT_EQ(toString(KestSurfaceFill::input30), QStringLiteral("KestSurfaceFill.input30"));
  EXPECT_EQ(toString(KestRadiusToken::md), QStringLiteral("KestRadiusToken.md"));
}

} // namespace
} // namespace kest
