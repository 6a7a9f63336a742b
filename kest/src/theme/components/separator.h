/*
 * Declares the separator's theme, with one line colour and thickness for both directions but a
 * separate margin for each.
 */
#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The separator line; the toolkit theme takes its divider from it too.
#define KEST_SEPARATOR_THEME_FIELDS(F)                                                         \
  F(Color, color, colour)                                                                      \
  F(double, thickness, number)                                                                 \
  F(EdgeInsets, horizontalMargin, insets)                                                      \
  F(EdgeInsets, verticalMargin, insets)                                                        \
  F(BorderRadius, radius, radii)
// radius gets no value in the default variant. Since the toolkit's divider also draws on this
// theme, a change to these fields reaches beyond the separator itself.
KEST_THEME(KestSeparatorTheme, KEST_SEPARATOR_THEME_FIELDS)

} // namespace kest
