#include "windows_host/logging_p.h"

namespace tarnwick::host {
Q_LOGGING_CATEGORY(windowsHostLog, "tarnwick.windows_host")
} // namespace tarnwick::host
