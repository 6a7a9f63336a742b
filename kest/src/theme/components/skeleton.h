/*
 * Declares the values of a pulsing placeholder as one row list, from which the theme class and its
 * definitions in the source file are both generated.
 */
#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/curves.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A placeholder block pulsing between two colours.
#define KEST_SKELETON_THEME_FIELDS(F)                                                          \
  F(Color, color1, colour)                                                                     \
  F(Color, color2, colour)                                                                     \
  F(BorderRadius, radius, radii)                                                               \
  F(Duration, duration, duration)                                                              \
  F(Curve, curve, fixed)                                                                       \
  F(bool, animate, fixed)
// The duration row has its own tag, while curve and animate are both fixed, so the timing values
// are not all treated alike.
KEST_THEME(KestSkeletonTheme, KEST_SKELETON_THEME_FIELDS)

} // namespace kest
