#include "app/platform/process_exit.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tarnwick {

void quitApp() {
  // Log lines written so far still reach their files; nothing else runs.
  std::fflush(nullptr);
  std::_Exit(0);
}

QCoro::Task<> settleAfUnixSockets(HostPlatform host) {
  if (host.isWindows())
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
}

} // namespace tarnwick
