/*
 * Declares the command palette theme through a field list that is expanded here and again in
 * command.cpp. The rows cover the frame, the input, the list with its groups and items, and the
 * empty state. Selected items have their own background, foreground and radius rows beside those
 * for ordinary items, so a change to one look leaves the other alone.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A command palette: input area, grouped list of items, empty state.
#define KEST_COMMAND_THEME_FIELDS(F)                                                           \
  F(Color, backgroundColor, colour)                                                            \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(EdgeInsets, padding, insets)                                                               \
  F(EdgeInsets, inputAreaPadding, insets)                                                      \
  F(EdgeInsets, listPadding, insets)                                                           \
  F(TextStyle, groupLabelStyle, textStyle)                                                     \
  F(EdgeInsets, groupLabelPadding, insets)                                                     \
  F(EdgeInsets, itemPadding, insets)                                                           \
  F(TextStyle, itemTextStyle, textStyle)                                                       \
  F(Color, selectedItemBackgroundColor, colour)                                                \
  F(Color, selectedItemForegroundColor, colour)                                                \
  F(Color, itemForegroundColor, colour)                                                        \
  F(BorderRadius, itemRadius, radii)                                                           \
  F(double, itemGap, number)                                                                   \
  F(double, listMaxHeight, number)                                                             \
  F(EdgeInsets, emptyPadding, insets)                                                          \
  F(TextStyle, emptyTextStyle, textStyle)                                                      \
  F(KestDecoration::Ptr, inputDecoration, decoration)                                          \
  F(double, inputHeight, number)                                                               \
  F(Color, placeholderColor, colour)                                                           \
  F(double, inputIconSize, number)                                                             \
  F(double, inputGap, number)                                                                  \
  F(EdgeInsets, inputPadding, insets)                                                          \
  F(double, width, number)                                                                     \
  F(EdgeInsets, shortcutPadding, insets)                                                       \
  F(BorderRadius, selectedItemRadius, radii)                                                   \
  F(double, separatorHeight, number)
// Row order matters: command.cpp sets the fields with designated initialisers, which C++ accepts
// only in declaration order, so moving a row means moving its line there as well. A double-slash
// comment inside the list would swallow every row after it, because the preprocessor joins the
// continued lines before it strips comments; a block comment between rows does no such harm.
KEST_THEME(KestCommandTheme, KEST_COMMAND_THEME_FIELDS)

} // namespace kest
