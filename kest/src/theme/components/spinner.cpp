/*
 * Defines the spinner theme and holds its one shared default.
 */
#include "kest/src/theme/components/spinner.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestSpinnerTheme, KEST_SPINNER_THEME_FIELDS)

const KestSpinnerTheme::Ptr &kestSpinnerThemeDefault() {
  // Built on the first call and kept, so later calls return the same object.
  static const KestSpinnerTheme::Ptr theme = KestSpinnerTheme::create(
      {.size = 16, .strokeWidth = 2, .duration = std::chrono::milliseconds(900)});
  return theme;
}

} // namespace kest
