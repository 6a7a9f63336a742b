/*
 * Declares a switch's colours, sizes, timing and decoration as one row list and generates the
 * theme class from it. The track has a colour for each of its two positions, while the knob has
 * one for both.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// An on/off switch: knob, track colours, sizes and the track's decoration.
#define KEST_SWITCH_THEME_FIELDS(F)                                                            \
  F(Color, thumbColor, colour)                                                                 \
  F(Color, uncheckedTrackColor, colour)                                                        \
  F(Color, checkedTrackColor, colour)                                                          \
  F(double, width, number)                                                                     \
  F(double, height, number)                                                                    \
  F(double, margin, number)                                                                    \
  F(Duration, duration, duration)                                                              \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(EdgeInsets, labelPadding, insets)
// There is no row for the knob's size: the default theme turns it into margin, so a change to
// height needs a new margin as well.
KEST_THEME(KestSwitchTheme, KEST_SWITCH_THEME_FIELDS)

} // namespace kest
