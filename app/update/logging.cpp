#include "app/update/logging_p.h"

namespace tarnwick {
Q_LOGGING_CATEGORY(updateLog, "tarnwick.update")
} // namespace tarnwick
