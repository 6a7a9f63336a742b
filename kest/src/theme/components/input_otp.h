/*
 * Declares the theme of the code slots: one text style, size and decoration for the whole row,
 * plus four radii for a slot that is first, last, alone or in the middle.
 */
#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A row of one-character slots for one-time codes; the radii round the
// slots at the ends of a group.
#define KEST_INPUT_OTP_THEME_FIELDS(F)                                                         \
  F(TextStyle, style, textStyle)                                                               \
  F(double, width, number)                                                                     \
  F(double, height, number)                                                                    \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(BorderRadius, firstRadius, radii)                                                          \
  F(BorderRadius, lastRadius, radii)                                                           \
  F(BorderRadius, singleRadius, radii)                                                         \
  F(BorderRadius, middleRadius, radii)
// The list macro ends at the first line without a backslash, so a field appended at the end needs
// one added to the line before it.
KEST_THEME(KestInputOTPTheme, KEST_INPUT_OTP_THEME_FIELDS)

inline const QString kKestMonoFontFamily = QStringLiteral("packages/kest/GeistMono");

} // namespace kest
