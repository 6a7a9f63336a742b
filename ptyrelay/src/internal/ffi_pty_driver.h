#pragma once

#include "ptyrelay/src/pty_session.h"
#include "ptyrelay/src/pty_spawn_options.h"

#include <qcorotask.h>

#include <memory>

struct PtyEventPosting;

namespace tarnwick::ptyrelay {

class PtyrelayBindings;

// The process-wide binding: the library is loaded at the first spawn and
// handed the posting facility until that has once succeeded.
class FfiPtyDriver {
public:
  static FfiPtyDriver &instance();

  QCoro::Task<std::shared_ptr<PtySession>> spawn(PtySpawnOptions options);

  // The loaded library (loading it when needed).
  PtyrelayBindings &bindings();

  // For tests: the facility handed to the initialiser instead of the
  // registry's (nullptr restores it).
  void setPostingForTest(const PtyEventPosting *posting) { _testPosting = posting; }

private:
  FfiPtyDriver() = default;
  void ensureInitialized();

  std::shared_ptr<PtyrelayBindings> _bindings;
  const PtyEventPosting *_testPosting = nullptr;
  bool _initialized = false;
};

} // namespace tarnwick::ptyrelay
