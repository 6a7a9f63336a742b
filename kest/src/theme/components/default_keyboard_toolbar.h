#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/theme_contract.h"

#include <QString>

namespace kest {

// The bar with a done action that accompanies the on-screen keyboard.
#define KEST_DEFAULT_KEYBOARD_TOOLBAR_THEME_FIELDS(F)                                          \
  F(Color, color, colour)                                                                      \
  F(QString, doneText, fixed)
KEST_THEME(KestDefaultKeyboardToolbarTheme, KEST_DEFAULT_KEYBOARD_TOOLBAR_THEME_FIELDS)

} // namespace kest
