/*
 * Defines the host's logging category and the text of the release filter rules.
 */
#include "windows_host/logging_p.h"

namespace tarnwick::host {
Q_LOGGING_CATEGORY(windowsHostLog, "tarnwick.windows_host")

QString releaseLoggingRules() {
  // Qt lets the last matching rule win, so the webview_cef line must stay below tarnwick.*.info.
  return QStringLiteral("tarnwick.*.debug=false\n"
                        "tarnwick.*.info=false\n"
                        "kest.*.debug=false\n"
                        "kest.*.info=false\n"
                        "tarnwick.webview_cef.info=true\n"
                        "qt.webenginecontext.info=false\n"
                        "default.info=false");
}
} // namespace tarnwick::host
