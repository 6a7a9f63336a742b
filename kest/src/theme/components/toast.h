/*
 * Declares everything that shapes one toast as a single row list and generates the theme class
 * from it. The rows cover its look, its place on screen, its time and animations, and the inner
 * layout of text, action and close button. The close button can be described in two ways, by icon
 * data or by a widget builder.
 */
#pragma once

#include "kest/src/utils/border.h"
#include "kest/src/utils/box_shadow.h"
#include "kest/src/utils/effects.h"
#include "kest/src/utils/position.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"
#include "kest/src/utils/widget_builder.h"

namespace kest {

// One toast: a short notification card with title, description, action and
// close button. Without a closeIconPosition the close button sits 8 from
// the top and from the end edge (the right for left-to-right text).
#define KEST_TOAST_THEME_FIELDS(F)                                                             \
  F(Color, backgroundColor, colour)                                                            \
  F(IconData, closeIconData, step)                                                             \
  F(Alignment, alignment, alignment)                                                           \
  F(Offset, offset, offset)                                                                    \
  F(Duration, duration, duration)                                                              \
  F(EffectList, animateIn, step)                                                               \
  F(EffectList, animateOut, step)                                                              \
  F(TextDirection, textDirection, step)                                                        \
  F(CrossAxisAlignment, crossAxisAlignment, step)                                              \
  F(bool, showCloseIconOnlyWhenHovered, step)                                                  \
  F(TextStyle, titleStyle, textStyle)                                                          \
  F(TextStyle, descriptionStyle, textStyle)                                                    \
  F(EdgeInsets, actionPadding, insets)                                                         \
  F(KestBorder::Ptr, border, border)                                                           \
  F(BorderRadius, radius, radii)                                                               \
  F(ShadowList, shadows, shadows)                                                              \
  F(EdgeInsets, padding, insets)                                                               \
  F(KestPosition, closeIconPosition, position)                                                 \
  F(BoxConstraints, constraints, constraints)                                                  \
  F(KestWidgetBuilder, closeIcon, step)                                                        \
  F(MainAxisAlignment, mainAxisAlignment, step)                                                \
  F(MainAxisSize, mainAxisSize, step)
// The two default toast themes leave offset, duration, both animations, textDirection, radius,
// closeIconPosition, constraints and closeIcon unset, so code that reads these needs its own
// fallback. The effect lists and the builder are tagged step, like the enums, while the border,
// position and constraints each have a tag of their own.
KEST_THEME(KestToastTheme, KEST_TOAST_THEME_FIELDS)

} // namespace kest
