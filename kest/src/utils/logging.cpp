#include "kest/src/utils/logging.h"

namespace kest {

Q_LOGGING_CATEGORY(kestI18nLog, "kest.i18n")

} // namespace kest
