/*
 * Declares the theme of the menu bar in one list that covers two things: the bar's own radius,
 * padding and border, and the entry buttons with their variant, size, colours and decoration. The
 * anchor between the two groups places an entry's menu. KEST_THEME expands the list here, and the
 * source file passes the same list to KEST_THEME_DEFINE.
 */
#pragma once

#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/decoration.h"
#include "kest/src/utils/position.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The horizontal menu bar and its entry buttons.
#define KEST_MENUBAR_THEME_FIELDS(F)                                                           \
  F(BorderRadius, radius, radii)                                                               \
  F(EdgeInsets, padding, insets)                                                               \
  F(KestBorder::Ptr, border, border)                                                           \
  F(KestAnchor, anchor, step)                                                                  \
  F(KestButtonVariant, buttonVariant, step)                                                    \
  F(double, buttonWidth, number)                                                               \
  F(double, buttonHeight, number)                                                              \
  F(Color, selectedBackgroundColor, colour)                                                    \
  F(Color, hoverBackgroundColor, colour)                                                       \
  F(Color, foregroundColor, colour)                                                            \
  F(Color, hoverForegroundColor, colour)                                                       \
  F(KestDecoration::Ptr, buttonDecoration, decoration)                                         \
  F(double, buttonGap, number)
// buttonWidth and buttonGap get no value in the default variant, so code that reads them needs a
// case for an unset number.
KEST_THEME(KestMenubarTheme, KEST_MENUBAR_THEME_FIELDS)

} // namespace kest
