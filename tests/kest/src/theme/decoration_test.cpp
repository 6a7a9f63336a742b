/*
 * Checks how decorations merge, copy, interpolate and compare, then the decoration and derived
 * values that the two default variants supply. The tests build variants from one helper that fills
 * in fixed inputs, so an expected number can be traced back to the base radius of 8. Many checks
 * compare pointers on purpose: they show when merge or lerp hands back an operand instead of
 * building a new object.
 */
#include "kest/src/theme/decoration.h"
#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"
#include "kest/src/theme/themes/default_theme_variant.h"
#include "tests/kest/src/theme/theme_fixtures.h"
#include "tests/kest/support/colors.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

// The defaults give the light palette and a radius of 8; a test overrides only what it is about. A
// new scheme and text theme are requested on each call, so equal variants have to be equal by
// value.
KestThemeVariantInputs inputs(KestColorScheme::Colors colors = test::lightColors(),
                              double radius = 8) {
  return {KestColorScheme::create(colors), BorderRadius::circular(radius), KestTextTheme::create(),
          KestStyleTokens::lumo(), KestSpacing{4}};
}


TEST(KestDecorationTest, ReplacingDecorationWinsWhole) {
  auto base = KestDefaultThemeVariant::create(inputs())->decorationTheme();
  // The false sets canMerge, which makes this decoration replace the base instead of being merged
  // into it.
  auto replacing = KestDecoration::create({.color = kRed}, false);
  EXPECT_EQ(base->merge(replacing), replacing);
  EXPECT_EQ(base->merge(nullptr), base);
  EXPECT_EQ(base->merge(base), base);
  // The flag is not carried over: a copy of a replacing decoration can merge again.
  EXPECT_TRUE(replacing->copyWith({})->canMerge);
}

TEST(KestDecorationTest, MergeKeepsTheFocusRingAndStyles) {
  auto variant = KestDefaultThemeVariant::create(inputs());
  auto base = variant->decorationTheme();
  auto focused = KestBorder::all({.color = kRed, .width = 1});
  // Only the focused border is given, so the ring and the label style must come from the base.
  auto merged = base->merge(KestDecoration::create({.focusedBorder = focused}));
  EXPECT_EQ(merged->focusedBorder, focused);
  EXPECT_EQ(*merged->secondaryFocusedBorder, *base->secondaryFocusedBorder);
  EXPECT_EQ(merged->labelStyle, base->labelStyle);

  // Both set the ring: merged side by side, this ring's offset stays.
  auto ring = KestBorder::all({.color = kRed, .width = 2});
  auto both = base->merge(KestDecoration::create({.secondaryFocusedBorder = ring}));
  EXPECT_EQ(both->secondaryFocusedBorder->top->color, kRed);
  // The ring's width of 2 replaces the default 3, while the offset of 3 comes from the base, since
  // the given ring sets none.
  EXPECT_EQ(both->secondaryFocusedBorder->top->width, 2);
  EXPECT_EQ(both->secondaryFocusedBorder->offset, 3);
}

TEST(KestDecorationTest, LerpAndIdentityOfShadowLists) {
  // The two lists hold the same shadow but are separate objects, which lets the checks below tell
  // identity from equal content.
  auto shadowsA = makeShadows({BoxShadow{kRed, {0, 1}, 2, 0}});
  auto shadowsB = makeShadows({BoxShadow{kRed, {0, 1}, 2, 0}});
  auto a = KestDecoration::create({.color = kBlack, .shadows = shadowsA});
  auto b = KestDecoration::create({.color = kWhite, .shadows = shadowsB});
  // An absent end is taken exactly at t = 1, giving null, and the present end is returned
  // unchanged at t = 0.
  EXPECT_EQ(KestDecoration::lerp(a, nullptr, 1), nullptr);
  EXPECT_EQ(KestDecoration::lerp(a, nullptr, 0), a);
  EXPECT_EQ(KestDecoration::lerp(a, b, 0.49)->shadows, shadowsA);
  EXPECT_EQ(KestDecoration::lerp(a, b, 0.5)->shadows, shadowsB);
  EXPECT_TRUE(KestDecoration::lerp(a, b, 0.5)->canMerge);
  // The shadows have equal content and still make the decorations unequal, because the list is
  // compared by identity.
  EXPECT_FALSE(*a == *a->copyWith({.shadows = shadowsB}));
  EXPECT_EQ(*a, *a->copyWith({.shadows = shadowsA}));
  EXPECT_EQ(a->hash(), a->copyWith({})->hash());
}

