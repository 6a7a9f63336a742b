#pragma once

// The logging category of tarnwick_windows_host: "tarnwick.windows_host".

#include <QLoggingCategory>

namespace tarnwick::host {
Q_DECLARE_LOGGING_CATEGORY(windowsHostLog)
} // namespace tarnwick::host
