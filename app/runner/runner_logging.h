#pragma once

// The runner library's logging categories, all named "tarnwick.runner...".
// Debug lines are off unless enabled (QT_LOGGING_RULES).

#include <QLoggingCategory>

namespace tarnwick {

Q_DECLARE_LOGGING_CATEGORY(lcRunner)
Q_DECLARE_LOGGING_CATEGORY(lcRunnerRpc)

} // namespace tarnwick
