/*
 * Declares the theme of resizable panels in one list: first how the panels are laid out along and
 * across their axis, then the measures and colours of divider and handle.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// Panels separated by draggable dividers.
#define KEST_RESIZABLE_THEME_FIELDS(F)                                                         \
  F(MainAxisAlignment, mainAxisAlignment, step)                                                \
  F(CrossAxisAlignment, crossAxisAlignment, step)                                              \
  F(MainAxisSize, mainAxisSize, step)                                                          \
  F(VerticalDirection, verticalDirection, step)                                                \
  F(double, dividerSize, number)                                                               \
  F(KestDecoration::Ptr, handleDecoration, decoration)                                         \
  F(double, handleSize, number)                                                                \
  F(double, dividerThickness, number)                                                          \
  F(Color, dividerColor, colour)
// dividerColor and the colour inside handleDecoration are separate. The default variant sets both
// from one scheme colour, so recolouring only one of them makes line and handle differ.
KEST_THEME(KestResizableTheme, KEST_RESIZABLE_THEME_FIELDS)

} // namespace kest
