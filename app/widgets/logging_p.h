#pragma once

// The logging category of tarnwick_widgets: "tarnwick.widgets".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(widgetsLog)
} // namespace tarnwick
