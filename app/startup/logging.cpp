/*
 * Holds the one definition behind the header's declaration of the start-up log.
 */
#include "app/startup/logging_p.h"

namespace tarnwick {
Q_LOGGING_CATEGORY(startupLog, "tarnwick.startup")
} // namespace tarnwick
