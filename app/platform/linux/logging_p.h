#pragma once

// The logging category of tarnwick_platform_linux: "tarnwick.platform_linux".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(platformLinuxLog)
} // namespace tarnwick
