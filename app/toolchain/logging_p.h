#pragma once

// The logging category of tarnwick_toolchain: "tarnwick.toolchain".

#include <QLoggingCategory>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(toolchainLog)
} // namespace tarnwick
