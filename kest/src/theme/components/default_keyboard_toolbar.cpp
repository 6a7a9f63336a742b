/*
 * Builds the keyboard toolbar default, with the bar in the scheme's accent colour and a fixed
 * English label that does not pass through Qt's translation.
 */
#include "kest/src/theme/components/default_keyboard_toolbar.h"

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestDefaultKeyboardToolbarTheme, KEST_DEFAULT_KEYBOARD_TOOLBAR_THEME_FIELDS)

KestDefaultKeyboardToolbarTheme::Ptr KestDefaultThemeVariant::defaultKeyboardToolbarTheme() const {
  return KestDefaultKeyboardToolbarTheme::create(
      {.color = colorScheme->accent(), .doneText = QStringLiteral("Done")});
}

} // namespace kest
