/*
 * Declares the option entry's theme, whose text styles and foreground colours come in pairs,
 * resting and hovered. The background has only a hovered value, so an entry at rest takes none
 * from this theme.
 */
#pragma once

#include "kest/src/utils/geometry.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// One entry of a select's option list.
#define KEST_OPTION_THEME_FIELDS(F)                                                            \
  F(Color, hoverBackgroundColor, colour)                                                       \
  F(EdgeInsets, padding, insets)                                                               \
  F(BorderRadius, radius, radii)                                                               \
  F(TextStyle, textStyle, textStyle)                                                           \
  F(TextStyle, hoverTextStyle, textStyle)                                                      \
  F(Color, foregroundColor, colour)                                                            \
  F(Color, hoverForegroundColor, colour)
// The list named here has to stay the one given to KEST_THEME_DEFINE in the source file.
KEST_THEME(KestOptionTheme, KEST_OPTION_THEME_FIELDS)

} // namespace kest
