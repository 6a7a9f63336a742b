/*
 * Checks the default toast and toast stack themes of a variant, and how they merge, copy, compare
 * and interpolate. The case parameter makes the variant; expected colours come from its scheme,
 * while sizes and durations are literals. The close icon is a builder with no value to blend, so
 * lerp switches it at the half-way point and equality goes by identity, whereas a number such as
 * the stack's gap blends.
 */
#include "kest/src/theme/components/toast.h"
#include "kest/src/theme/components/toast_stack.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/components/component_fixtures.h"
#include "tests/kest/support/colors.h"

namespace kest {
namespace {

using namespace std::chrono_literals;


class ToastsTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(ToastsTest, ToastDefaults) {
  auto variant = GetParam().variant();
  const KestColorScheme &scheme = *variant->colorScheme;
  auto primary = variant->primaryToastTheme();
  auto destructive = variant->destructiveToastTheme();
  EXPECT_EQ(primary->backgroundColor, scheme.background());
  EXPECT_EQ(destructive->backgroundColor, scheme.destructive());
  EXPECT_EQ(primary->titleStyle->color, scheme.foreground());
  EXPECT_EQ(primary->titleStyle->fontWeight, FontWeight::w500);
  // The description uses the title's colour at 0.9 opacity; the destructive toast follows the same
  // pattern with its own foreground.
  EXPECT_EQ(primary->descriptionStyle->color, scheme.foreground().withOpacity(0.9));
  EXPECT_EQ(destructive->descriptionStyle->color,
            scheme.destructiveForeground().withOpacity(0.9));
  EXPECT_EQ(primary->border->top->color, scheme.foreground().washed(0.1));
  EXPECT_EQ(primary->shadows, kestLargeShadows());
  EXPECT_EQ(primary->closeIconData, IconData{0xE1B2});
  EXPECT_EQ(primary->padding, EdgeInsets::directional(24, 24, 32, 24));
  EXPECT_EQ(primary->radius, std::nullopt);
  EXPECT_EQ(primary->closeIcon, nullptr);
  // The two differ in the fill and the text styles only.
  EXPECT_EQ(*destructive, *primary->copyWith({.backgroundColor = destructive->backgroundColor,
                                              .titleStyle = destructive->titleStyle,
                                              .descriptionStyle = destructive->descriptionStyle}));
}

TEST_P(ToastsTest, BorderMergesAndCloseIconSteps) {
  auto primary = GetParam().variant()->primaryToastTheme();
  auto none = KestBorder::none();
  // A border of none has to replace the default border, not count as an absent one that leaves the
  // default in place.
  EXPECT_EQ(primary->merge(KestToastTheme::create({.border = none}))->border, none);
  auto red = primary->merge(KestToastTheme::create({.border = KestBorder::all({.color = kRed})}));
  // Only a colour was given, yet the merged side has to come out complete, with a width of 1 and
  // its last member unset.
  EXPECT_EQ(red->border->top, (KestBorderSide{kRed, 1, std::nullopt}));

  auto stacked = primary->copyWith({.closeIcon = kestToastStackCloseIcon()});
  // The icon is absent at the first end and present at the second. It appears at exactly 0.5, and
  // 0.49 still gives null.
  EXPECT_EQ(KestToastTheme::lerp(primary, stacked, 0.5)->closeIcon, kestToastStackCloseIcon());
  EXPECT_EQ(KestToastTheme::lerp(primary, stacked, 0.49)->closeIcon, nullptr);
  // Builders compare by identity.
  auto another = primary->copyWith(
      {.closeIcon = makeWidgetBuilder([](QWidget *) -> QWidget * { return nullptr; })});
  EXPECT_FALSE(*stacked == *another);
  // As builders are matched by identity, this holds only if kestToastStackCloseIcon() returns the
  // same builder on every call. The equal hashes rest on that too.
  EXPECT_EQ(*stacked, *primary->copyWith({.closeIcon = kestToastStackCloseIcon()}));
  EXPECT_EQ(stacked->hash(), primary->copyWith({.closeIcon = kestToastStackCloseIcon()})->hash());
}

TEST_P(ToastsTest, StackDefaultsAndLerp) {
  auto stack = GetParam().variant()->toastStackTheme();
  EXPECT_EQ(stack->alignment, alignment::bottomRight);
  EXPECT_EQ(stack->padding, EdgeInsets::all(16));
  EXPECT_EQ(stack->collapsedOffset, 16);
  EXPECT_EQ(stack->scaleFactor, 0.05);
  EXPECT_EQ(stack->animationDuration, 300ms);
  // A quarter of the way to 16 is 10, which puts the default gap at 8: 8 + 0.25 * (16 - 8) = 10.
  auto quarter = KestToastStackTheme::lerp(stack, stack->copyWith({.gap = 16}), 0.25);
  EXPECT_EQ(quarter->gap, 10);
  EXPECT_EQ(quarter->animationCurve, curves::easeOutCubic);
}

KEST_INSTANTIATE_VARIANT_CASES(ToastsTest);

} // namespace
} // namespace kest
