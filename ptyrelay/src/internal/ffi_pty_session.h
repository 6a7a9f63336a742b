#pragma once

#include "core/async/one_shot.h"
#include "ptyrelay/src/internal/ffi_pty_session_state.h"
#include "ptyrelay/src/internal/native_event_pump.h"
#include "ptyrelay/src/pty_session.h"

#include <QVariant>

#include <memory>

struct PtySession;

namespace tarnwick::ptyrelay {

class PtyrelayBindings;

// The client's object for one library session handle. It gives its
// reference back once: released by close() after the library's session
// closed, or abandoned by the destructor of a session never closed.
class FfiPtySession : public PtySession, public std::enable_shared_from_this<FfiPtySession> {
public:
  FfiPtySession(std::shared_ptr<PtyrelayBindings> bindings, ::PtySession *handle,
                std::shared_ptr<NativeEventPump> pump);
  ~FfiPtySession() override;

  // Once, by the spawn: the pump starts handing events to the state.
  void attach();
  // Completes on spawned; fails with the lifecycle's failure.
  QCoro::Task<void> waitForSpawn();

  int64_t pid() override;
  PtyOutput output() override;
  PtyInput &input() override;
  void resize(PtySize size) override;
  void kill() override;
  void sendSignal(PosixSignal signal) override;
  QCoro::Task<void> close() override;
  QCoro::Task<PtyExit> done() override;

  // For tests: the port, a crafted message posted into it as if by the
  // library, and the state behind the session.
  int64_t port() const { return _pump->port(); }
  bool injectMessage(QVariant message);
  FfiPtySessionState &state() { return *_state; }

private:
  static QCoro::Task<void> runClose(std::shared_ptr<FfiPtySession> self);
  void throwIfClosed() const;

  std::shared_ptr<PtyrelayBindings> _bindings;
  ::PtySession *_handle;
  std::shared_ptr<NativeEventPump> _pump;
  std::shared_ptr<FfiPtySessionState> _state;
  OneShot<void> _closeFinished;
  bool _closed = false;
  bool _closeStarted = false;
  bool _released = false;
};

} // namespace tarnwick::ptyrelay
