/*
 * Declares the accordion's theme record from one field list, where each entry gives a type, a name
 * and a kind word for the theme macros.
 */
#pragma once

#include "kest/src/utils/curves.h"
#include "kest/src/utils/effects.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// Sections whose content opens below a title, with a turning indicator.
#define KEST_ACCORDION_THEME_FIELDS(F)                                                         \
  F(IconData, iconData, step)                                                                  \
  F(EffectList, iconEffects, step)                                                             \
  F(EdgeInsets, padding, insets)                                                               \
  F(TextStyle, titleStyle, textStyle)                                                          \
  F(Curve, curve, step)                                                                        \
  F(Duration, duration, duration)
// KEST_THEME_DEFINE in accordion.cpp takes the same list, so a new field is added in one place.
// Order matters too, since designated initialisers must follow declaration order.
KEST_THEME(KestAccordionTheme, KEST_ACCORDION_THEME_FIELDS)

} // namespace kest
