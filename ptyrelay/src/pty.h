#pragma once

#include "ptyrelay/src/pty_session.h"
#include "ptyrelay/src/pty_spawn_options.h"

#include <qcorotask.h>

#include <memory>

namespace tarnwick::ptyrelay {

// The client's entry point.
class Pty {
public:
  Pty() = delete;
  // Validates, loads and initialises the library when needed, starts the
  // child and completes once it runs. Failures: PtyArgumentError, the
  // PtyStateError of a failed initialisation, PtySpawnException, or the
  // library's load or lookup error.
  static QCoro::Task<std::shared_ptr<PtySession>> spawn(PtySpawnOptions options);
};

} // namespace tarnwick::ptyrelay
