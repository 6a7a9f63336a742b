#pragma once

// The logging category of tarnwick_update: "tarnwick.update".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(updateLog)
} // namespace tarnwick
