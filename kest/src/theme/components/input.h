/*
 * Declares the text input's theme through one field list, which KEST_THEME expands here and
 * KEST_THEME_DEFINE expands again in the source file. Both read the same macro, so a field added
 * to it reaches both.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The single-line text input.
#define KEST_INPUT_THEME_FIELDS(F)                                                             \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(EdgeInsets, padding, insets)                                                               \
  F(TextStyle, style, textStyle)                                                               \
  F(double, cursorWidth, number)                                                               \
  F(double, cursorHeight, number)                                                              \
  F(TextStyle, placeholderStyle, textStyle)                                                    \
  F(Alignment, alignment, alignment)                                                           \
  F(Alignment, placeholderAlignment, alignment)                                                \
  F(EdgeInsets, inputPadding, insets)                                                          \
  F(double, gap, number)                                                                       \
  F(BoxConstraints, constraints, constraints)                                                  \
  F(double, verticalGap, number)
// Designated initialisers must follow member order, and the default theme names its fields in the
// order of this list. Move an entry and its initialiser together.
KEST_THEME(KestInputTheme, KEST_INPUT_THEME_FIELDS)

} // namespace kest
