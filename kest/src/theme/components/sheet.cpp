/*
 * Defines the sheet theme and builds its shared default once, on the first call.
 */
#include "kest/src/theme/components/sheet.h"

namespace kest {

KEST_THEME_DEFINE(KestSheetTheme, KEST_SHEET_THEME_FIELDS)

const KestSheetTheme::Ptr &kestSheetThemeDefault() {
  static const KestSheetTheme::Ptr theme = KestSheetTheme::create({.radius = BorderRadius::zero()});
  return theme;
}

} // namespace kest
