/*
 * Defines the engine's logging category, which the header only declares.
 */
#include "engine/logging_p.h"

namespace tarnwick::engine {
Q_LOGGING_CATEGORY(engineLog, "tarnwick.engine")
} // namespace tarnwick::engine
