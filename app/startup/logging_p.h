#pragma once

// The logging category of tarnwick_startup: "tarnwick.startup".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(startupLog)
} // namespace tarnwick
