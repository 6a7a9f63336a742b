#pragma once

#include "kest/src/utils/geometry.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A panel that slides in from an edge of the screen.
#define KEST_SHEET_THEME_FIELDS(F) F(BorderRadius, radius, radii)
KEST_THEME(KestSheetTheme, KEST_SHEET_THEME_FIELDS)

// The kit's one sheet default (square corners), the same for every variant;
// the theme data merges onto it.
const KestSheetTheme::Ptr &kestSheetThemeDefault();

} // namespace kest
