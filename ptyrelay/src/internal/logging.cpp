/*
 * Defines the category object that logging_p.h only declares for its users.
 */
#include "ptyrelay/src/internal/logging_p.h"

namespace tarnwick::ptyrelay {
Q_LOGGING_CATEGORY(ptyrelayLog, "tarnwick.ptyrelay")
} // namespace tarnwick::ptyrelay
