#pragma once

// Waiting for a signal with a time limit. QCoro's own timed signal await
// resumes from a queued call that survives its disconnection: when the signal
// and the time-out meet in one event-loop turn, the waiter is resumed a second
// time, after its frame is gone. Here both outcomes open one gate, and the
// queued call goes to the gate, which dies with the waiting frame.

#include <QObject>
#include <QTimer>

#include <qcorosignal.h>
#include <qcorotask.h>

#include <chrono>

namespace tarnwick {

namespace detail {

class OneShotGate : public QObject {
  Q_OBJECT
public:
  void open(bool bySignal) {
    if (_open)
      return;
    _open = true;
    _bySignal = bySignal;
    emit opened();
  }
  bool isOpen() const { return _open; }
  bool bySignal() const { return _bySignal; }

signals:
  void opened();

private:
  bool _open = false;
  bool _bySignal = false;
};

} // namespace detail

// Answers true when `signal` of `sender` came first, false when the time-out
// passed first or the sender was destroyed. Resumes the caller exactly once.
template <typename Sender, typename Signal>
QCoro::Task<bool> waitForSignal(Sender *sender, Signal signal, std::chrono::milliseconds timeout) {
  detail::OneShotGate gate;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(sender, signal, &gate, [&gate] { gate.open(true); });
  QObject::connect(sender, &QObject::destroyed, &gate, [&gate] { gate.open(false); });
  QObject::connect(&timer, &QTimer::timeout, &gate, [&gate] { gate.open(false); });
  timer.start(timeout);
  if (!gate.isOpen())
    co_await qCoro(&gate, &detail::OneShotGate::opened);
  co_return gate.bySignal();
}

} // namespace tarnwick
