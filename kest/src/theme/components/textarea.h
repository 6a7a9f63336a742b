/*
 * Declares a text area's decoration, text styles, insets and height limits as one row list and
 * generates the theme class from it.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A multi-line text area.
#define KEST_TEXTAREA_THEME_FIELDS(F)                                                          \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(EdgeInsets, padding, insets)                                                               \
  F(TextStyle, style, textStyle)                                                               \
  F(TextStyle, placeholderStyle, textStyle)                                                    \
  F(EdgeInsets, inputPadding, insets)                                                          \
  F(double, gap, number)                                                                       \
  F(double, minHeight, number)                                                                 \
  F(double, maxHeight, number)
// minHeight and maxHeight are independent rows, 80 and 500 by default, so a theme that overrides
// one should keep the pair in order.
KEST_THEME(KestTextareaTheme, KEST_TEXTAREA_THEME_FIELDS)

} // namespace kest
