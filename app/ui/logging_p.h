#pragma once

// The logging category of tarnwick_ui: "tarnwick.ui".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(uiLog)
} // namespace tarnwick
