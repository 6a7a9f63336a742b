#pragma once

// The logging category of tarnwick_platform: "tarnwick.platform".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(platformLog)
} // namespace tarnwick
