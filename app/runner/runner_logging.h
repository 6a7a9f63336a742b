#pragma once

// The runner library's logging category, "tarnwick.runner"; its debug lines
// are off unless enabled (QT_LOGGING_RULES="tarnwick.runner.debug=true").

#include <QLoggingCategory>

namespace tarnwick {

Q_DECLARE_LOGGING_CATEGORY(lcRunner)

} // namespace tarnwick
