/*
 * Passes native output chunks through one queue to a single listener and returns credit for each
 * chunk after its callback, or when it is dropped. listen() arms delivery for a later event-loop
 * turn; from then on drain() hands the chunks out, and resumed listening, new output and the
 * native close all lead into it. The end has two signals: the drained action runs once the native
 * side has closed and the queue is empty, while the listener's done callback also needs a started,
 * unpaused, uncancelled subscription. Nothing here locks, so calls must come from one thread.
 */
#include "ptyrelay/src/internal/output_flow_controller.h"

#include "ptyrelay/src/pty_exception.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace tarnwick::ptyrelay {

Q_LOGGING_CATEGORY(ptyOutputLog, "tarnwick.ptyrelay.output")

void PtyOutputSubscription::pause() const {
  if (auto controller = _controller.lock())
    controller->pause();
}
void PtyOutputSubscription::resume() const {
  if (auto controller = _controller.lock())
    controller->resume();
}
void PtyOutputSubscription::cancel() const {
  if (auto controller = _controller.lock())
    controller->cancel();
}
bool PtyOutputSubscription::isPaused() const {
  const auto controller = _controller.lock();
  return controller && controller->isPaused();
}

PtyOutputSubscription PtyOutput::listen(OnData onData, OnDone onDone) const {
  return _controller->listen(std::move(onData), std::move(onDone));
}

OutputFlowController::OutputFlowController(Acknowledge acknowledge, Action discard, Action drained)
    : _acknowledge(std::move(acknowledge)), _discard(std::move(discard)), _drained(std::move(drained)) {}

PtyOutputSubscription OutputFlowController::listen(PtyOutput::OnData onData, PtyOutput::OnDone onDone) {
  if (_listenedTo)
    throw PtyStateError(QStringLiteral("Stream has already been listened to."));
  // Stays set for good, so even a cancelled stream refuses a second listener.
  _listenedTo = true;
  _onData = std::move(onData);
  _onDone = std::move(onDone);
  // From here the stream keeps its owner alive; cancel(), closeAndDiscard() and finishStream()
  // each clear _owner to end that hold.
  _owner = _weakOwner.lock();
  // Delivery begins in the next turn, once the caller holds the subscription.
  std::weak_ptr<OutputFlowController> weak = weak_from_this();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak] {
        if (auto self = weak.lock()) {
          if (self->_cancelled)
            return;
          self->_listening = true;
          self->drain();
        }
      },
      Qt::QueuedConnection);
  return PtyOutputSubscription(weak_from_this());
}

void OutputFlowController::pause() {
  if (!_cancelled)
    _paused = true;
}

void OutputFlowController::resume() {
  if (!_paused)
    return;
  // When called inside a data callback, drain() returns at once and its outer loop sees the
  // cleared flag.
  _paused = false;
  drain();
}

void OutputFlowController::cancel() {
  if (_cancelled || !_listenedTo)
    return;
  // Dropping the owner may drop the last reference to this controller. Locals die in reverse
  // order, so the owner goes first while keep still holds the controller.
  const auto keep = shared_from_this();
  const auto owner = std::exchange(_owner, nullptr);
  _cancelled = true;
  _onData = nullptr;
  _onDone = nullptr;
  acknowledgeQueued();
  _discard();
  notifyDrained();
}

void OutputFlowController::addNativeOutput(const QByteArray &bytes) {
  if (_cancelled || _discarding || _nativeClosed) {
    _acknowledge(uint64_t(bytes.size()));
    return;
  }
  // Through the queue, so a chunk never overtakes one held back earlier.
  _queue.push_back(bytes);
  _queuedBytes += uint64_t(bytes.size());
  drain();
}

void OutputFlowController::handleNativeClosed() {
  _nativeClosed = true;
  drain();
}

void OutputFlowController::closeAndDiscard() {
  const auto keep = shared_from_this();
  const auto owner = std::exchange(_owner, nullptr);
  _discarding = true;
  acknowledgeQueued();
  _discard();
  // No-ops from here on, so later chunks, or one still being delivered, no longer reach the
  // owner's actions.
  _acknowledge = [](uint64_t) {};
  _discard = [] {};
  _nativeClosed = true;
  notifyDrained();
  finishStream();
}

void OutputFlowController::deliver(const QByteArray &bytes) {
  const auto keep = shared_from_this();
  const auto owner = _owner; // the listener may cancel; the session outlives this call
  _delivering = true;
  try {
    if (_onData)
      _onData(bytes);
  } catch (const std::exception &error) {
    qCWarning(ptyOutputLog).noquote() << "PTY output listener failed:" << errorText(error);
  } catch (...) {
    qCWarning(ptyOutputLog) << "PTY output listener failed";
  }
  _delivering = false;
  _acknowledge(uint64_t(bytes.size()));
}

void OutputFlowController::drain() {
  if (_delivering)
    return; // the delivery in progress goes on with the queue
  const auto keep = shared_from_this();
  const auto owner = _owner;
  while (canDeliver() && !_queue.empty()) {
    // The chunk leaves the queue and the count before its callback runs, so re-entrant calls see a
    // consistent state. With chunks of 100 and 50 bytes queued, a listener pausing in the first
    // leaves 50 queued and 100 acknowledged.
    const QByteArray bytes = std::move(_queue.front());
    _queue.pop_front();
    _queuedBytes -= uint64_t(bytes.size());
    deliver(bytes);
  }
  notifyDrained();
  if (_nativeClosed && _queue.empty())
    finishStream();
}

void OutputFlowController::notifyDrained() {
  if (_nativeClosed && _queue.empty() && !_drainedNotified) {
    _drainedNotified = true;
    _drained();
  }
}

void OutputFlowController::acknowledgeQueued() {
  std::deque<QByteArray> dropped;
  // Swapping first means a re-entrant call finds an empty queue and cannot acknowledge a chunk
  // twice.
  dropped.swap(_queue);
  _queuedBytes = 0;
  for (const QByteArray &bytes : dropped)
    _acknowledge(uint64_t(bytes.size()));
}

// Closes the stream; the listener hears done once, when it is not paused.
void OutputFlowController::finishStream() {
  _streamClosed = true;
  // A refused call is not lost: the first listening turn, resume() and the end of a delivery run
  // drain(), which comes back here.
  if (_doneDelivered || !_listening || _paused || _delivering || _cancelled)
    return;
  _doneDelivered = true;
  const auto onDone = std::exchange(_onDone, nullptr);
  _onData = nullptr;
  const auto owner = std::exchange(_owner, nullptr);
  if (onDone)
    onDone();
}

} // namespace tarnwick::ptyrelay
