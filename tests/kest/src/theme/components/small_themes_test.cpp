// Avatar, separator, progress, skeleton, spinner and empty-state themes.
#include "kest/src/theme/components/avatar.h"
#include "kest/src/theme/components/empty.h"
#include "kest/src/theme/components/progress.h"
#include "kest/src/theme/components/separator.h"
#include "kest/src/theme/components/skeleton.h"
#include "kest/src/theme/components/spinner.h"
#include "tests/kest/src/theme/components/component_fixtures.h"
#include "tests/kest/support/colors.h"

namespace kest {
namespace {

using namespace std::chrono_literals;


// The case parameter supplies the variant, so one set of expectations has to hold for whichever
// case is instantiated.
class SmallThemesTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(SmallThemesTest, DefaultsMergesAndLerps) {
  auto variant = GetParam().variant();
  const KestColorScheme &scheme = *variant->colorScheme;

  auto avatar = variant->avatarTheme();
  EXPECT_EQ(avatar->size, (Size{32, 32}));
  EXPECT_EQ(avatar->shape, ShapeBorder::circle());

  auto separator = variant->separatorTheme();
  EXPECT_EQ(separator->horizontalMargin, EdgeInsets::symmetric(16, 0));
  EXPECT_EQ(separator->verticalMargin, EdgeInsets::symmetric(0, 16));
  // A midpoint of 2 with 3 at the far end means the default thickness is 1: (1 + 3) / 2.
  auto thick = KestSeparatorTheme::lerp(separator, separator->copyWith({.thickness = 3}), 0.5);
  EXPECT_EQ(thick->thickness, 2);
  // The radius is unset at both ends and must stay unset, not turn into a zero radius.
  EXPECT_EQ(thick->radius, std::nullopt);

  auto progress = variant->progressTheme();
  auto recoloured =
      progress->merge(KestProgressTheme::create({.foregroundColor = kRed, .minHeight = 4}));
  // The merge also gave a minHeight of 4, yet the result equals a copy with only the colour
  // changed, so 4 must already be the default.
  EXPECT_EQ(*recoloured, *progress->copyWith({.foregroundColor = kRed}));
  EXPECT_EQ(progress->borderRadius, BorderRadius::circular(16));
  EXPECT_EQ(progress->innerBorderRadius, std::nullopt);

  auto skeleton = variant->skeletonTheme();
  EXPECT_EQ(skeleton->color2, scheme.muted().withOpacity(0.4));
  EXPECT_EQ(skeleton->radius, BorderRadius::circular(8));
  // The midpoint of 1000 ms fixes the default at 1500 ms, as (1500 + 500) / 2 = 1000. Fields that
  // are equal at both ends come through unchanged.
  auto quick = KestSkeletonTheme::lerp(skeleton, skeleton->copyWith({.duration = 500ms}), 0.5);
  EXPECT_EQ(quick->duration, 1000ms);
  EXPECT_EQ(quick->curve, curves::easeInOut);
  EXPECT_EQ(quick->animate, true);

  auto empty = variant->emptyTheme();
  EXPECT_EQ(empty->padding, EdgeInsets::symmetric(24, 48));
  EXPECT_EQ(empty->titleStyle->fontSize, 16);
  EXPECT_EQ(empty->descriptionStyle->fontWeight, FontWeight::w400);
  // One colour inside a nested style must be enough to make the whole themes unequal.
  EXPECT_FALSE(*empty == *empty->copyWith({.titleStyle = empty->titleStyle->copyWith({.color = kRed})}));
}

KEST_INSTANTIATE_VARIANT_CASES(SmallThemesTest);

// The spinner default is a constant that no variant takes part in, so a plain test without a case
// parameter is enough.
TEST(SmallThemesTest, SpinnerConstant) {
  const auto &spinner = kestSpinnerThemeDefault();
  EXPECT_EQ(spinner->size, 16);
  EXPECT_EQ(spinner->strokeWidth, 2);
  EXPECT_EQ(spinner->duration, 900ms);
  EXPECT_EQ(spinner->color, std::nullopt);
  EXPECT_EQ(spinner->trackColor, std::nullopt);
}

} // namespace
} // namespace kest
