#pragma once

// The logging category of tarnwick_session: "tarnwick.session".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(sessionLog)
} // namespace tarnwick
