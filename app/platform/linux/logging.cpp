/*
 * Defines the logging category that the Linux platform code writes to.
 */
#include "app/platform/linux/logging_p.h"

namespace tarnwick {
Q_LOGGING_CATEGORY(platformLinuxLog, "tarnwick.platform_linux")
} // namespace tarnwick
