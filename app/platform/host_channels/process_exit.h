#pragma once

#include "core/host/host_platform.h"

#include <QCoro/QCoroTask>

namespace tarnwick {

// Ends the process at once with exit code 0: no teardown, no replies.
[[noreturn]] void quitApp();

// Lets the local (AF_UNIX) sockets of just-stopped child processes settle
// before the process ends: 500 ms on Windows, nothing elsewhere.
QCoro::Task<> settleAfUnixSockets(HostPlatform host = currentHost());

} // namespace tarnwick
