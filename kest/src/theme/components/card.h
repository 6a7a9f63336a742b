/*
 * Declares the card theme from one list of rows, each giving a type, a name and a tag. The list is
 * itself a macro that takes another macro, F, and applies it to each row in turn. KEST_THEME
 * receives the list here and KEST_THEME_DEFINE receives it again in card.cpp, so a field added as
 * one row reaches both.
 */
#pragma once

#include "kest/src/utils/border.h"
#include "kest/src/utils/box_shadow.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A framed surface with an optional title row above its content.
#define KEST_CARD_THEME_FIELDS(F)                                                              \
  F(EdgeInsets, padding, insets)                                                               \
  F(Color, backgroundColor, colour)                                                            \
  F(BorderRadius, radius, radii)                                                               \
  F(KestBorder::Ptr, border, border)                                                           \
  F(ShadowList, shadows, shadows)                                                              \
  F(MainAxisAlignment, rowMainAxisAlignment, step)                                             \
  F(CrossAxisAlignment, rowCrossAxisAlignment, step)                                           \
  F(MainAxisAlignment, columnMainAxisAlignment, step)                                          \
  F(CrossAxisAlignment, columnCrossAxisAlignment, step)                                        \
  F(MainAxisSize, rowMainAxisSize, step)                                                       \
  F(MainAxisSize, columnMainAxisSize, step)                                                    \
  F(TextStyle, titleStyle, textStyle)                                                          \
  F(TextStyle, descriptionStyle, textStyle)                                                    \
  F(double, headerGap, number)                                                                 \
  F(double, gap, number)
// The tag is chosen per field and does not follow from the type: MainAxisAlignment is tagged step
// here but fixed in the dialog's list. Each row except the last needs its trailing backslash, or
// the list ends early.
KEST_THEME(KestCardTheme, KEST_CARD_THEME_FIELDS)

} // namespace kest
