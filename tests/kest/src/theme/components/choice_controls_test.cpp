// Checkbox, radio, switch and slider themes.
#include "kest/src/theme/components/checkbox.h"
#include "kest/src/theme/components/radio.h"
#include "kest/src/theme/components/slider.h"
#include "kest/src/theme/components/switch.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

namespace kest {
namespace {

using namespace std::chrono_literals;

// Holds no state; GetParam() tells a test which scheme and which variant to build.
class ChoiceControlsTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(ChoiceControlsTest, UncheckedFillsFollowTheScheme) {
  auto variant = GetParam().variant();
  const KestColorScheme &scheme = *variant->colorScheme;
  // A dark scheme fills an unchecked box or radio with the input colour washed by 0.3, a light one
  // leaves it transparent. The switch track has its own rule: washed by 0.8 when dark, the plain
  // input colour when light.
  const Color unchecked = GetParam().dark ? scheme.input().washed(0.3) : kTransparent;
  EXPECT_EQ(variant->checkboxTheme()->uncheckedColor, unchecked);
  EXPECT_EQ(variant->radioTheme()->decoration->color, unchecked);
  EXPECT_EQ(variant->switchTheme()->uncheckedTrackColor,
            GetParam().dark ? scheme.input().washed(0.8) : scheme.input());
}

TEST_P(ChoiceControlsTest, CheckboxDefaults) {
  auto variant = GetParam().variant();
  auto checkbox = variant->checkboxTheme();
  const bool nsb = GetParam().noSecondaryBorder;
  // The border colour is expected to differ between the two states; the loop's checks on radius,
  // shadows, padding and focused border are the same for both.
  const struct {
    const char *name;
    KestDecoration::Ptr decoration;
    Color color;
  } cases[] = {{"unchecked", checkbox->decoration, variant->colorScheme->input()},
               {"checked", checkbox->checkedDecoration, variant->colorScheme->primary()}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decoration->border->top->color, c.color);
    EXPECT_EQ(c.decoration->border->radius, BorderRadius::circular(4));
    EXPECT_EQ(c.decoration->shadows, kestNoShadows());
    // The optional gives both branches one type, and nullopt asks for a padding that is unset,
    // which is not the same as a zero padding.
    EXPECT_EQ(c.decoration->border->padding,
              nsb ? std::optional(EdgeInsets::all(1)) : std::nullopt);
    // Both sides are dereferenced so that the border values are compared and not the pointers.
    if (nsb)
      EXPECT_EQ(*c.decoration->focusedBorder, *KestBorder::all({.width = 2}));
    else
      EXPECT_EQ(c.decoration->focusedBorder, nullptr);
  }
  EXPECT_EQ(checkbox->labelPadding, EdgeInsets::directional(8, 0, 0, 0));
  // Changing the duration alone must make the records unequal, which shows that equality takes it
  // into account.
  EXPECT_FALSE(*checkbox == *checkbox->copyWith({.duration = 101ms}));
}

TEST_P(ChoiceControlsTest, RadioDefaults) {
  auto variant = GetParam().variant();
  auto radio = variant->radioTheme();
  for (const auto &decoration : {radio->decoration, radio->checkedDecoration}) {
    EXPECT_EQ(decoration->shape, BoxShape::circle);
    EXPECT_EQ(decoration->secondaryFocusedBorder->radius, BorderRadius::circular(9999));
    EXPECT_EQ(decoration->secondaryFocusedBorder->offset, 3);
    EXPECT_EQ(decoration->secondaryFocusedBorder->top->color,
              variant->colorScheme->ring().withOpacity(0.5));
    // The focus ring checked above is the same in both variants; the focused border of its own
    // appears only without secondary borders.
    if (GetParam().noSecondaryBorder) {
      EXPECT_EQ(decoration->focusedBorder->radius, BorderRadius::circular(12));
      EXPECT_EQ(decoration->border->padding, EdgeInsets::all(1));
    } else {
      EXPECT_EQ(decoration->focusedBorder, nullptr);
    }
  }
  EXPECT_EQ(radio->checkedDecoration->color, variant->colorScheme->primary());
  EXPECT_EQ(radio->axis, Axis::vertical);
  EXPECT_EQ(radio->runSpacing, std::nullopt);
  // A theme that sets one field must change just that field, so merge has to agree with copyWith
  // given the same field.
  auto horizontal = radio->merge(KestRadioTheme::create({.axis = Axis::horizontal}));
  EXPECT_EQ(*horizontal, *radio->copyWith({.axis = Axis::horizontal}));
}

TEST_P(ChoiceControlsTest, SwitchNumbersInDouble) {
  auto theme = GetParam().variant()->switchTheme();
  // EXPECT_EQ compares doubles exactly, so the literal keeps the rounding error of the arithmetic:
  // 1.2 in place of this value would fail.
  EXPECT_EQ(theme->margin, 1.1999999999999993);
  EXPECT_EQ(theme->height, 18.4);
  // The ring comes from the default variant in both.
  EXPECT_EQ(theme->decoration->secondaryFocusedBorder->radius,
            BorderRadius::circular(16.799999999999997));
  // Unset, not transparent: the switch theme names no ring colour of its own.
  EXPECT_EQ(theme->decoration->secondaryFocusedBorder->top->color, std::nullopt);
  // The track radius depends on the variant: the full height of 18.4 without secondary borders,
  // about 13.8 with them.
  if (GetParam().noSecondaryBorder) {
    EXPECT_EQ(theme->decoration->border->radius, BorderRadius::circular(18.4));
    EXPECT_EQ(theme->decoration->border->padding, EdgeInsets::all(2));
    EXPECT_EQ(theme->decoration->focusedBorder->top->width, 2);
  } else {
    EXPECT_EQ(theme->decoration->border->radius, BorderRadius::circular(13.799999999999999));
  }
}

TEST_P(ChoiceControlsTest, SliderDefaultsAndLerp) {
  auto variant = GetParam().variant();
  auto slider = variant->sliderTheme();
  const Color primary = variant->colorScheme->primary();
  EXPECT_EQ(slider->disabledThumbBorderColor, primary.washed(0.5));
  EXPECT_EQ(slider->inactiveTrackColor, variant->colorScheme->muted());
  EXPECT_EQ(slider->disabledInactiveTrackColor, variant->colorScheme->muted().washed(0.5));
  EXPECT_EQ(slider->thumbColor, kWhite);
  // The default max is 1, so a quarter of the way to 2 is 1 + 0.25 * 1 = 1.25. The cursors are
  // equal at both ends and must come through unchanged.
  auto wide = KestSliderTheme::lerp(slider, slider->copyWith({.max = 2}), 0.25);
  EXPECT_EQ(wide->max, 1.25);
  EXPECT_EQ(wide->mouseCursor, MouseCursor::click);
  EXPECT_EQ(wide->disabledMouseCursor, MouseCursor::forbidden);
}

KEST_INSTANTIATE_VARIANT_CASES(ChoiceControlsTest);

} // namespace
} // namespace kest
