/*
 * Builds the page's theme scripts; the resource text must leave its function open, because the
 * first call and the closing `})();` are appended here.
 */
#include "app/preview/preview_theme.h"

#include "app/preview/preview_scripts.h"

namespace tarnwick::preview {

QString previewThemeShimScript(bool isDark) {
  static const QString body = detail::scriptText(QStringLiteral("theme_shim.js"));
  return body + QStringLiteral("\n  window.tarnwickApplyPreviewTheme(%1);\n})();").arg(isDark ? "true" : "false");
}

QString previewThemeApplyCall(bool isDark) {
  return QStringLiteral("window.tarnwickApplyPreviewTheme(%1);").arg(isDark ? "true" : "false");
}

} // namespace tarnwick::preview
