/*
 * Declares the pagination theme's row layout and text style in one macro, which KEST_THEME expands
 * here and the source file hands to KEST_THEME_DEFINE.
 */
#pragma once

#include "kest/src/utils/enums.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A row of page buttons.
#define KEST_PAGINATION_THEME_FIELDS(F)                                                        \
  F(double, gap, number)                                                                       \
  F(MainAxisAlignment, mainAxisAlignment, step)                                                \
  F(TextStyle, textStyle, textStyle)
KEST_THEME(KestPaginationTheme, KEST_PAGINATION_THEME_FIELDS)

} // namespace kest
