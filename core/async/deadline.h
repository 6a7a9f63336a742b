#pragma once

// Time limits that never end early. A default QTimer is coarse and Qt may
// fire it up to 5 % before its interval; even a precise timer may come a
// millisecond early. A DeadlineTimer fires only once its deadline has passed
// by the monotonic clock, restarting itself for what is left when woken
// early.

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tarnwick {

class DeadlineTimer : public QObject {
  Q_OBJECT
public:
  explicit DeadlineTimer(QObject *parent = nullptr);

  // Starts (or restarts) the wait; `expired()` is emitted once, after at
  // least `duration` has passed.
  void start(std::chrono::milliseconds duration);
  void startUntil(QDeadlineTimer deadline);
  void stop();
  bool isActive() const { return _timer.isActive(); }
  QDeadlineTimer deadline() const { return _deadline; }

signals:
  void expired();

private:
  void arm();

  QTimer _timer;
  QDeadlineTimer _deadline;
};

// Calls `fn` once, after at least `duration`, unless `context` is destroyed
// first. The one-shot form of DeadlineTimer.
void singleShotAfter(std::chrono::milliseconds duration, QObject *context, std::function<void()> fn);

} // namespace tarnwick
