/*
 * Declares one theme for two levels: the single radio control with its dot, label padding and
 * decorations, and the group that wraps several controls along an axis. KEST_THEME builds the
 * class from the list, and the source file passes the same list to KEST_THEME_DEFINE.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The radio item and the wrap layout of a radio group.
#define KEST_RADIO_THEME_FIELDS(F)                                                             \
  F(Color, color, colour)                                                                      \
  F(double, size, number)                                                                      \
  F(Duration, duration, duration)                                                              \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(KestDecoration::Ptr, checkedDecoration, decoration)                                        \
  F(EdgeInsets, labelPadding, insets)                                                          \
  F(double, circleSize, number)                                                                \
  F(Axis, axis, step)                                                                          \
  F(double, spacing, number)                                                                   \
  F(double, runSpacing, number)                                                                \
  F(WrapAlignment, alignment, step)                                                            \
  F(WrapAlignment, runAlignment, step)                                                         \
  F(WrapCrossAlignment, crossAxisAlignment, step)                                              \
  F(EdgeInsets, radioPadding, insets)
// circleSize is used twice: it sizes the dot, and the variant without a secondary border derives
// the radius of its focused border from it. Changing it therefore changes that radius too.
KEST_THEME(KestRadioTheme, KEST_RADIO_THEME_FIELDS)

} // namespace kest
