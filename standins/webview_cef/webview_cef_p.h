#pragma once

// The plug-in's logging category: "tarnwick.webview_cef".

#include <QLoggingCategory>

namespace tarnwick::standins {
Q_DECLARE_LOGGING_CATEGORY(lcCef)
} // namespace tarnwick::standins
