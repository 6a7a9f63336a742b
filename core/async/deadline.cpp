/*
 * Runs a wait as a single-shot timer checked against a stored deadline: starting sets the
 * deadline, arm() sets the timer for what is left, and each timeout either arms again or emits
 * expired().
 */
#include "core/async/deadline.h"

namespace tarnwick {

DeadlineTimer::DeadlineTimer(QObject *parent) : QObject(parent) {
  _timer.setSingleShot(true);
  _timer.setTimerType(Qt::PreciseTimer);
  connect(&_timer, &QTimer::timeout, this, [this] {
    if (!_deadline.hasExpired()) {
      arm();
      return;
    }
    emit expired();
  });
}

void DeadlineTimer::start(std::chrono::milliseconds duration) {
  // Negative durations become zero, because QDeadlineTimer takes -1 as "never expires".
  startUntil(QDeadlineTimer(std::max<qint64>(0, duration.count()), Qt::PreciseTimer));
}

void DeadlineTimer::startUntil(QDeadlineTimer deadline) {
  _deadline = deadline;
  arm();
}

void DeadlineTimer::stop() { _timer.stop(); }

void DeadlineTimer::arm() {
  // Round the rest up, so a sub-millisecond remainder does not spin.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(_deadline.remainingTimeAsDuration());
  _timer.start(std::max(left, std::chrono::milliseconds(0)));
}

void singleShotAfter(std::chrono::milliseconds duration, QObject *context, std::function<void()> fn) {
  auto *timer = new DeadlineTimer(context);
  QObject::connect(timer, &DeadlineTimer::expired, timer, [timer, fn = std::move(fn)] {
    // Deletion is deferred because the timer is still emitting its signal here. As a child of
    // `context` it otherwise dies with it, leaving `fn` uncalled.
    timer->deleteLater();
    fn();
  });
  timer->start(duration);
}

} // namespace tarnwick

#include "moc_deadline.cpp"
