/*
 * Checks the functions that turn a component's own settings, its theme and the colour scheme into
 * the final values it is drawn with. No widget is built: a test calls a resolve function and
 * compares the fields of the look it returns. The parameterised tests run over a set of theme
 * variants, and several resolve against an empty theme as well, which shows the built-in
 * fallbacks. The last test stands apart and checks the geometry that decides whether a card's
 * content can reach its rounded corners.
 */
#include "kest/src/components/component_looks.h"
#include "tests/kest/src/theme/components/component_fixtures.h"
#include "tests/kest/support/colors.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kest {
namespace {

using namespace std::chrono_literals;


class ComponentLooksTest : public testing::TestWithParam<test::VariantCase> {
protected:
  // scheme refers into the object that variant holds, so variant has to be declared first: members
  // are initialised in that order, and variant keeps the scheme alive.
  test::Variant variant = GetParam().variant();
  const KestColorScheme &scheme = *variant->colorScheme;
};

TEST_P(ComponentLooksTest, BadgeColours) {
  const KestBadgeLook primary = resolveBadge({}, *variant->primaryBadgeTheme());
  EXPECT_EQ(primary.fillFor(false), scheme.primary());
  EXPECT_EQ(primary.textStyle.color, scheme.primaryForeground());
  EXPECT_EQ(primary.cursor, MouseCursor::defer);
  // The outline badge has no fill at all, hovered or not.
  const KestBadgeLook outline = resolveBadge({.variant = KestBadgeVariant::outline},
                                             *variant->outlineBadgeTheme());
  EXPECT_FALSE(outline.fillFor(false));
  EXPECT_FALSE(outline.fillFor(true));
  EXPECT_EQ(outline.shape.side.width, 1);
  const KestBadgeLook own = resolveBadge({.hoverBackgroundColor = kRed, .foregroundColor = kRed},
                                         *variant->secondaryBadgeTheme());
  // Setting only a hover colour leaves the resting fill to the theme; the two are resolved
  // separately.
  EXPECT_EQ(own.fillFor(false), scheme.secondary());
  EXPECT_EQ(own.fillFor(true), kRed);
  EXPECT_EQ(own.textStyle.color, kRed);
}

TEST_P(ComponentLooksTest, CardFallbacks) {
  const KestCardLook look = resolveCard({}, *variant->cardTheme(), scheme, *variant->textTheme);
  EXPECT_EQ(look.padding, EdgeInsets::all(16));
  EXPECT_EQ(look.background, scheme.card());
  EXPECT_EQ(look.titleGap, 4);
  EXPECT_EQ(look.columnGap, 16);
  EXPECT_EQ(look.titleStyle.color, scheme.cardForeground());
  // Without any border setting: one pixel in the scheme's border colour.
  const KestCardLook bare =
      resolveCard({}, *KestCardTheme::create({}), scheme, *variant->textTheme);
  EXPECT_EQ(bare.border->top->width, 1);
  EXPECT_EQ(bare.border->top->color, scheme.border());
  EXPECT_EQ(bare.background, scheme.card());
  EXPECT_EQ(bare.titleGap, 0);
  EXPECT_EQ(bare.columnGap, 0);
  EXPECT_EQ(bare.titleStyle.fontSize, variant->textTheme->h3().fontSize);
  EXPECT_EQ(bare.rowMainAxisAlignment, MainAxisAlignment::spaceBetween);
  // The shadows are set but empty, which is not the same as being left unset.
  EXPECT_TRUE(bare.shadows && bare.shadows->empty());
  // Only a title gap: the column gap follows it.
  EXPECT_EQ(resolveCard({}, *KestCardTheme::create({.headerGap = 5}), scheme, *variant->textTheme)
                .columnGap,
            5);
  const KestCardLook own =
      resolveCard({.padding = EdgeInsets::all(2), .backgroundColor = kRed,
                   .titleStyle = TextStyle{.color = kRed, .fontSize = 30}},
                  *variant->cardTheme(), scheme, *variant->textTheme);
  EXPECT_EQ(own.padding, EdgeInsets::all(2));
  EXPECT_EQ(own.background, kRed);
  EXPECT_EQ(own.titleStyle.fontSize, 30);
  // The title style is not taken over as a whole: the font size of 30 comes from the card's own
  // style, but the colour stays the scheme's, although that style asks for red.
  EXPECT_EQ(own.titleStyle.color, scheme.cardForeground());
}

TEST_P(ComponentLooksTest, AlertTheme) {
  const KestAlertLook primary =
      resolveAlert(*variant->primaryAlertTheme(), scheme, *variant->textTheme, variant->radius);
  // The theme's frame (width 1, padding 10/8, control radius) over the base.
  const KestBorder &border = *primary.decoration->border;
  EXPECT_EQ(border.top->width, 1);
  EXPECT_EQ(border.top->color, scheme.border());
  EXPECT_EQ(border.padding, EdgeInsets::fromLTRB(10, 8, 10, 8));
  EXPECT_EQ(primary.titleStyle.fontWeight, FontWeight::w500);
  EXPECT_EQ(primary.titleStyle.color, scheme.cardForeground());
  EXPECT_EQ(primary.iconSize, 16);
  EXPECT_EQ(primary.gap, 2);
  const KestAlertLook destructive = resolveAlert(*variant->destructiveAlertTheme(), scheme,
                                                 *variant->textTheme, variant->radius);
  EXPECT_EQ(destructive.iconColor, scheme.destructive());
  // The icon gets the full destructive colour and the description the same colour at 0.9.
  EXPECT_EQ(destructive.descriptionStyle.color, scheme.destructive().withOpacity(0.9));
  // Without an alert theme the base frame stands: scheme border, radius,
  // padding 16, and the p style in the foreground.
  const KestAlertLook bare =
      resolveAlert(*KestAlertTheme::create({}), scheme, *variant->textTheme, variant->radius);
  EXPECT_EQ(bare.decoration->border->padding, EdgeInsets::all(16));
  EXPECT_EQ(bare.decoration->border->radius, variant->radius);
  EXPECT_EQ(bare.titleStyle.color, scheme.foreground());
}

TEST_P(ComponentLooksTest, ProgressAndSpinner) {
  const KestProgressLook progress = resolveProgress({}, *variant->progressTheme(), scheme);
  EXPECT_EQ(progress.track, scheme.muted());
  EXPECT_EQ(progress.indicator, scheme.primary());
  EXPECT_EQ(progress.height, 4);
  EXPECT_EQ(progress.radius, BorderRadius::circular(16));
  // A height given by the caller wins over the theme's 4.
  EXPECT_EQ(resolveProgress(3.0, *variant->progressTheme(), scheme).height, 3);

  const KestSpinnerTheme &spinner = *kestSpinnerThemeDefault();
  const KestSpinnerLook plain = resolveSpinner({}, spinner, std::nullopt, scheme);
  EXPECT_EQ(plain.size, 16);
  EXPECT_EQ(plain.strokeWidth, 2);
  EXPECT_EQ(plain.duration, Duration(900ms));
  EXPECT_EQ(plain.color, scheme.primary());
  EXPECT_EQ(plain.trackColor, scheme.primary().withOpacity(0.2));
  // The third argument stands in for a colour the spinner was not given: it goes before the
  // scheme's primary and after the spinner's own colour, as the next case shows.
  EXPECT_EQ(resolveSpinner({}, spinner, kRed, scheme).color, kRed);
  const KestSpinnerLook clear = resolveSpinner({.size = 14, .color = kTransparent}, spinner, kRed,
                                               scheme);
  EXPECT_EQ(clear.size, 14);
  // The track is normally the spinner's colour at opacity 0.2, but for a transparent spinner it
  // has to stay at alpha 0, or a faint ring would show.
  EXPECT_EQ(clear.trackColor.alpha(), 0);
}

// Supplies the variants; without it the TEST_P cases above have no parameters to run with.
KEST_INSTANTIATE_VARIANT_CASES(ComponentLooksTest);

TEST(CardCornersTest, MaskOnlyWhenContentCanReachACorner) {
  const QSizeF size(200, 100);
  // A corner inset by p on both sides is clear of the curve when (14 - p) * sqrt 2 is at most 14.
  // For 4.2 that is 13.86, so it clears; for 4 it is 14.14, so it pokes out.
  const BorderRadius r = BorderRadius::circular(14); // r (1 - 1/sqrt 2) = 4.1
  const QRectF inside(16, 16, 168, 68);
  const struct {
    const char *name;
    EdgeInsets padding;
    std::vector<QRectF> children;
    bool reaches;
  } cases[] = {
      {"padding 16", EdgeInsets::all(16), {inside}, false},
      {"padding 4.2", EdgeInsets::all(4.2), {QRectF(4.2, 4.2, 191.6, 91.6)}, false},
      {"padding 4 is inside the curve", EdgeInsets::all(4), {QRectF(4, 4, 192, 92)}, true},
      {"padding 0, full bleed", EdgeInsets::zero(), {QRectF(0, 0, 200, 100)}, true},
      {"one corner", EdgeInsets::fromLTRB(16, 16, 16, 2), {inside}, true},
      {"child outside the padded box", EdgeInsets::all(16), {QRectF(8, 16, 20, 20)}, true},
  };
  // The answer errs towards masking: one thin side is enough though the child keeps 16 away, and
  // so is a child that leaves the padded box, even at y = 16, below the curve of radius 14.
  for (const auto &c : cases)
    EXPECT_EQ(cardContentReachesCorners(size, c.padding, r, c.children), c.reaches) << c.name;
  // With square corners there is nothing to cut off, so even a child over the whole card needs no
  // mask.
  EXPECT_FALSE(cardContentReachesCorners(size, EdgeInsets::zero(), BorderRadius::zero(),
                                         {QRectF(0, 0, 200, 100)}));
}

} // namespace
} // namespace kest
