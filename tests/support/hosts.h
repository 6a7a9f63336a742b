#pragma once

#include "core/host/host_platform.h"

namespace tarnwick::test {

// The three hosts the studio knows, for tests that run its logic for each.
inline const HostPlatform windowsHost(HostOs::windows);
inline const HostPlatform linuxHost(HostOs::linux);
inline const HostPlatform macHost(HostOs::macos);

} // namespace tarnwick::test
