/*
 * Declares the floating panel's theme: its effects and reverse duration, where it is anchored, and
 * the look of its surface.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/position.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A floating panel anchored to an element.
#define KEST_POPOVER_THEME_FIELDS(F)                                                           \
  F(EffectList, effects, fixed)                                                                \
  F(ShadowList, shadows, fixed)                                                                \
  F(EdgeInsets, padding, insets)                                                               \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(KestAnchorAuto, anchor, fixed)                                                             \
  F(Duration, reverseDuration, duration)                                                       \
  F(TextStyle, textStyle, textStyle)
// The shadows field here and the one inside decoration are separate and must be set one by one.
// The anchor is tagged fixed here but step in the select list.
KEST_THEME(KestPopoverTheme, KEST_POPOVER_THEME_FIELDS)

} // namespace kest
