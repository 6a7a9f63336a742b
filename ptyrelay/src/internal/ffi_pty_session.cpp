/*
 * Wraps one native PTY session: commands go down through the bindings, while the pump is attached
 * to the shared state whose spawn, exit and closed results the coroutines here wait for. The
 * handle is given up once, by release at the end of runClose or by abandon in the destructor, and
 * _released keeps the two apart. After runClose has set _closed, pid, resize, kill and sendSignal
 * throw instead of using the handle.
 */
#include "ptyrelay/src/internal/ffi_pty_session.h"

#include "core/async/async.h"
#include "ptyrelay/src/internal/native_port_registry.h"
#include "ptyrelay/src/internal/ptyrelay_bindings.h"
#include "ptyrelay/src/pty_exception.h"

#include <csignal>

namespace tarnwick::ptyrelay {

FfiPtySession::FfiPtySession(std::shared_ptr<PtyrelayBindings> bindings, ::PtySession *handle,
                             std::shared_ptr<NativeEventPump> pump)
    : _bindings(std::move(bindings)), _handle(handle), _pump(std::move(pump)),
      _state(FfiPtySessionState::create(_bindings, handle)) {}

FfiPtySession::~FfiPtySession() {
  // Never closed: the library closes the session without posting and frees
  // it when its threads end; nobody waits for anything here.
  if (!_released) {
    _released = true;
    _bindings->abandon(_handle);
    _pump->abandoned();
  }
}

// Needs a session already owned by a shared_ptr: during construction weak_from_this() is still
// empty, so this cannot move into the constructor.
void FfiPtySession::attach() { _pump->attach(_state.get(), weak_from_this()); }

QCoro::Task<void> FfiPtySession::waitForSpawn() {
  const Settled<bool> spawned = _state->spawned();
  co_await spawned.wait();
}

void FfiPtySession::throwIfClosed() const {
  if (_closed)
    throw PtyClosedException();
}

int64_t FfiPtySession::pid() {
  throwIfClosed();
  return _bindings->pid(_handle);
}

PtyOutput FfiPtySession::output() {
  _state->output().setWeakOwner(weak_from_this());
  return PtyOutput(_state->outputController());
}

PtyInput &FfiPtySession::input() {
  _state->input().setWeakOwner(weak_from_this());
  return _state->input();
}

void FfiPtySession::resize(PtySize size) {
  throwIfClosed();
  size.validate();
  ::PtySize record{size.rows, size.columns, 0, 0};
  ::PtyError error{};
  // A return of 0 means failure, and the details are then read from the error record.
  if (_bindings->resize(_handle, record, &error) == 0)
    throw PtyIoException(QStringLiteral("Resizing PTY failed"), readNativeError(error));
}

void FfiPtySession::kill() {
  throwIfClosed();
  ::PtyError error{};
  if (_bindings->kill(_handle, &error) == 0)
    throw PtyIoException(QStringLiteral("Killing PTY failed"), readNativeError(error));
}

void FfiPtySession::sendSignal(PosixSignal signal) {
  throwIfClosed();
#if defined(_WIN32)
  (void)signal;
  throw PtyUnsupportedException();
#else
  int number = 0;
  switch (signal) {
  case PosixSignal::int_:
    number = SIGINT;
    break;
  }
  ::PtyError error{};
  if (_bindings->sendSignal(_handle, number, &error) == 0)
    throw PtyIoException(QStringLiteral("Signalling PTY failed"), readNativeError(error));
#endif
}

// The first call starts the teardown; later ones only wait for the same _closeFinished. runClose
// holds its own shared_ptr, so the session outlives the teardown even if callers let go meanwhile.
QCoro::Task<void> FfiPtySession::close() {
  if (!_closeStarted) {
    _closeStarted = true;
    detach(runClose(shared_from_this()), QStringLiteral("PtySession.close"));
  }
  const OneShot<void> finished = _closeFinished;
  co_await finished;
}

QCoro::Task<void> FfiPtySession::runClose(std::shared_ptr<FfiPtySession> self) {
  // Set before beginClose, so the checked calls are already refused while the native side closes.
  self->_closed = true;
  self->_state->input().closeWithError(std::make_exception_ptr(PtyClosedException()));
  self->_bindings->beginClose(self->_handle);
  const OneShot<void> closed = self->_state->closed();
  co_await closed;
  self->_state->output().closeAndDiscard();
  self->_pump->close();
  // Marked before the release so that the destructor does not abandon a handle already given back.
  if (!self->_released) {
    self->_released = true;
    self->_bindings->release(self->_handle);
    self->_pump->released();
  }
  // Settled last: whoever awaits close() resumes after the handle has been released.
  self->_closeFinished.settle();
}

QCoro::Task<PtyExit> FfiPtySession::done() {
  const auto self = shared_from_this(); // reachable until done settles
  const Settled<PtyExit> done = _state->done();
  co_return co_await done.wait();
}

bool FfiPtySession::injectMessage(QVariant message) {
  return NativePortRegistry::instance().inject(_pump->port(), std::move(message));
}

} // namespace tarnwick::ptyrelay
