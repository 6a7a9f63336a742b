#pragma once

// The logging category of tarnwick_editors: "tarnwick.editors".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(editorsLog)
} // namespace tarnwick
