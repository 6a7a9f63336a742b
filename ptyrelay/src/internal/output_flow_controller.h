#pragma once

#include "ptyrelay/src/pty_session.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace tarnwick::ptyrelay {

// Turns output events into the session's single-subscription stream. Credit
// goes back to the library only for bytes delivered to the listener or
// dropped, so a paused listener stops the library's reader once its window
// is used; the queue here never holds more than that window.
class OutputFlowController : public std::enable_shared_from_this<OutputFlowController> {
public:
  using Acknowledge = std::function<void(uint64_t count)>;
  using Action = std::function<void()>;

  OutputFlowController(Acknowledge acknowledge, Action discard, Action drained);

  // The session, kept strongly while the stream is listened to.
  void setWeakOwner(std::weak_ptr<void> owner) { _weakOwner = std::move(owner); }

  PtyOutputSubscription listen(PtyOutput::OnData onData, PtyOutput::OnDone onDone);
  void pause();
  void resume();
  void cancel();
  bool isPaused() const { return _paused; }

  void addNativeOutput(const QByteArray &bytes);
  void handleNativeClosed();
  // The session's close or a protocol error: everything queued and later is
  // acknowledged and dropped, the library discards, the stream closes.
  void closeAndDiscard();

  uint64_t queuedBytes() const { return _queuedBytes; }

private:
  bool canDeliver() const {
    return _listening && !_paused && !_cancelled && !_discarding && !_delivering;
  }
  void deliver(const QByteArray &bytes);
  void drain();
  void notifyDrained();
  void acknowledgeQueued();
  void finishStream();

  Acknowledge _acknowledge;
  Action _discard;
  Action _drained;
  PtyOutput::OnData _onData;
  PtyOutput::OnDone _onDone;
  std::deque<QByteArray> _queue;
  uint64_t _queuedBytes = 0;
  std::weak_ptr<void> _weakOwner;
  std::shared_ptr<void> _owner;
  bool _listenedTo = false;
  bool _listening = false;
  bool _paused = false;
  bool _cancelled = false;  // by the listener
  bool _discarding = false; // by the session's close or a protocol error
  bool _nativeClosed = false;
  bool _drainedNotified = false;
  bool _streamClosed = false;
  bool _doneDelivered = false;
  bool _delivering = false;
};

} // namespace tarnwick::ptyrelay
