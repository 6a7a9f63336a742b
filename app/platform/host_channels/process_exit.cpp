#include "app/platform/host_channels/process_exit.h"

#include "core/async/deadline.h"
#include "core/async/one_shot.h"

#include <QObject>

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
  if (!host.isWindows())
    co_return;
  // At least the whole pause: a coarse timer may end it early.
  QObject context;
  OneShot<void> settled;
  singleShotAfter(std::chrono::milliseconds(500), &context, [settled] { settled.settle(); });
  co_await settled;
}

} // namespace tarnwick
