/*
 * Defines the logging category that this folder's channel sources write to.
 */
#include "app/platform/host_channels/logging_p.h"

namespace tarnwick {
Q_LOGGING_CATEGORY(hostChannelsLog, "tarnwick.host_channels")
} // namespace tarnwick
