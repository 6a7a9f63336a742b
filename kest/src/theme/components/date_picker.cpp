/*
 * Defines the date-picker theme and its shared default.
 */
#include "kest/src/theme/components/date_picker.h"

namespace kest {

KEST_THEME_DEFINE(KestDatePickerTheme, KEST_DATE_PICKER_THEME_FIELDS)

const KestDatePickerTheme::Ptr &kestDatePickerThemeDefault() {
  // Built once, on the first call, and shared by all callers. The false passed after the border
  // list goes with the whole replacement promised in the header; all six border slots are set to
  // none, so no state brings a border back.
  static const KestDatePickerTheme::Ptr theme = KestDatePickerTheme::create({
      .icon = IconData{0xE063},
      .calendarDecoration = KestDecoration::create(
          {
              .border = KestBorder::none(),
              .focusedBorder = KestBorder::none(),
              .errorBorder = KestBorder::none(),
              .secondaryBorder = KestBorder::none(),
              .secondaryFocusedBorder = KestBorder::none(),
              .secondaryErrorBorder = KestBorder::none(),
          },
          false),
      .buttonVariant = KestButtonVariant::outline,
      .width = 276,
      .mainAxisAlignment = MainAxisAlignment::start,
  });
  return theme;
}

} // namespace kest
