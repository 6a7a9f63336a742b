/*
 * Declares a time picker's wrapping layout, field sizes, text styles and decorations as one row
 * list and generates the theme class from it. The layout rows describe how the fields flow and
 * break into runs, and the rest describe a single field. The period field has its own minimum
 * width and decoration, apart from the time fields.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A wrapping row of small labelled fields for hours, minutes and seconds
// plus a period field.
#define KEST_TIME_PICKER_THEME_FIELDS(F)                                                       \
  F(Axis, axis, step)                                                                          \
  F(double, spacing, number)                                                                   \
  F(double, runSpacing, number)                                                                \
  F(bool, jumpToNextField, step)                                                               \
  F(WrapAlignment, alignment, step)                                                            \
  F(WrapAlignment, runAlignment, step)                                                         \
  F(WrapCrossAlignment, crossAxisAlignment, step)                                              \
  F(double, fieldHeight, number)                                                               \
  F(double, periodMinWidth, number)                                                            \
  F(double, gap, number)                                                                       \
  F(TextStyle, style, textStyle)                                                               \
  F(TextStyle, placeholderStyle, textStyle)                                                    \
  F(TextStyle, labelStyle, textStyle)                                                          \
  F(double, fieldWidth, number)                                                                \
  F(EdgeInsets, fieldPadding, insets)                                                          \
  F(KestDecoration::Ptr, fieldDecoration, decoration)                                          \
  F(KestDecoration::Ptr, periodDecoration, decoration)
// The base variant sets every row except periodDecoration, so code that reads it must cope with
// its absence. The time fields have one width, while the period field has only a lower limit.
// Enums and the jumpToNextField flag are tagged step, the sizes number.
KEST_THEME(KestTimePickerTheme, KEST_TIME_PICKER_THEME_FIELDS)

} // namespace kest
