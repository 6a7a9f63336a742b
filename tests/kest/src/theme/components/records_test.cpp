// The contract's guarantees over every default record of both variants.
#include "kest/src/theme/components/accordion.h"
#include "kest/src/theme/components/alert.h"
#include "kest/src/theme/components/avatar.h"
#include "kest/src/theme/components/badge.h"
#include "kest/src/theme/components/breadcrumb.h"
#include "kest/src/theme/components/button.h"
#include "kest/src/theme/components/calendar.h"
#include "kest/src/theme/components/card.h"
#include "kest/src/theme/components/checkbox.h"
#include "kest/src/theme/components/collapsible.h"
#include "kest/src/theme/components/command.h"
#include "kest/src/theme/components/context_menu.h"
#include "kest/src/theme/components/date_picker.h"
#include "kest/src/theme/components/default_keyboard_toolbar.h"
#include "kest/src/theme/components/dialog.h"
#include "kest/src/theme/components/empty.h"
#include "kest/src/theme/components/input.h"
#include "kest/src/theme/components/input_otp.h"
#include "kest/src/theme/components/kbd.h"
#include "kest/src/theme/components/menubar.h"
#include "kest/src/theme/components/option.h"
#include "kest/src/theme/components/pagination.h"
#include "kest/src/theme/components/popover.h"
#include "kest/src/theme/components/progress.h"
#include "kest/src/theme/components/radio.h"
#include "kest/src/theme/components/resizable.h"
#include "kest/src/theme/components/select.h"
#include "kest/src/theme/components/separator.h"
#include "kest/src/theme/components/sheet.h"
#include "kest/src/theme/components/sidebar.h"
#include "kest/src/theme/components/skeleton.h"
#include "kest/src/theme/components/slider.h"
#include "kest/src/theme/components/spinner.h"
#include "kest/src/theme/components/switch.h"
#include "kest/src/theme/components/table.h"
#include "kest/src/theme/components/tabs.h"
#include "kest/src/theme/components/textarea.h"
#include "kest/src/theme/components/time_picker.h"
#include "kest/src/theme/components/toast.h"
#include "kest/src/theme/components/toast_stack.h"
#include "kest/src/theme/components/toggle.h"
#include "kest/src/theme/components/tooltip.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

#include <functional>

