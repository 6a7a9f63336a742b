#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The checkbox: fills, size, the cross-fade of the mark and the decorations
// of the unchecked and the checked box.
#define KEST_CHECKBOX_THEME_FIELDS(F)                                                          \
  F(Color, color, colour)                                                                      \
  F(Color, uncheckedColor, colour)                                                             \
  F(double, size, number)                                                                      \
  F(Duration, duration, duration)                                                              \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(KestDecoration::Ptr, checkedDecoration, decoration)                                        \
  F(EdgeInsets, labelPadding, insets)                                                          \
  F(EdgeInsets, checkboxPadding, insets)
KEST_THEME(KestCheckboxTheme, KEST_CHECKBOX_THEME_FIELDS)

} // namespace kest
