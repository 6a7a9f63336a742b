/*
 * Defines the one category object behind the declaration that session sources share.
 */
#include "app/session/logging_p.h"

namespace tarnwick {
Q_LOGGING_CATEGORY(sessionLog, "tarnwick.session")
} // namespace tarnwick
