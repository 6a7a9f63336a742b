#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

#define KEST_SPINNER_THEME_FIELDS(F)                                                           \
  F(Color, color, colour)                                                                      \
  F(Color, trackColor, colour)                                                                 \
  F(double, size, number)                                                                      \
  F(double, strokeWidth, number)                                                               \
  F(Duration, duration, duration)
KEST_THEME(KestSpinnerTheme, KEST_SPINNER_THEME_FIELDS)

// The kit's one spinner default (size 16, stroke 2, 900 ms, no colours),
// the same for every variant; the theme data merges onto it.
const KestSpinnerTheme::Ptr &kestSpinnerThemeDefault();

} // namespace kest
