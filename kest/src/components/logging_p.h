#pragma once

// The logging category of kest_components: "kest.components".

#include <QLoggingCategory>

namespace kest {
Q_DECLARE_LOGGING_CATEGORY(kestComponentsLog)
} // namespace kest
