/*
 * Defines the logging category for the general platform code.
 */
#include "app/platform/logging_p.h"

namespace tarnwick {
Q_LOGGING_CATEGORY(platformLog, "tarnwick.platform")
} // namespace tarnwick
