#pragma once

// The logging category of tarnwick_ptyrelay: "tarnwick.ptyrelay".

#include <QLoggingCategory>

namespace tarnwick::ptyrelay {
Q_DECLARE_LOGGING_CATEGORY(ptyrelayLog)
} // namespace tarnwick::ptyrelay
