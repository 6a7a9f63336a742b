/*
 * Declares the select's theme in one list that serves both the trigger and the floating list.
 * decoration and padding belong to the trigger, while popoverDecoration, optionsPadding and
 * searchPadding are kept apart from them, so either part can be restyled alone. KEST_THEME makes
 * the class from the list.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/position.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The select's trigger and the floating list of options it opens.
#define KEST_SELECT_THEME_FIELDS(F)                                                            \
  F(Duration, popoverReverseDuration, duration)                                                \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(double, minWidth, number)                                                                  \
  F(double, maxWidth, number)                                                                  \
  F(double, maxHeight, number)                                                                 \
  F(double, minHeight, number)                                                                 \
  F(EdgeInsets, padding, insets)                                                               \
  F(EdgeInsets, optionsPadding, insets)                                                        \
  F(bool, showScrollToTop, step)                                                               \
  F(bool, showScrollToBottom, step)                                                            \
  F(KestAnchorAuto, anchor, step)                                                              \
  F(EdgeInsets, searchPadding, insets)                                                         \
  F(KestDecoration::Ptr, popoverDecoration, decoration)
// Width and height each have a lower and an upper bound, but the default variant sets no maxWidth,
// so a reader must treat a missing value as its own case.
KEST_THEME(KestSelectTheme, KEST_SELECT_THEME_FIELDS)

} // namespace kest
