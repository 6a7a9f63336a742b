#pragma once

// The logging category of tarnwick_windows_host: "tarnwick.windows_host".

#include <QLoggingCategory>

namespace tarnwick::host {
Q_DECLARE_LOGGING_CATEGORY(windowsHostLog)

// What a Release start logs: warnings and how the preview renders. The
// studio's trace and the browser engine's start-up report stay off unless
// QT_LOGGING_RULES (which Qt reads after these) turns them on.
QString releaseLoggingRules();
} // namespace tarnwick::host
