/*
 * Describes a key cap's look as one field list that KEST_THEME turns into a class. Width has only
 * a lower bound, while height is a single value.
 */
#pragma once

#include "kest/src/utils/border.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The look of a keyboard key cap.
#define KEST_KBD_THEME_FIELDS(F)                                                               \
  F(Color, backgroundColor, colour)                                                            \
  F(Color, foregroundColor, colour)                                                            \
  F(KestBorder::Ptr, border, border)                                                           \
  F(EdgeInsets, padding, insets)                                                               \
  F(TextStyle, textStyle, textStyle)                                                           \
  F(double, gap, number)                                                                       \
  F(double, minWidth, number)                                                                  \
  F(double, height, number)
// A line comment inside the list would swallow the entries after it, because the backslashes join
// its lines into one.
KEST_THEME(KestKbdTheme, KEST_KBD_THEME_FIELDS)

} // namespace kest