namespace kest {
namespace {

// Checks what is asked of a default record R, given two separately built records a and b that
// should have the same value. Comparing the shared pointers tests identity and comparing what they
// point to tests value; the checks below rely on that difference.
template <class R> void expectStableDefault(const std::shared_ptr<const R> &a,
                                            const std::shared_ptr<const R> &b) {
  // ASSERT leaves this helper at once, so the dereferences below are not reached with a null
  // record.
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b) << "a default is built anew on every call";
  // Separate objects, equal value: the pointers differ above, the contents must not. Equal records
  // must also hash alike, or hashed lookups would miss them.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hash(), b->hash());
  // Merging null or the record itself changes nothing, so the same pointer has to come back, not
  // an equal copy.
  EXPECT_EQ(a->merge(nullptr), a);
  EXPECT_EQ(a->merge(a), a);
  // With the same record at both ends there is nothing to blend. The two ends, a point below the
  // 0.5 switch and the switch itself must return that very record.
  for (double t : {0.0, 0.3, 0.5, 1.0})
    EXPECT_EQ(R::lerp(a, a, t), a);
}

// One row of the table below. The record type differs from slot to slot, so it is hidden inside
// the std::function and the rows can share one vector.
struct RecordCase {
  const char *name;
  // Checks the slot's default on the variant and compares it with the
  // default of the other variant for the same scheme.
  std::function<void(const KestThemeVariant &, const KestThemeVariant &)> check;
};

// Builds the row for one theme getter. R is deduced from the getter's return type, so a row names
// the method and no record type. The flag is exact in both directions: a slot marked true fails
// when the two variants agree, and one marked false fails when they differ.
template <class R>
RecordCase slot(const char *name, std::shared_ptr<const R> (KestThemeVariant::*method)() const,
                bool differsBetweenVariants) {
  // Captures by value, because the check runs after slot() has returned and its parameters are
  // gone.
  return {name, [=](const KestThemeVariant &v, const KestThemeVariant &other) {
            auto a = (v.*method)();
            // The getter is called a second time to obtain a separate object with the same value.
            // R is spelled out to fix the record type the helper works on.
            expectStableDefault<R>(a, (v.*method)());
            EXPECT_EQ(*a == *(other.*method)(), !differsBetweenVariants);
          }};
}

// Lists the getters with the flag that says whether the two variants differ. For example, the
// context menu is marked true, as its item decoration differs, and the menu bar false. A new
// getter is not tested here until it gets a row, and a change to one variant may mean turning a
// flag.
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
      slot("calendarTheme", &KestThemeVariant::calendarTheme, true),
      slot("timePickerTheme", &KestThemeVariant::timePickerTheme, true),
      slot("contextMenuTheme", &KestThemeVariant::contextMenuTheme, true),
      slot("menubarTheme", &KestThemeVariant::menubarTheme, false),
      slot("commandTheme", &KestThemeVariant::commandTheme, false),
      slot("sidebarTheme", &KestThemeVariant::sidebarTheme, false),
      slot("tabsTheme", &KestThemeVariant::tabsTheme, true),
      slot("breadcrumbTheme", &KestThemeVariant::breadcrumbTheme, false),
      slot("paginationTheme", &KestThemeVariant::paginationTheme, false),
      slot("primaryToastTheme", &KestThemeVariant::primaryToastTheme, false),
      slot("destructiveToastTheme", &KestThemeVariant::destructiveToastTheme, false),
      slot("toastStackTheme", &KestThemeVariant::toastStackTheme, false),
      slot("tableTheme", &KestThemeVariant::tableTheme, false),
      slot("accordionTheme", &KestThemeVariant::accordionTheme, false),
      slot("resizableTheme", &KestThemeVariant::resizableTheme, false),
  };
}

// Runs the whole table once for each combination of scheme and variant, so a pair of variants is
// compared from both sides.
class ComponentRecordsTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(ComponentRecordsTest, DefaultsAreStableValuesOfTheContract) {
  auto variant = GetParam().variant();
  // Has the same colours as the first variant, so a difference between two records comes from the
  // variant class and not from the scheme.
  auto other = GetParam().otherVariant();
  for (const RecordCase &c : recordCases()) {
    // Adds the getter's name to failure messages, since the checks themselves are shared by the
    // whole table.
    SCOPED_TRACE(c.name);
    c.check(*variant, *other);
  }
}

KEST_INSTANTIATE_VARIANT_CASES(ComponentRecordsTest);

// For defaults that are handed out as a reference to one shared record. Unlike a variant's getter,
// which must build a new object on each call, such a function has to return the same pointer
// again.
template <class R> void expectSharedConstant(const std::shared_ptr<const R> &(*constant)()) {
  EXPECT_EQ(constant(), constant());
  EXPECT_EQ(constant()->merge(nullptr), constant());
  // The helper needs two distinct objects, so the second is a copy with nothing changed. This also
  // requires copyWith to build a new record when it is given no fields, and that record must be
  // equal to the constant and hash alike.
  expectStableDefault<R>(constant(), constant()->copyWith({}));
}

// These four defaults take no variant or scheme, so they have no row in the table above and are
// tested once.
TEST(ComponentRecordsTest, ConstantDefaultsAreSharedRecords) {
  expectSharedConstant(&kestSpinnerThemeDefault);
  expectSharedConstant(&kestDatePickerThemeDefault);
  expectSharedConstant(&kestSheetThemeDefault);
  expectSharedConstant(&kestCollapsibleThemeDefault);
}

} // namespace
} // namespace kest
