/*
 * Generates the theme record of a toggle from a single field list, where each entry gives a type,
 * a name and the kind of value the theme contract handles it as.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A plain or an outlined toggle. Which states the seven colours serve is the
// toggle element's choice.
#define KEST_TOGGLE_THEME_FIELDS(F)                                                            \
  F(Color, color1, colour)                                                                     \
  F(Color, color2, colour)                                                                     \
  F(Color, color3, colour)                                                                     \
  F(Color, color4, colour)                                                                     \
  F(Color, color5, colour)                                                                     \
  F(Color, color6, colour)                                                                     \
  F(Color, color7, colour)                                                                     \
  F(EdgeInsets, padding, insets)                                                               \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(TextStyle, textStyle, textStyle)                                                           \
  F(double, gap, number)                                                                       \
  F(double, height, number)
// The list order is also the order in which create({...}) must name its fields, since designated
// initialisers follow declaration order. A new field takes the kind already used for its type,
// such as colour for a Color or number for a double.
KEST_THEME(KestToggleTheme, KEST_TOGGLE_THEME_FIELDS)

} // namespace kest
