/*
 * Declares the progress bar's theme: two colours, two radii and a minimum height, listed once for
 * both macro expansions.
 */
#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// The progress bar: track, indicator and the corners that clip them.
#define KEST_PROGRESS_THEME_FIELDS(F)                                                          \
  F(Color, backgroundColor, colour)                                                            \
  F(Color, foregroundColor, colour)                                                            \
  F(BorderRadius, borderRadius, radii)                                                         \
  F(BorderRadius, innerBorderRadius, radii)                                                    \
  F(double, minHeight, number)
// borderRadius and innerBorderRadius are independent. The default variant sets only the first, so
// a reader of the second has to cope with no value.
KEST_THEME(KestProgressTheme, KEST_PROGRESS_THEME_FIELDS)

} // namespace kest
