/*
 * Declares a table's scrolling behaviour, cell layout and text styles as one row list and
 * generates the theme class from it. Alignment, row height and padding are single values shared by
 * header, body and footer cells, while each of these has its own text style.
 */
#pragma once

#include "kest/src/utils/enums.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The kit's table and its cells; the text style follows the cell's
// KestTableCellVariant.
#define KEST_TABLE_THEME_FIELDS(F)                                                             \
  F(DiagonalDragBehavior, diagonalDragBehavior, step)                                          \
  F(DragStartBehavior, dragStartBehavior, step)                                                \
  F(ScrollViewKeyboardDismissBehavior, keyboardDismissBehavior, step)                          \
  F(Alignment, alignment, alignment)                                                           \
  F(double, rowHeight, number)                                                                 \
  F(EdgeInsets, cellPadding, insets)                                                           \
  F(TextStyle, headerTextStyle, textStyle)                                                     \
  F(TextStyle, cellTextStyle, textStyle)                                                       \
  F(TextStyle, footerTextStyle, textStyle)
// The three behaviour enums are tagged step, whereas alignment has a tag of its own despite also
// being a placement setting.
KEST_THEME(KestTableTheme, KEST_TABLE_THEME_FIELDS)

} // namespace kest
