/*
 * Defines the logging category that toolchain code writes its messages to.
 */
#include "app/toolchain/logging_p.h"

namespace tarnwick {
Q_LOGGING_CATEGORY(toolchainLog, "tarnwick.toolchain")
} // namespace tarnwick
