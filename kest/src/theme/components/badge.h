/*
 * Declares the record that holds one badge variant's look. The four variants in badge.cpp fill the
 * same record, so they differ by values and not by type.
 */
#pragma once

#include "kest/src/utils/shape_border.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// One badge variant's look.
#define KEST_BADGE_THEME_FIELDS(F)                                                             \
  F(ShapeBorder, shape, shape)                                                                 \
  F(Color, backgroundColor, colour)                                                            \
  F(Color, hoverBackgroundColor, colour)                                                       \
  F(Color, foregroundColor, colour)                                                            \
  F(EdgeInsets, padding, insets)                                                               \
  F(MouseCursor, cursor, step)                                                                 \
  F(TextStyle, textStyle, textStyle)
// The colours can stay unset, as the outline badge does with its two backgrounds. The default
// variants leave cursor unset as well, so code that reads it needs its own default.
KEST_THEME(KestBadgeTheme, KEST_BADGE_THEME_FIELDS)

} // namespace kest
