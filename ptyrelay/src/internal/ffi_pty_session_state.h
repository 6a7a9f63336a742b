/*
 * Declares the state between the event pump and the session: events come in through the handler
 * interface, and results go out as settled values and through the two flow controllers. The exit
 * value reports the process alone, while done also waits until the output has closed and drained.
 * The state calls the library with the session handle but does not give the handle back. Nothing
 * here locks, so events and writes must stay on one thread.
 */
#pragma once

#include "core/async/one_shot.h"
#include "ptyrelay/src/internal/input_flow_controller.h"
#include "ptyrelay/src/internal/native_event_pump.h"
#include "ptyrelay/src/internal/output_flow_controller.h"
#include "ptyrelay/src/internal/settled.h"
#include "ptyrelay/src/pty_capabilities.h"
#include "ptyrelay/src/pty_exit.h"

#include <memory>
#include <optional>
#include <variant>

struct PtySession;

namespace tarnwick::ptyrelay {

class PtyrelayBindings;

// Applies one session's events: settles its lifecycle values and feeds its
// flow controllers.
class FfiPtySessionState : public NativeEventHandler,
                           public std::enable_shared_from_this<FfiPtySessionState> {
public:
  // The constructor is private because the output callbacks need a state already owned by a
  // shared_ptr.
  static std::shared_ptr<FfiPtySessionState> create(std::shared_ptr<PtyrelayBindings> bindings,
                                                    ::PtySession *handle);

  void handleNativeEvent(const NativeEvent &event) override;
  void handleProtocolError(const QString &message, bool wasSessionClosed) override;

  const Settled<bool> &spawned() const { return _spawned; }
  const Settled<PtyExit> &exit() const { return _exit; }
  const Settled<PtyExit> &done() const { return _done; }
  const OneShot<void> &closed() const { return _closed; }
  OutputFlowController &output() { return *_output; }
  const std::shared_ptr<OutputFlowController> &outputController() const { return _output; }
  InputFlowController &input() { return *_input; }

private:
  FfiPtySessionState(std::shared_ptr<PtyrelayBindings> bindings, ::PtySession *handle);
  PtyWriteResult tryWriteNative(uint64_t token, const QByteArray &bytes);
  void handleLifecycleFailure(std::exception_ptr error);
  void failLifecycle(std::exception_ptr error);
  void handleOutputDrained();
  void maybeCompleteDone();

  std::shared_ptr<PtyrelayBindings> _bindings;
  ::PtySession *_handle;
  Settled<bool> _spawned;
  Settled<PtyExit> _exit;
  Settled<PtyExit> _done;
  OneShot<void> _closed;
  // Shared, since a caller may keep reading after the state is gone.
  std::shared_ptr<OutputFlowController> _output;
  std::unique_ptr<InputFlowController> _input;
  // Kept until the output has closed and drained, which may be long after the exit event.
  std::optional<PtyExit> _recordedExit;
  std::optional<PtyCapabilities> _capabilities;
  bool _outputClosed = false;
  bool _outputDrained = false;
  // Separate from _lifecycleFailed, so a protocol error after a lifecycle failure still discards
  // the output.
  bool _protocolErrorSeen = false;
  bool _lifecycleFailed = false;
};

} // namespace tarnwick::ptyrelay
