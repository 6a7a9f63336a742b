/*
 * Declares the values of a tab bar and its tabs as one row list and generates the theme class from
 * it. The bar and the tabs have separate padding and decoration, so either can change without the
 * other.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A tab bar and its tabs.
#define KEST_TABS_THEME_FIELDS(F)                                                              \
  F(double, gap, number)                                                                       \
  F(DragStartBehavior, dragStartBehavior, step)                                                \
  F(EdgeInsets, tabBarPadding, insets)                                                         \
  F(KestDecoration::Ptr, tabBarDecoration, decoration)                                         \
  F(Color, tabBackgroundColor, colour)                                                         \
  F(Color, selectedTabBackgroundColor, colour)                                                 \
  F(Color, tabHoverBackgroundColor, colour)                                                    \
  F(Color, selectedTabHoverBackgroundColor, colour)                                            \
  F(EdgeInsets, tabPadding, insets)                                                            \
  F(KestDecoration::Ptr, tabDecoration, decoration)                                            \
  F(Color, tabForegroundColor, colour)                                                         \
  F(Color, selectedTabForegroundColor, colour)                                                 \
  F(TextStyle, tabTextStyle, textStyle)                                                        \
  F(ShadowList, selectedTabShadows, shadows)
// Backgrounds cover four states, selected or not and hovered or not, while foregrounds cover only
// selected or not. Shadows exist for the selected tab alone, and tabDecoration is one value for
// both, so selection cannot be given its own border through this list.
KEST_THEME(KestTabsTheme, KEST_TABS_THEME_FIELDS)

} // namespace kest
