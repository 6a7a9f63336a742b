#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// An icon beside a title and a description inside a framed box; one record
// per alert variant.
#define KEST_ALERT_THEME_FIELDS(F)                                                             \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(EdgeInsets, iconPadding, insets)                                                           \
  F(Color, iconColor, colour)                                                                  \
  F(TextStyle, titleStyle, textStyle)                                                          \
  F(TextStyle, descriptionStyle, textStyle)                                                    \
  F(double, iconSize, number)                                                                  \
  F(double, gap, number)
KEST_THEME(KestAlertTheme, KEST_ALERT_THEME_FIELDS)

} // namespace kest
