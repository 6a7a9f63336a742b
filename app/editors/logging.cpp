/*
 * Defines the logging category that the header declares for the editors code.
 */
#include "app/editors/logging_p.h"

namespace tarnwick {
Q_LOGGING_CATEGORY(editorsLog, "tarnwick.editors")
} // namespace tarnwick
