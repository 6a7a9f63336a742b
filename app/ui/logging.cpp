/*
 * Defines the uiLog category once for the sources that include its declaration.
 */
#include "app/ui/logging_p.h"

namespace tarnwick {
Q_LOGGING_CATEGORY(uiLog, "tarnwick.ui")
} // namespace tarnwick
