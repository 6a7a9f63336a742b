#pragma once

// The logging category of tarnwick_host_channels: "tarnwick.host_channels".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(hostChannelsLog)
} // namespace tarnwick
