#pragma once

#include <QString>

namespace tarnwick::preview {

// The theme shim for a page first shown dark or light.
QString previewThemeShimScript(bool isDark);
// The one statement that switches a page with the shim to dark or light.
QString previewThemeApplyCall(bool isDark);

} // namespace tarnwick::preview
