/*
 * Declares a slider's range, cursors, colours and sizes as one row list and generates the theme
 * class from it. The thumb, its border and both halves of the track each have an enabled and a
 * disabled colour, while the two sizes serve both states.
 */
#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/enums.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A slider along a track.
#define KEST_SLIDER_THEME_FIELDS(F)                                                            \
  F(double, min, number)                                                                       \
  F(double, max, number)                                                                       \
  F(MouseCursor, mouseCursor, fixed)                                                           \
  F(MouseCursor, disabledMouseCursor, fixed)                                                   \
  F(Color, thumbColor, colour)                                                                 \
  F(Color, disabledThumbColor, colour)                                                         \
  F(Color, thumbBorderColor, colour)                                                           \
  F(Color, disabledThumbBorderColor, colour)                                                   \
  F(Color, activeTrackColor, colour)                                                           \
  F(Color, inactiveTrackColor, colour)                                                         \
  F(Color, disabledActiveTrackColor, colour)                                                   \
  F(Color, disabledInactiveTrackColor, colour)                                                 \
  F(double, trackHeight, number)                                                               \
  F(double, thumbRadius, number)
// The source file fills this theme with designated initialisers, which C++ accepts only in
// declaration order, so keep the row order and the initialiser order in step. The cursors are
// tagged fixed, unlike the colours and numbers.
KEST_THEME(KestSliderTheme, KEST_SLIDER_THEME_FIELDS)

} // namespace kest
