/*
 * Defines the log category, which passes warnings and worse by default.
 */
#include "app/runner/runner_logging.h"

namespace tarnwick {

Q_LOGGING_CATEGORY(lcRunner, "tarnwick.runner", QtWarningMsg)

} // namespace tarnwick
