/*
 * Declares the context menu theme through a field list expanded here and in context_menu.cpp. Item
 * fields come in pairs for the normal and the selected state, for both the label and the trailing
 * text, and destructive items have their own two colours. A theme may set just a few of these
 * fields, as the overlay in context_menu.cpp does with itemDecoration alone.
 */
#pragma once

#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The pop-up menu and its items; also the drop-down menus of the menu bar.
#define KEST_CONTEXT_MENU_THEME_FIELDS(F)                                                      \
  F(BoxConstraints, constraints, constraints)                                                  \
  F(EdgeInsets, padding, insets)                                                               \
  F(EdgeInsets, leadingPadding, insets)                                                        \
  F(EdgeInsets, trailingPadding, insets)                                                       \
  F(EdgeInsets, itemPadding, insets)                                                           \
  F(Duration, itemDuration, duration)                                                          \
  F(double, itemHeight, number)                                                                \
  F(KestButtonVariant, itemVariant, step)                                                      \
  F(KestDecoration::Ptr, itemDecoration, decoration)                                           \
  F(TextStyle, textStyle, textStyle)                                                           \
  F(TextStyle, selectedTextStyle, textStyle)                                                   \
  F(TextStyle, trailingTextStyle, textStyle)                                                   \
  F(TextStyle, selectedTrailingTextStyle, textStyle)                                           \
  F(Color, destructiveForegroundColor, colour)                                                 \
  F(Color, destructiveHighlightColor, colour)                                                  \
  F(Color, selectedBackgroundColor, colour)                                                    \
  F(KestDecoration::Ptr, decoration, decoration)
// The types named in the rows are looked up here, where the list is expanded, and not where it is
// defined. Their headers must therefore be included above this line; component_enums.h, for one,
// supplies KestButtonVariant.
KEST_THEME(KestContextMenuTheme, KEST_CONTEXT_MENU_THEME_FIELDS)

} // namespace kest
