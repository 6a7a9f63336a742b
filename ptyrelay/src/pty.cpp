/*
 * Hands the options by move to the shared driver instance and returns its task.
 */
#include "ptyrelay/src/pty.h"

#include "ptyrelay/src/internal/ffi_pty_driver.h"

namespace tarnwick::ptyrelay {

QCoro::Task<std::shared_ptr<PtySession>> Pty::spawn(PtySpawnOptions options) {
  return FfiPtyDriver::instance().spawn(std::move(options));
}

} // namespace tarnwick::ptyrelay
