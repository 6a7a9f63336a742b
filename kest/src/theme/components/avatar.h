/*
 * Declares the avatar's theme record from a single field list, which avatar.cpp passes again to
 * the defining macro so that both stay in step.
 */
#pragma once

#include "kest/src/utils/shape_border.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

#define KEST_AVATAR_THEME_FIELDS(F)                                                            \
  F(Size, size, size)                                                                          \
  F(ShapeBorder, shape, shape)                                                                 \
  F(Color, backgroundColor, colour)
KEST_THEME(KestAvatarTheme, KEST_AVATAR_THEME_FIELDS)

} // namespace kest
