/*
 * Generates the tooltip theme record from one field list covering timing, effects, placement, look
 * and arrow. KestDefaultThemeVariant::tooltipTheme() fills the record with the kit's defaults.
 * tooltip.cpp expands the same list again for the definitions, so a field is declared in the list
 * alone.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/hover_strategies.h"
#include "kest/src/utils/position.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A small floating label shown while its element is hovered, with an arrow
// pointing at the element.
#define KEST_TOOLTIP_THEME_FIELDS(F)                                                           \
  F(Duration, waitDuration, duration)                                                          \
  F(EffectList, effects, step)                                                                 \
  F(KestAnchorAuto, anchor, step)                                                              \
  F(EdgeInsets, padding, insets)                                                               \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(KestHoverStrategies, hoverStrategies, step)                                                \
  F(Duration, longPressDuration, duration)                                                     \
  F(Duration, duration, duration)                                                              \
  F(Duration, reverseDuration, duration)                                                       \
  F(TextStyle, textStyle, textStyle)                                                           \
  F(double, maxWidth, number)                                                                  \
  F(bool, showArrow, step)                                                                     \
  F(double, arrowSize, number)                                                                 \
  F(double, arrowRadius, number)
// Designated initialisers follow declaration order, so create({...}) must name effects before
// anchor and anchor before padding. The flag, the effect list, the anchor and the hover strategies
// have the kind step, while plain sizes have number.
KEST_THEME(KestTooltipTheme, KEST_TOOLTIP_THEME_FIELDS)

} // namespace kest
