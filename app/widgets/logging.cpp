/*
 * Holds the single definition behind the category that the header declares.
 */
#include "app/widgets/logging_p.h"

namespace tarnwick {
Q_LOGGING_CATEGORY(widgetsLog, "tarnwick.widgets")
} // namespace tarnwick
