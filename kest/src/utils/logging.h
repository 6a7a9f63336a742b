#pragma once

// The kit's logging categories, all declared here and defined in
// logging.cpp. Each is named "kest.<folder>" after the kit folder that logs
// ("kest.i18n", "kest.theme", ...); add one here when a folder first logs.
#include <QLoggingCategory>

namespace kest {

Q_DECLARE_LOGGING_CATEGORY(kestI18nLog)  // "kest.i18n"
Q_DECLARE_LOGGING_CATEGORY(kestThemeLog) // "kest.theme"
Q_DECLARE_LOGGING_CATEGORY(kestUtilsLog) // "kest.utils"

} // namespace kest
