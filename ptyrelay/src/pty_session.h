#pragma once

#include "core/util/enum.h"
#include "ptyrelay/src/pty_exit.h"
#include "ptyrelay/src/pty_size.h"

#include <QByteArray>

#include <qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tarnwick::ptyrelay {

class OutputFlowController;

#define TARNWICK_PTY_WRITE_RESULT(V) V(accepted) V(backpressured) V(closed)
TARNWICK_ENUM(PtyWriteResult, TARNWICK_PTY_WRITE_RESULT)

#define TARNWICK_POSIX_SIGNAL(V) V(int_)
TARNWICK_ENUM(PosixSignal, TARNWICK_POSIX_SIGNAL)

// The one subscription to a session's output. Copies share it; all calls
// are ignored once the stream is gone.
class PtyOutputSubscription {
public:
  PtyOutputSubscription() = default;
  explicit PtyOutputSubscription(std::weak_ptr<OutputFlowController> controller)
      : _controller(std::move(controller)) {}
  void pause() const;
  void resume() const;
  // Ends the subscription: queued and later output is dropped, no done.
  void cancel() const;
  bool isPaused() const;

private:
  std::weak_ptr<OutputFlowController> _controller;
};

// A session's output: a single-subscription stream of byte arrays. Delivery
// is synchronous from the event loop; the library gets its credit back when
// the data callback returns, so pausing inside it stops delivery at once.
// An exception thrown by a callback is logged and its bytes still count as
// delivered.
class PtyOutput {
public:
  using OnData = std::function<void(const QByteArray &bytes)>;
  using OnDone = std::function<void()>;

  explicit PtyOutput(std::shared_ptr<OutputFlowController> controller)
      : _controller(std::move(controller)) {}
  // Delivery starts in a later event-loop turn, so the callbacks can use the
  // subscription. A second listen throws PtyStateError.
  PtyOutputSubscription listen(OnData onData, OnDone onDone = {}) const;

private:
  std::shared_ptr<OutputFlowController> _controller;
};

// Non-blocking input: at most 65536 bytes a call and 1 MiB in flight.
class PtyInput {
public:
  virtual ~PtyInput() = default;
  // Accepted (also for no bytes), backpressured or closed; PtyArgumentError
  // above 65536 bytes, PtyIoException when the library fails the write.
  virtual PtyWriteResult tryWrite(const QByteArray &bytes) = 0;
};

// One child in a pseudo-terminal.
class PtySession {
public:
  virtual ~PtySession() = default;
  virtual int64_t pid() = 0;
  virtual PtyOutput output() = 0;
  virtual PtyInput &input() = 0;
  virtual void resize(PtySize size) = 0;
  virtual void kill() = 0;
  virtual void sendSignal(PosixSignal signal) = 0;
  // Gives the session back; every call shares the first one's outcome.
  virtual QCoro::Task<void> close() = 0;
  // The child's end, once every output byte was delivered or dropped.
  virtual QCoro::Task<PtyExit> done() = 0;
};

} // namespace tarnwick::ptyrelay
