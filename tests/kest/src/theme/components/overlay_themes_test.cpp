// Dialog, popover and tooltip themes.
#include "kest/src/theme/components/dialog.h"
#include "kest/src/theme/components/popover.h"
#include "kest/src/theme/components/tooltip.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

namespace kest {
namespace {

using namespace std::chrono_literals;

class OverlayThemesTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(OverlayThemesTest, DialogDefaults) {
  auto variant = GetParam().variant();
  auto primary = variant->primaryDialogTheme();
  auto alert = variant->alertDialogTheme();
  EXPECT_EQ(primary->closeIconData, IconData{0xE1B2});
  // The alert leaves these two fields unset, which is why the comparison of the whole records
  // below has to fill them in first.
  EXPECT_EQ(alert->closeIconData, std::nullopt);
  EXPECT_EQ(primary->actionsGap, 8);
  EXPECT_EQ(alert->actionsGap, std::nullopt);
  // Apart from the close button and the actions gap the two are one record.
  EXPECT_EQ(*primary, *alert->copyWith({.closeIconData = IconData{0xE1B2}, .actionsGap = 8}));
  EXPECT_EQ(primary->radius, BorderRadius::circular(14));
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  // The width is capped at 512 and the height is unbounded.
  EXPECT_EQ(primary->constraints, (BoxConstraints{0, 512, 0, kInfinity}));
  EXPECT_EQ(primary->border->top.color, variant->colorScheme->foreground().washed(0.1));
  EXPECT_EQ(primary->border->top.width, 1);
  EXPECT_EQ(primary->shadows, kestLargeShadows());
  EXPECT_EQ(effectsDuration(primary->animateIn), 300ms);
  EXPECT_EQ(primary->barrierColor, Color(0x1A000000));

  // Zero is a set value here: merge must take it over and not treat it as a missing blur.
  auto noBlur = primary->merge(KestDialogTheme::create({.barrierBlurSigma = 0}));
  EXPECT_EQ(*noBlur, *primary->copyWith({.barrierBlurSigma = 0}));
}

TEST_P(OverlayThemesTest, DialogLerpStepsAndPositions) {
  auto primary = GetParam().variant()->primaryDialogTheme();
  // Starts from the alert, which has no close icon, and adds a position and an empty shadow list,
  // so that each of these fields differs from the primary theme.
  auto second = GetParam().variant()->alertDialogTheme()->copyWith(
      {.closeIconPosition = KestPosition{.top = 4, .left = 4}, .shadows = makeShadows({})});
  // At 0.3 the icon and shadows still come from the first theme, as they switch at 0.5. The
  // position does not wait: the primary theme has none, so the second's is taken whole, with 4 and
  // 4 not scaled down.
  auto early = KestDialogTheme::lerp(primary, second, 0.3);
  EXPECT_EQ(early->closeIconData, primary->closeIconData);
  EXPECT_EQ(early->shadows, primary->shadows);
  EXPECT_EQ(early->closeIconPosition, second->closeIconPosition);
  auto half = KestDialogTheme::lerp(primary, second, 0.5);
  EXPECT_EQ(half->closeIconData, std::nullopt);
  EXPECT_EQ(half->shadows, second->shadows);
  // Toward a theme without a position: a position with nothing set.
  EXPECT_EQ(KestDialogTheme::lerp(second, primary, 0.1)->closeIconPosition, KestPosition{});
}

TEST_P(OverlayThemesTest, PopoverAndTooltipDefaults) {
  auto variant = GetParam().variant();
  auto popover = variant->popoverTheme();
  EXPECT_EQ(popover->decoration->border->radius, BorderRadius::circular(10));
  EXPECT_EQ(popover->decoration->shadows, kestMediumShadows());
  EXPECT_EQ(popover->anchor, KestAnchorAuto::below());
  EXPECT_EQ(effectsDuration(popover->effects), 150ms);
  // A difference of 1 ms in a single field must be enough to make two records unequal.
  EXPECT_FALSE(*popover == *popover->copyWith({.reverseDuration = 151ms}));

  auto tooltip = variant->tooltipTheme();
  EXPECT_EQ(tooltip->padding, EdgeInsets::symmetric(12, 6));
  EXPECT_EQ(tooltip->anchor, KestAnchorAuto::above());
  EXPECT_EQ(tooltip->hoverStrategies, KestHoverStrategies::tooltip());
  // The tooltip inverts the scheme: the foreground colour fills it and the background colour is
  // used for its text.
  EXPECT_EQ(tooltip->decoration->color, variant->colorScheme->foreground());
  EXPECT_EQ(tooltip->decoration->border->radius, BorderRadius::circular(8));
  EXPECT_EQ(tooltip->textStyle->color, variant->colorScheme->background());
  EXPECT_EQ(tooltip->textStyle->height, 4.0 / 3.0);
  EXPECT_EQ(tooltip->reverseDuration, 0us);

  // Only the wait is set, so merge has to leave the other fields as they were.
  auto studio = tooltip->merge(KestTooltipTheme::create({.waitDuration = 700ms}));
  EXPECT_EQ(*studio, *tooltip->copyWith({.waitDuration = 700ms}));

  // The default duration is 300 ms, so halfway to 100 ms is 200 ms. The anchor cannot be blended:
  // 0.49 still gives the one above, and 0.5 already the one below.
  auto quick = tooltip->copyWith({.anchor = KestAnchorAuto::below(), .duration = 100ms});
  EXPECT_EQ(KestTooltipTheme::lerp(tooltip, quick, 0.5)->duration, 200ms);
  EXPECT_EQ(KestTooltipTheme::lerp(tooltip, quick, 0.5)->anchor, KestAnchorAuto::below());
  EXPECT_EQ(KestTooltipTheme::lerp(tooltip, quick, 0.49)->anchor, KestAnchorAuto::above());
}

KEST_INSTANTIATE_VARIANT_CASES(OverlayThemesTest);

} // namespace
} // namespace kest
