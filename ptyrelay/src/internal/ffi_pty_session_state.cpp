/*
 * Turns the decoded events of one session into settled values and calls on its two flow
 * controllers. The pump calls in with events or protocol errors; writes go the other way, from the
 * input controller through tryWriteNative() to the library. The done value needs a recorded exit,
 * closed output and drained output, in whatever order they come, so each of the three steps ends
 * by checking for the other two. Failures put an error into the lifecycle values and ask the
 * library to begin closing, while the closed value waits for the library's last event.
 */
#include "ptyrelay/src/internal/ffi_pty_session_state.h"

#include "ptyrelay/src/internal/ptyrelay_bindings.h"
#include "ptyrelay/src/internal/pty_capabilities_codec.h"
#include "ptyrelay/src/pty_exception.h"

namespace tarnwick::ptyrelay {

// The controllers are made here and not in the constructor, because a weak pointer to the state
// exists only once a shared_ptr owns it.
std::shared_ptr<FfiPtySessionState> FfiPtySessionState::create(std::shared_ptr<PtyrelayBindings> bindings,
                                                               ::PtySession *handle) {
  std::shared_ptr<FfiPtySessionState> state(new FfiPtySessionState(std::move(bindings), handle));
  // The controllers may outlive the state (a caller keeps the output); they
  // reach it, and through it the handle, only while it lives.
  std::weak_ptr<FfiPtySessionState> weak = state;
  state->_output = std::make_shared<OutputFlowController>(
      [weak](uint64_t count) {
        if (const auto self = weak.lock())
          self->_bindings->ackOutput(self->_handle, count);
      },
      [weak] {
        if (const auto self = weak.lock())
          self->_bindings->discardOutput(self->_handle);
      },
      [weak] {
        if (const auto self = weak.lock())
          self->handleOutputDrained();
      });
  // A raw pointer is enough: the state alone owns the input controller, so this callback goes away
  // with it.
  state->_input = std::make_unique<InputFlowController>(
      [raw = state.get()](uint64_t token, const QByteArray &bytes) {
        return raw->tryWriteNative(token, bytes);
      });
  return state;
}

FfiPtySessionState::FfiPtySessionState(std::shared_ptr<PtyrelayBindings> bindings, ::PtySession *handle)
    : _bindings(std::move(bindings)), _handle(handle) {}

void FfiPtySessionState::handleNativeEvent(const NativeEvent &event) {
  std::visit(
      [this](const auto &e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, NativeSpawned>) {
          if (!_capabilities)
            _capabilities = e.capabilities;
          _spawned.complete(true);
        } else if constexpr (std::is_same_v<E, NativeSpawnFailed>) {
          handleLifecycleFailure(std::make_exception_ptr(
              PtySpawnException(QStringLiteral("PTY process failed to spawn"), e.error)));
        } else if constexpr (std::is_same_v<E, NativeOutput>) {
          _output->addNativeOutput(e.bytes);
        } else if constexpr (std::is_same_v<E, NativeOutputClosed>) {
          if (!_outputClosed) {
            _outputClosed = true;
            _output->handleNativeClosed();
            maybeCompleteDone();
          }
        } else if constexpr (std::is_same_v<E, NativeWriteComplete>) {
          _input->handleWriteComplete(e.token);
        } else if constexpr (std::is_same_v<E, NativeWritable>) {
          _input->handleWritable();
        } else if constexpr (std::is_same_v<E, NativeInputClosed>) {
          _input->handleClosed(
              std::make_exception_ptr(PtyIoException(QStringLiteral("PTY input closed"), e.error)));
        } else if constexpr (std::is_same_v<E, NativeProcessExit>) {
          // The first exit counts, and none does once a failure has settled _exit. It is recorded
          // before maybeCompleteDone(), which reads it.
          if (!_recordedExit && !_exit.settled()) {
            _recordedExit = e.exit;
            _exit.complete(e.exit);
            maybeCompleteDone();
          }
        } else if constexpr (std::is_same_v<E, NativeAsyncError>) {
          handleLifecycleFailure(
              std::make_exception_ptr(PtyIoException(QStringLiteral("PTY I/O failed"), e.error)));
        } else {
          // The one alternative left is NativeSessionClosed.
          _closed.settle();
        }
      },
      event);
}

void FfiPtySessionState::handleLifecycleFailure(std::exception_ptr error) {
  if (_lifecycleFailed)
    return;
  _lifecycleFailed = true;
  failLifecycle(error);
  _bindings->beginClose(_handle);
}

// Leaves the output controller and _closed alone: the end of the session is still to be reported
// by the library.
void FfiPtySessionState::failLifecycle(std::exception_ptr error) {
  _spawned.fail(error);
  _input->handleClosed(error);
  _exit.fail(error);
  _done.fail(error);
}

// Unlike a lifecycle failure, this also discards the output. A malformed last event such as [10,
// 5] still settles _closed, or a waiter for it would hang; a second protocol error does nothing
// beyond that.
void FfiPtySessionState::handleProtocolError(const QString &message, bool wasSessionClosed) {
  if (_protocolErrorSeen) {
    if (wasSessionClosed)
      _closed.settle();
    return;
  }
  _protocolErrorSeen = true;
  const auto error = std::make_exception_ptr(PtyStateError(message));
  _spawned.fail(error);
  _exit.fail(error);
  _done.fail(error);
  _input->handleClosed(error);
  _output->closeAndDiscard();
  if (wasSessionClosed)
    _closed.settle();
  _bindings->beginClose(_handle);
}

PtyWriteResult FfiPtySessionState::tryWriteNative(uint64_t token, const QByteArray &bytes) {
  ::PtyError error{};
  switch (_bindings->tryWrite(_handle, token, bytes.constData(), uint64_t(bytes.size()), &error)) {
  case PTY_WRITE_ACCEPTED:
    return PtyWriteResult::accepted;
  case PTY_WRITE_BACKPRESSURED:
    return PtyWriteResult::backpressured;
  // The exception passes through InputFlowController::tryWrite(), which closes the input before
  // the caller sees it.
  case PTY_WRITE_ERROR: {
    const PtyNativeError native = readNativeError(error);
    _bindings->beginClose(_handle);
    throw PtyIoException(QStringLiteral("Writing to PTY failed"), native);
  }
  // Any other answer counts as closed, and the input controller then refuses later writes.
  default:
    return PtyWriteResult::closed;
  }
}

void FfiPtySessionState::handleOutputDrained() {
  _outputDrained = true;
  maybeCompleteDone();
}

// With exit code 0 recorded and the output closed but still unread, nothing happens here; the
// drain callback comes later and completes _done with that 0.
void FfiPtySessionState::maybeCompleteDone() {
  if (_recordedExit && _outputClosed && _outputDrained && !_done.settled())
    _done.complete(*_recordedExit);
}

} // namespace tarnwick::ptyrelay
