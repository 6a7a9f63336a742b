/*
 * Defines the log categories the kit's folders write to.
 */
#include "kest/src/utils/logging.h"

namespace kest {

Q_LOGGING_CATEGORY(kestI18nLog, "kest.i18n")
Q_LOGGING_CATEGORY(kestThemeLog, "kest.theme")
Q_LOGGING_CATEGORY(kestUtilsLog, "kest.utils")

} // namespace kest
