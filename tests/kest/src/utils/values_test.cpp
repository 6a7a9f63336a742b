/*
 * Pins down the arithmetic of the value types that styles and themes are built from: colours,
 * numbers, durations, geometry, text styles, shadows, curves, effects and number text.
 * Interpolation is the common thread, and much of it concerns a side that is absent, which is
 * handled differently by type: numbers and insets count it as zero, colours fade their alpha, and
 * text style fields such as the size switch at the half-way point. The tests share no state and
 * can run in any order.
 */
#include "kest/src/utils/box_shadow.h"
#include "kest/src/utils/color.h"
#include "kest/src/utils/curves.h"
#include "kest/src/utils/effects.h"
#include "kest/src/utils/extensions/text_style.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/number_format.h"
#include "kest/src/utils/text_style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kest {
namespace {

using namespace std::chrono_literals;

// washed scales the alpha already there, 0x80 × 0.5 = 0x40, while withOpacity ignores it, 255 ×
// 0.5 = 127.5, rounded up to 0x80. The colour channels stay as they are in both.
TEST(ColorTest, WashMultipliesAlphaAndOpacityReplacesIt) {
  Color c(0x80112233);
  EXPECT_EQ(c.washed(0.5), Color(0x40112233));
  EXPECT_EQ(c.withOpacity(0.5), Color(0x80112233));
  EXPECT_EQ(c.withOpacity(1.0), Color(0xFF112233));
  EXPECT_EQ(Color(0xFF1295F0).withOpacity(0.3), Color(0x4D1295F0));
}

TEST(ColorTest, LerpTable) {
  struct Case {
    std::optional<Color> a, b;
    double t;
    std::optional<Color> expected;
  };
  // Between two colours 127.5 is cut down to 0x7F. Against an absent side only the alpha is
  // scaled, keeping the hue, and there 127.5 rounds up to 0x80. Going out at 0.25 leaves 255 ×
  // 0.75 = 191, or 0xBF.
  const Case cases[] = {
      {Color(0xFF000000), Color(0xFFFFFFFF), 0.5, Color(0xFF7F7F7F)},
      {Color(0xFF000000), Color(0xFFFFFFFF), 0.0, Color(0xFF000000)},
      {Color(0xFF000000), Color(0xFFFFFFFF), 1.0, Color(0xFFFFFFFF)},
      {std::nullopt, Color(0xFF102030), 0.5, Color(0x80102030)},
      {Color(0xFF102030), std::nullopt, 0.25, Color(0xBF102030)},
      {std::nullopt, std::nullopt, 0.5, std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Color::lerp(c.a, c.b, c.t), c.expected) << c.t;
}

TEST(ColorTest, RelativeLuminance) {
  EXPECT_DOUBLE_EQ(kWhite.computeLuminance(), 1.0);
  EXPECT_DOUBLE_EQ(kBlack.computeLuminance(), 0.0);
  // The channels are linearised before weighting: green gives about 0.215, blue 0.063 and red
  // almost nothing.
  EXPECT_NEAR(Color(0xFF1295F0).computeLuminance(), 0.279, 0.001);
}

TEST(NumberLerpTest, ContractTable) {
  EXPECT_EQ(lerpDouble(std::nullopt, 10.0, 0.25), 2.5);
  EXPECT_EQ(lerpDouble(std::nullopt, std::nullopt, 0.25), std::nullopt);
  // NaN equals nothing, itself included, so the result has to be tested with isnan.
  EXPECT_TRUE(std::isnan(*lerpDouble(std::optional(NAN), std::optional(NAN), 0.5)));
  EXPECT_EQ(lerpDouble(4.0, std::nullopt, 0.5), 2.0);
  // Halves round away from zero, which is why the negative case below gives -1 and not 0.
  EXPECT_EQ(lerpDuration(Duration(0), Duration(1), 0.5), Duration(1));
  EXPECT_EQ(lerpDuration(Duration(0), Duration(-1), 0.5), Duration(-1));
  EXPECT_EQ(lerpDuration(300ms, 100ms, 0.5), Duration(200ms));
  EXPECT_EQ(lerpDuration(std::nullopt, std::nullopt, 0.5), std::nullopt);
  // A NaN t has no microsecond to round to; it takes the second value, as
  // step fields do, rather than an arbitrary count.
  EXPECT_EQ(lerpDuration(300ms, 100ms, NAN), Duration(100ms));
  EXPECT_EQ(lerpDuration(std::nullopt, 100ms, NAN), Duration(100ms));
}

TEST(GeometryTest, DirectionalValuesResolve) {
  // The order is start, top, end, bottom. Right to left swaps only the first and third values.
  auto insets = EdgeInsets::directional(1, 2, 3, 4);
  EXPECT_EQ(insets.resolve(TextDirection::ltr), EdgeInsets::fromLTRB(1, 2, 3, 4));
  EXPECT_EQ(insets.resolve(TextDirection::rtl), EdgeInsets::fromLTRB(3, 2, 1, 4));
  // Unresolved directional insets are unequal to physical ones even when the numbers agree, so
  // resolve before comparing.
  EXPECT_NE(insets, EdgeInsets::fromLTRB(1, 2, 3, 4));

  auto radii = BorderRadius::directional(Radius::circular(1), Radius::circular(2), {}, {});
  // The second radius belongs to the top end corner, which is the left one when text runs right to
  // left.
  EXPECT_EQ(radii.resolve(TextDirection::rtl).topLeft, Radius::circular(2));
  EXPECT_EQ(radii.resolve(TextDirection::ltr).topLeft, Radius::circular(1));

  EXPECT_EQ(alignment::centerStart.resolve(TextDirection::rtl), alignment::centerRight);
}

TEST(GeometryTest, LerpTable) {
  // An absent side counts as zero insets: 8 × 0.5 = 4 on the way in, 8 × 0.75 = 6 on the way out.
  EXPECT_EQ(EdgeInsets::lerp(std::nullopt, EdgeInsets::all(8), 0.5), EdgeInsets::all(4));
  EXPECT_EQ(EdgeInsets::lerp(EdgeInsets::all(8), std::nullopt, 0.25), EdgeInsets::all(6));
  EXPECT_EQ(EdgeInsets::lerp(EdgeInsets::all(0), EdgeInsets::symmetric(8, 4), 0.5),
            EdgeInsets::symmetric(4, 2));
  EXPECT_EQ(BorderRadius::lerp(BorderRadius::circular(8), BorderRadius::circular(16), 0.5),
            BorderRadius::circular(12));
  // Centre-start and centre-end meet at the centre.
  EXPECT_EQ(Alignment::lerp(alignment::centerStart, alignment::centerEnd, 0.5), alignment::center);
  EXPECT_EQ(Offset::lerp(Offset{0, 2}, Offset{0, 0}, 0.5), (Offset{0, 1}));
  // Two unbounded heights must stay unbounded. Plain interpolation would compute infinity minus
  // infinity, which is NaN. The finite widths go the usual way, 512 and 256 meeting at 384.
  auto c = BoxConstraints::lerp(BoxConstraints{0, 512, 0, kInfinity},
                                BoxConstraints{0, 256, 0, kInfinity}, 0.5);
  EXPECT_EQ(c->maxWidth, 384);
  EXPECT_TRUE(std::isinf(c->maxHeight));
}

TEST(GeometryTest, RadiusScalingAndGrowth) {
  auto r = BorderRadius::only(Radius::circular(0), Radius::circular(8), Radius::circular(8),
                              Radius::elliptical(8, 4));
  // Growing adds to rounded corners only, 8 + 3 = 11; a square corner stays square.
  auto grown = r.grownNonZero(3);
  EXPECT_EQ(grown.topLeft, Radius::circular(0));
  EXPECT_EQ(grown.topRight, Radius::circular(11));
  EXPECT_EQ((r * 1.25).bottomRight, Radius::elliptical(10, 5));
  // 8 − 10 would be negative, so the radius stops at zero.
  EXPECT_EQ(BorderRadius::circular(8).grownClamped(-10).topLeft, Radius::circular(0));
}

TEST(TextStyleTest, MergeLetsOthersSetPropertiesWin) {
  TextStyle base{.color = kBlack, .fontSize = 16, .fontWeight = FontWeight::w400, .height = 1.75};
  TextStyle overlay{.color = kWhite};
  auto merged = base.merge(overlay);
  EXPECT_EQ(merged.color, kWhite);
  EXPECT_EQ(merged.fontSize, 16);
  EXPECT_EQ(merged.height, 1.75);

  TextStyle replacing{.inherit = false, .fontSize = 10};
  // A style that does not inherit replaces the base whole, so colour, weight and height are gone
  // from the result.
  EXPECT_EQ(base.merge(replacing), replacing);
}

TEST(TextStyleTest, LerpTable) {
  TextStyle a{.color = kBlack, .fontSize = 10, .fontWeight = FontWeight::w400,
              .fontFamily = QStringLiteral("A")};
  TextStyle b{.color = kWhite, .fontSize = 20, .fontWeight = FontWeight::w800,
              .fontFamily = QStringLiteral("B")};
  // Size and weight have values in between, 15 and w600. A family has none, so it switches, and at
  // exactly 0.5 the second one is already in use.
  auto mid = TextStyle::lerp(a, b, 0.5);
  EXPECT_EQ(mid->fontSize, 15);
  EXPECT_EQ(mid->fontWeight, FontWeight::w600);
  EXPECT_EQ(mid->fontFamily, QStringLiteral("B"));
  EXPECT_EQ(TextStyle::lerp(a, b, 0.49)->fontFamily, QStringLiteral("A"));
  // One side missing: the size appears at the half-way point, colours fade.
  auto fromNothing = TextStyle::lerp(std::nullopt, b, 0.25);
  EXPECT_EQ(fromNothing->fontSize, std::nullopt);
  // The alpha is 255 × 0.25 = 63.75, rounded to 0x40, while the size is still absent at the same
  // t.
  EXPECT_EQ(fromNothing->color, Color(0x40FFFFFF));
  EXPECT_EQ(TextStyle::lerp(std::nullopt, b, 0.5)->fontSize, 20);
  EXPECT_EQ(TextStyle::lerp(std::nullopt, std::nullopt, 0.5), std::nullopt);
  // A side without a size lends the other's.
  TextStyle sizeless{.color = kBlack};
  // Here the style is present and merely has no size, so the other's 20 applies at once, neither
  // scaled nor held back until 0.5.
  EXPECT_EQ(TextStyle::lerp(sizeless, b, 0.25)->fontSize, 20);
}

TEST(TextStyleTest, OneSidedLerpSwitchesLikeAStep) {
  // Fading in, the present style's size is there from t = 0.5 on (and for a
  // NaN t); fading out, it is there only before t = 0.5.
  TextStyle present{.fontSize = 14, .fontStyle = FontStyle::italic,
                    .fontFamily = QStringLiteral("A")};
  struct Case {
    double t;
    bool fadingIn;
    bool kept;
  };
  // NaN is not below 0.5, so it always picks the second side: the style itself when fading in,
  // nothing when fading out.
  for (auto c : {Case{0.49, true, false}, Case{0.5, true, true}, Case{NAN, true, true},
                 Case{0.49, false, true}, Case{0.5, false, false}, Case{NAN, false, false}}) {
    auto r = c.fadingIn ? TextStyle::lerp(std::nullopt, present, c.t)
                        : TextStyle::lerp(present, std::nullopt, c.t);
    std::optional<double> size = c.kept ? std::optional(14.0) : std::nullopt;
    EXPECT_EQ(r->fontSize, size) << c.t << (c.fadingIn ? " in" : " out");
    EXPECT_EQ(r->fontStyle.has_value(), c.kept) << c.t;
    EXPECT_EQ(r->fontFamily.has_value(), c.kept) << c.t;
  }
}

TEST(TextStyleTest, FallbackKeepsOwnValues) {
  TextStyle withColour{.color = kBlack, .fontSize = 12};
  TextStyle withoutColour{.fontSize = 12};
  EXPECT_EQ(fallback(withColour, {.color = kWhite}).color, kBlack);
  EXPECT_EQ(fallback(withoutColour, {.color = kWhite}).color, kWhite);
  // The result inherits even though the style passed in says it does not.
  EXPECT_TRUE(fallback(TextStyle{.inherit = false}, {}).inherit);
}

TEST(ShadowTest, ListLerpFadesTheLongerTail) {
  auto a = makeShadows({BoxShadow{kBlack, {0, 4}, 6, -1}});
  auto b = makeShadows({BoxShadow{kBlack, {0, 8}, 10, -1}, BoxShadow{kBlack, {0, 2}, 4, 2}});
  // Shadows pair up by index. The first pair meets half-way, offset 6 and blur 8; the second has
  // no partner and is scaled towards nothing, blur 4 to 2 and spread 2 to 1.
  auto mid = lerpShadowLists(a, b, 0.5);
  ASSERT_EQ(mid->size(), 2u);
  EXPECT_EQ((*mid)[0].offset, (Offset{0, 6}));
  EXPECT_EQ((*mid)[0].blurRadius, 8);
  EXPECT_EQ((*mid)[1].blurRadius, 2);
  EXPECT_EQ((*mid)[1].spreadRadius, 1);
  EXPECT_EQ(lerpShadowLists(nullptr, nullptr, 0.5), nullptr);
  // shadowsEqual looks at the contents, so two separately built lists can match here.
  EXPECT_TRUE(shadowsEqual(makeShadows({BoxShadow{}}), makeShadows({BoxShadow{}})));
  BoxShadow blurred{kBlack, {}, 10, 0};
  EXPECT_NEAR(blurred.blurSigma(), 6.2735, 1e-9);
}

TEST(CurveTest, KnownPoints) {
  EXPECT_EQ(curves::linear.transform(0.3), 0.3);
  EXPECT_NEAR(curves::easeInOut.transform(0.5), 0.5, 1e-6);
  // The end point must be exact, with no tolerance, so that an animation finishes on its target
  // value.
  EXPECT_EQ(curves::easeOutCubic.transform(1.0), 1.0);
  EXPECT_GT(curves::easeOutCubic.transform(0.5), 0.8);
  // The control points mirror each other about the centre, so the curve passes through 0.5 at half
  // time after a slow start.
  auto curve = Curve::cubic(0.87, 0, 0.13, 1);
  EXPECT_LT(curve.transform(0.2), 0.05);
  EXPECT_NEAR(curve.transform(0.5), 0.5, 1e-6);
}

TEST(EffectTest, DefaultDurationIs300ms) {
  // Two effects without a duration of their own still last 300ms together, not 600ms, so their
  // times are not added up.
  auto effects = makeEffects({Effect::fade(0, 1), Effect::scale(0.95, 1)});
  EXPECT_EQ(effectsDuration(effects), Duration(300ms));
  auto timed = makeEffects({Effect::fade(0, 1).withDuration(150ms)});
  EXPECT_EQ(effectsDuration(timed), Duration(150ms));
}

TEST(NumberFormatTest, TextForms) {
  // Whole numbers keep a decimal, and an absent number prints as the word null, not as empty text.
  EXPECT_EQ(formatNumber(8.0), QStringLiteral("8.0"));
  EXPECT_EQ(formatNumber(0.5), QStringLiteral("0.5"));
  EXPECT_EQ(formatNumber(13.8), QStringLiteral("13.8"));
  EXPECT_EQ(formatNumber(std::optional<double>()), QStringLiteral("null"));
}

} // namespace
} // namespace kest
