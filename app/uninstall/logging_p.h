#pragma once

// The logging category of tarnwick_uninstall: "tarnwick.uninstall".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(uninstallLog)
} // namespace tarnwick
