#pragma once

#include "ptyrelay/src/pty_capabilities.h"

#include <cstdint>

namespace tarnwick::ptyrelay {

// The spawned event's capability number is not interpreted.
inline PtyCapabilities decodePtyCapabilities(int64_t) { return {}; }

} // namespace tarnwick::ptyrelay
