#pragma once

// The logging category of tarnwick_engine: "tarnwick.engine".

#include <QLoggingCategory>

namespace tarnwick::engine {
Q_DECLARE_LOGGING_CATEGORY(engineLog)
} // namespace tarnwick::engine
