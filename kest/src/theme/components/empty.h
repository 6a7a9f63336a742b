/*
 * Lists the fields of KestEmptyTheme in one macro and hands that list to KEST_THEME, which
 * generates the class from it.
 */
#pragma once

#include "kest/src/utils/geometry.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// An empty state: icon, title and description in a centred column.
#define KEST_EMPTY_THEME_FIELDS(F)                                                             \
  F(EdgeInsets, padding, insets)                                                               \
  F(double, gap, number)                                                                       \
  F(double, iconSize, number)                                                                  \
  F(Color, iconColor, colour)                                                                  \
  F(TextStyle, titleStyle, textStyle)                                                          \
  F(TextStyle, descriptionStyle, textStyle)                                                    \
  F(CrossAxisAlignment, crossAxisAlignment, fixed)                                             \
  F(MainAxisAlignment, mainAxisAlignment, fixed)
// A field's third entry is its kind, chosen per field and not per type: MainAxisAlignment is fixed
// here but step in the pagination and resizable lists.
KEST_THEME(KestEmptyTheme, KEST_EMPTY_THEME_FIELDS)

} // namespace kest