TEST(KestDecorationTest, DefaultDecorationOfTheVariants) {
  auto variant = KestDefaultThemeVariant::create(inputs());
  auto d = variant->decorationTheme();
  EXPECT_EQ(d->secondaryFocusedBorder->top->width, 3);
  EXPECT_EQ(d->secondaryFocusedBorder->offset, 3);
  // The control radius is 10 for a base radius of 8, and the ring's offset adds 3 to it.
  EXPECT_EQ(d->secondaryFocusedBorder->radius, BorderRadius::circular(13));
  EXPECT_EQ(d->secondaryFocusedBorder->top->color, variant->colorScheme->ring().withOpacity(0.5));
  EXPECT_FALSE(d->secondaryBorder->hasBorder());
  EXPECT_EQ(d->labelStyle->fontSize, 14);
  EXPECT_EQ(d->labelStyle->height, 1.375);
  EXPECT_EQ(d->labelStyle->color, variant->colorScheme->foreground());
  EXPECT_EQ(d->errorLabelStyle->fontWeight, FontWeight::w500);
  EXPECT_EQ(d->errorStyle, d->errorLabelStyle);
  EXPECT_EQ(d->descriptionStyle->color, std::nullopt);
  EXPECT_EQ(d->descriptionStyle->height, 20.0 / 14);
  EXPECT_EQ(d->labelPadding, EdgeInsets::fromLTRB(0, 0, 0, 8));
  EXPECT_EQ(d->errorPadding, EdgeInsets::fromLTRB(0, 8, 0, 0));
  EXPECT_EQ(d->border, nullptr);

  auto plain = KestDefaultThemeNoSecondaryBorderVariant::create(inputs())->decorationTheme();
  // This variant reserves room with a transparent border of 2, so gaining a visible one on focus
  // need not shift the content.
  EXPECT_EQ(plain->border->top->width, 2);
  EXPECT_EQ(plain->border->top->color, kTransparent);
  EXPECT_EQ(plain->focusedBorder->radius, BorderRadius::circular(8));
  EXPECT_EQ(*plain->secondaryFocusedBorder, *d->secondaryFocusedBorder);
  EXPECT_TRUE(d->toString().startsWith(QStringLiteral("KestDecoration(border: null, focusedBorder: ")));
  const QString shaped =
      KestDecoration::create(
          {.labelStyle = TextStyle{.fontWeight = FontWeight::w500}, .shape = BoxShape::circle})
          ->toString();
  EXPECT_TRUE(shaped.contains(QStringLiteral("labelStyle: TextStyle(size: null, weight: 500,")))
      << shaped.toStdString();
  EXPECT_TRUE(shaped.contains(QStringLiteral(", shape: BoxShape.circle,"))) << shaped.toStdString();
}

TEST(KestThemeVariantTest, SharedDerivedValues) {
  auto light = KestDefaultThemeVariant::create(inputs());
  auto dark = KestDefaultThemeVariant::create(inputs(test::darkColors()));
  // From the base radius of 8 the variant derives 10 for controls and 14 for cards.
  EXPECT_EQ(light->controlRadius(), BorderRadius::circular(10));
  EXPECT_EQ(light->cardRadius(), BorderRadius::circular(14));
  // In the light palette a field has no fill at all, while an unchecked control has an explicit
  // transparent one. The dark palette gives both the same washed input colour.
  EXPECT_EQ(light->fieldFillColor(), std::nullopt);
  EXPECT_EQ(light->uncheckedControlFill(), kTransparent);
  EXPECT_EQ(dark->fieldFillColor(), dark->colorScheme->input().washed(0.3));
  EXPECT_EQ(dark->uncheckedControlFill(), dark->colorScheme->input().washed(0.3));
  EXPECT_EQ(light->surfaceBorderColor(), light->colorScheme->foreground().washed(0.1));
  EXPECT_EQ(dark->cardBorderColor(), dark->colorScheme->foreground().washed(0.1));
  EXPECT_EQ(light->ringFor(BorderRadius::circular(8))->radius, BorderRadius::circular(11));
  auto squareCorner = BorderRadius::only({}, Radius::circular(8), Radius::circular(8),
                                         Radius::circular(8));
  // A square corner must stay square. Adding the offset of 3 to it as well would give the ring a
  // rounding that the control lacks.
  EXPECT_EQ(light->ringFor(squareCorner)->radius->topLeft, Radius{});
  EXPECT_EQ(light->ringFor(squareCorner)->radius->topRight, Radius::circular(11));
}

// The reserve makes up what the given border width lacks of 2: width 1 leaves 1, width 0 leaves 2.
// From 2 upwards nothing remains, and the result is unset instead of zero or negative.
TEST(KestThemeVariantTest, FocusReserve) {
  auto variant = KestDefaultThemeNoSecondaryBorderVariant::create(inputs());
  EXPECT_EQ(variant->focusReserve(1), EdgeInsets::all(1));
  EXPECT_EQ(variant->focusReserve(0), EdgeInsets::all(2));
  EXPECT_EQ(variant->focusReserve(2), std::nullopt);
  EXPECT_EQ(variant->focusReserve(3), std::nullopt);
}

TEST(KestThemeVariantTest, EqualityNeedsTheSameClass) {
  auto a = KestDefaultThemeVariant::create(inputs());
  auto b = KestDefaultThemeVariant::create(inputs());
  auto other = KestDefaultThemeNoSecondaryBorderVariant::create(inputs());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(*a == *other);
  // Tested in both directions, because a check made from one class alone could accept the other
  // and leave equality lopsided.
  EXPECT_FALSE(*other == *a);
  EXPECT_FALSE(*a == *KestDefaultThemeVariant::create(inputs(test::lightColors(), 6)));
}

} // namespace
} // namespace kest
