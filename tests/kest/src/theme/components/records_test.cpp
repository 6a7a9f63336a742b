// The contract's guarantees over every default record of both variants.
#include "kest/src/theme/components/alert.h"
#include "kest/src/theme/components/avatar.h"
#include "kest/src/theme/components/badge.h"
#include "kest/src/theme/components/button.h"
#include "kest/src/theme/components/card.h"
#include "kest/src/theme/components/checkbox.h"
#include "kest/src/theme/components/default_keyboard_toolbar.h"
#include "kest/src/theme/components/dialog.h"
#include "kest/src/theme/components/empty.h"
#include "kest/src/theme/components/input.h"
#include "kest/src/theme/components/input_otp.h"
#include "kest/src/theme/components/kbd.h"
#include "kest/src/theme/components/option.h"
#include "kest/src/theme/components/popover.h"
#include "kest/src/theme/components/progress.h"
#include "kest/src/theme/components/radio.h"
#include "kest/src/theme/components/select.h"
#include "kest/src/theme/components/separator.h"
#include "kest/src/theme/components/skeleton.h"
#include "kest/src/theme/components/slider.h"
#include "kest/src/theme/components/spinner.h"
#include "kest/src/theme/components/switch.h"
#include "kest/src/theme/components/textarea.h"
#include "kest/src/theme/components/toggle.h"
#include "kest/src/theme/components/tooltip.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

#include <functional>

namespace kest {
namespace {

template <class R> void expectStableDefault(const std::shared_ptr<const R> &a,
                                            const std::shared_ptr<const R> &b) {
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b) << "a default is built anew on every call";
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_EQ(a->merge(nullptr), a);
  EXPECT_EQ(a->merge(a), a);
  for (double t : {0.0, 0.3, 0.5, 1.0})
    EXPECT_EQ(R::lerp(a, a, t), a);
}

struct RecordCase {
  const char *name;
  // Checks the slot's default on the variant and compares it with the
  // default of the other variant for the same scheme.
  std::function<void(const KestThemeVariant &, const KestThemeVariant &)> check;
};

template <class R>
RecordCase slot(const char *name, std::shared_ptr<const R> (KestThemeVariant::*method)() const,
                bool differsBetweenVariants) {
  return {name, [=](const KestThemeVariant &v, const KestThemeVariant &other) {
            auto a = (v.*method)();
            expectStableDefault<R>(a, (v.*method)());
            EXPECT_EQ(*a == *(other.*method)(), !differsBetweenVariants);
          }};
}

std::vector<RecordCase> recordCases() {
  return {
      slot("cardTheme", &KestThemeVariant::cardTheme, false),
      slot("primaryAlertTheme", &KestThemeVariant::primaryAlertTheme, false),
      slot("destructiveAlertTheme", &KestThemeVariant::destructiveAlertTheme, false),
      slot("primaryDialogTheme", &KestThemeVariant::primaryDialogTheme, false),
      slot("alertDialogTheme", &KestThemeVariant::alertDialogTheme, false),
      slot("popoverTheme", &KestThemeVariant::popoverTheme, false),
      slot("tooltipTheme", &KestThemeVariant::tooltipTheme, false),
      slot("primaryButtonTheme", &KestThemeVariant::primaryButtonTheme, true),
      slot("secondaryButtonTheme", &KestThemeVariant::secondaryButtonTheme, true),
      slot("destructiveButtonTheme", &KestThemeVariant::destructiveButtonTheme, true),
      slot("outlineButtonTheme", &KestThemeVariant::outlineButtonTheme, true),
      slot("ghostButtonTheme", &KestThemeVariant::ghostButtonTheme, true),
      slot("linkButtonTheme", &KestThemeVariant::linkButtonTheme, false),
      slot("buttonSizesTheme", &KestThemeVariant::buttonSizesTheme, false),
      slot("primaryBadgeTheme", &KestThemeVariant::primaryBadgeTheme, false),
      slot("secondaryBadgeTheme", &KestThemeVariant::secondaryBadgeTheme, false),
      slot("destructiveBadgeTheme", &KestThemeVariant::destructiveBadgeTheme, false),
      slot("outlineBadgeTheme", &KestThemeVariant::outlineBadgeTheme, false),
      slot("toggleTheme", &KestThemeVariant::toggleTheme, true),
      slot("outlineToggleTheme", &KestThemeVariant::outlineToggleTheme, true),
      slot("kbdTheme", &KestThemeVariant::kbdTheme, false),
      slot("avatarTheme", &KestThemeVariant::avatarTheme, false),
      slot("separatorTheme", &KestThemeVariant::separatorTheme, false),
      slot("progressTheme", &KestThemeVariant::progressTheme, false),
      slot("skeletonTheme", &KestThemeVariant::skeletonTheme, false),
      slot("emptyTheme", &KestThemeVariant::emptyTheme, false),
      slot("inputTheme", &KestThemeVariant::inputTheme, true),
      slot("textareaTheme", &KestThemeVariant::textareaTheme, true),
      slot("inputOTPTheme", &KestThemeVariant::inputOTPTheme, true),
      slot("defaultKeyboardToolbarTheme", &KestThemeVariant::defaultKeyboardToolbarTheme, false),
      slot("checkboxTheme", &KestThemeVariant::checkboxTheme, true),
      slot("radioTheme", &KestThemeVariant::radioTheme, true),
      slot("switchTheme", &KestThemeVariant::switchTheme, true),
      slot("sliderTheme", &KestThemeVariant::sliderTheme, false),
      slot("selectTheme", &KestThemeVariant::selectTheme, true),
      slot("optionTheme", &KestThemeVariant::optionTheme, false),
  };
}

class ComponentRecordsTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(ComponentRecordsTest, DefaultsAreStableValuesOfTheContract) {
  auto variant = GetParam().variant();
  auto other = GetParam().otherVariant();
  for (const RecordCase &c : recordCases()) {
    SCOPED_TRACE(c.name);
    c.check(*variant, *other);
  }
}

KEST_INSTANTIATE_VARIANT_CASES(ComponentRecordsTest);

TEST(ComponentRecordsTest, ConstantDefaultsAreSharedRecords) {
  EXPECT_EQ(kestSpinnerThemeDefault(), kestSpinnerThemeDefault());
  expectStableDefault<KestSpinnerTheme>(kestSpinnerThemeDefault(),
                                        kestSpinnerThemeDefault()->copyWith({}));
}

} // namespace
} // namespace kest
