#include "kest/src/theme/components/sheet.h"

namespace kest {

const KestSheetTheme::Ptr &kestSheetThemeDefault() {
  static const KestSheetTheme::Ptr theme = KestSheetTheme::create({.radius = BorderRadius::zero()});
  return theme;
}

} // namespace kest
