/*
 * Holds the single definition behind the logging category's header, which only declares it; a
 * second would clash at link time.
 */
#include "kest/src/components/logging_p.h"

namespace kest {
Q_LOGGING_CATEGORY(kestComponentsLog, "kest.components")
} // namespace kest
