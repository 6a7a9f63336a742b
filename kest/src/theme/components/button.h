/*
 * Declares three linked records: one button size, the table of sizes, and the look of one button
 * variant. A variant's record can carry a size table of its own and name the size to use, and
 * KestButtonSizesTheme::entry turns that name into a size record. Size records and tables are held
 * by shared pointer, so several themes can refer to the same one. The variant record also has
 * direct width and height fields next to the table. The default variants in button.cpp set neither
 * these nor size and sizesTheme, and they leave the pressed colours, shadows, gradient and hover
 * strategies unset too.
 */
#pragma once

#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/decoration.h"
#include "kest/src/utils/gradient.h"
#include "kest/src/utils/hover_strategies.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// One button size: height, padding, icon size and, for square icon buttons,
// a fixed width.
#define KEST_BUTTON_SIZE_THEME_FIELDS(F)                                                       \
  F(double, height, number)                                                                    \
  F(EdgeInsets, padding, insets)                                                               \
  F(double, width, number)                                                                     \
  F(double, iconSize, number)
// The width is optional: sizeEntry in button.cpp passes nullopt for buttons with text and a number
// for square ones, so code that reads it must handle both. A record of 32 high with no width fits
// its label, while 32 by 32 is a square icon button. The types below build on this one, so it has
// to be declared first. When a size is added to the table, extend KestButtonSize, the switch in
// entry and buttonSizesTheme as well, because a size without its own case falls through to
// regular.
KEST_THEME(KestButtonSizeTheme, KEST_BUTTON_SIZE_THEME_FIELDS)

// The size table: three sizes of buttons with text, three square ones (no
// button size selects iconSm or iconLg; a theme may still carry them).
#define KEST_BUTTON_SIZES_THEME_FIELDS(F)                                                      \
  F(KestButtonSizeTheme::Ptr, regular, theme)                                                  \
  F(KestButtonSizeTheme::Ptr, sm, theme)                                                       \
  F(KestButtonSizeTheme::Ptr, lg, theme)                                                       \
  F(KestButtonSizeTheme::Ptr, icon, theme)                                                     \
  F(KestButtonSizeTheme::Ptr, iconSm, theme)                                                   \
  F(KestButtonSizeTheme::Ptr, iconLg, theme)
KEST_THEME(KestButtonSizesTheme, KEST_BUTTON_SIZES_THEME_FIELDS,
           // The entry of the same name as the size.
           const KestButtonSizeTheme::Ptr &entry(KestButtonSize size) const;)

// One button variant's look.
#define KEST_BUTTON_THEME_FIELDS(F)                                                            \
  F(MouseCursor, cursor, step)                                                                 \
  F(KestButtonSize, size, step)                                                                \
  F(KestButtonSizesTheme::Ptr, sizesTheme, theme)                                              \
  F(Color, backgroundColor, colour)                                                            \
  F(Color, hoverBackgroundColor, colour)                                                       \
  F(Color, foregroundColor, colour)                                                            \
  F(Color, hoverForegroundColor, colour)                                                       \
  F(Color, pressedBackgroundColor, colour)                                                     \
  F(Color, pressedForegroundColor, colour)                                                     \
  F(ShadowList, shadows, shadows)                                                              \
  F(LinearGradient, gradient, step)                                                            \
  F(TextDecoration, textDecoration, step)                                                      \
  F(TextDecoration, hoverTextDecoration, step)                                                 \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(double, width, number)                                                                     \
  F(double, height, number)                                                                    \
  F(Duration, longPressDuration, duration)                                                     \
  F(KestHoverStrategies, hoverStrategies, step)                                                \
  F(MainAxisAlignment, mainAxisAlignment, step)                                                \
  F(CrossAxisAlignment, crossAxisAlignment, step)                                              \
  F(TextDirection, textDirection, step)                                                        \
  F(double, gap, number)                                                                       \
  F(bool, expands, fixed)                                                                      \
  F(Offset, pressedOffset, offset)                                                             \
  F(Duration, pressAnimationDuration, duration)                                                \
  F(TextStyle, textStyle, textStyle)
KEST_THEME(KestButtonTheme, KEST_BUTTON_THEME_FIELDS)

} // namespace kest
