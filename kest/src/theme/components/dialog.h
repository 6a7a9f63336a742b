/*
 * Declares the dialog theme, used for both the primary and the alert dialog, and the close glyph
 * that the primary default refers to. The field list is expanded here and again in dialog.cpp. A
 * default need not fill every row: closeIconPosition is set by neither dialog, and the alert
 * dialog also leaves out the close icon and the actions gap. Code that reads these fields must
 * allow for them being unset.
 */
#pragma once

#include "kest/src/utils/box_border.h"
#include "kest/src/utils/box_shadow.h"
#include "kest/src/utils/effects.h"
#include "kest/src/utils/position.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The modal dialog's box, close button, layout, animations and barrier.
#define KEST_DIALOG_THEME_FIELDS(F)                                                            \
  F(IconData, closeIconData, step)                                                             \
  F(KestPosition, closeIconPosition, position)                                                 \
  F(BorderRadius, radius, radii)                                                               \
  F(Color, backgroundColor, colour)                                                            \
  F(bool, expandActionsWhenTiny, fixed)                                                        \
  F(EdgeInsets, padding, insets)                                                               \
  F(double, gap, number)                                                                       \
  F(EffectList, animateIn, fixed)                                                              \
  F(EffectList, animateOut, fixed)                                                             \
  F(BoxConstraints, constraints, constraints)                                                  \
  F(BoxBorder, border, boxBorder)                                                              \
  F(ShadowList, shadows, shadows)                                                              \
  F(bool, removeBorderRadiusWhenTiny, fixed)                                                   \
  F(TextStyle, titleStyle, textStyle)                                                          \
  F(TextStyle, descriptionStyle, textStyle)                                                    \
  F(Alignment, alignment, alignment)                                                           \
  F(MainAxisAlignment, mainAxisAlignment, fixed)                                               \
  F(CrossAxisAlignment, crossAxisAlignment, fixed)                                             \
  F(double, actionsGap, number)                                                                \
  F(Color, barrierColor, colour)                                                               \
  F(double, barrierBlurSigma, number)
// Each row hands F exactly three arguments, split at the commas. A type that holds a comma outside
// parentheses, such as std::pair<int, int>, would be cut in two and needs an alias first; the list
// types here are single names for that reason to hold. Alignments are tagged fixed in this list,
// unlike in the card's.
KEST_THEME(KestDialogTheme, KEST_DIALOG_THEME_FIELDS)

// The close glyph of the kit's icon font.
inline constexpr IconData kKestCloseIcon{0xE1B2};

} // namespace kest
