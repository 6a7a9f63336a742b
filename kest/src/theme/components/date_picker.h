#pragma once

#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A button that opens a calendar in a floating layer.
#define KEST_DATE_PICKER_THEME_FIELDS(F)                                                       \
  F(IconData, icon, fixed)                                                                     \
  F(KestDecoration::Ptr, calendarDecoration, decoration)                                       \
  F(KestButtonVariant, buttonVariant, fixed)                                                   \
  F(double, width, number)                                                                     \
  F(MainAxisAlignment, mainAxisAlignment, fixed)
KEST_THEME(KestDatePickerTheme, KEST_DATE_PICKER_THEME_FIELDS)

// The kit's one date-picker default, the same for every variant; the theme
// data merges onto it. Its calendar decoration replaces, whole, the one it is
// merged over and draws no border in any state.
const KestDatePickerTheme::Ptr &kestDatePickerThemeDefault();

} // namespace kest
