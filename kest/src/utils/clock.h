#pragma once

// The kit's one clock. Animations run on Qt's animation timer, so a test can
// drive them with its own QAnimationDriver; one-shot timers go through
// KestClock, which a test can take over the same way.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace kest {

using KestTime = std::chrono::microseconds;

// A scheduled call; cancelling an already fired or dropped one does nothing.
class KestTimerHandle {
public:
  KestTimerHandle() = default;
  explicit KestTimerHandle(std::shared_ptr<bool> cancelled) : _cancelled(std::move(cancelled)) {}
  void cancel() {
    if (_cancelled)
      *_cancelled = true;
  }

private:
  std::shared_ptr<bool> _cancelled;
};

class KestClock {
public:
  // What serves the clock: the real timers, or a test's manual clock.
  class Backend {
  public:
    virtual ~Backend() = default;
    virtual KestTime now() const = 0;
    // Calls `fn` once `duration` has passed, unless `context` is gone.
    virtual void schedule(KestTime duration, QObject *context, std::function<void()> fn) = 0;
  };

  static KestTime now();
  static KestTimerHandle singleShot(KestTime duration, QObject *context, std::function<void()> fn);

  // Installs `backend` (null: the real timers again); answers the previous.
  static Backend *setBackend(Backend *backend);
};

// Calls `fn` once the events queued now (layout requests too) are handled;
// dropped when `context` goes.
void afterFrame(QObject *context, std::function<void()> fn);

// An animation value from 0 to 1 on Qt's animation timer.
class KestAnimationController : public QObject {
  Q_OBJECT
public:
  enum class Status { dismissed, forward, reverse, completed };

  explicit KestAnimationController(std::chrono::milliseconds duration = {},
                                   QObject *parent = nullptr);
  ~KestAnimationController() override;

  double value() const { return _value; }
  Status status() const { return _status; }
  bool isAnimating() const { return _status == Status::forward || _status == Status::reverse; }

  std::chrono::milliseconds duration() const { return _duration; }
  void setDuration(std::chrono::milliseconds duration) { _duration = duration; }
  // Used when running backwards; absent: `duration`.
  void setReverseDuration(std::optional<std::chrono::milliseconds> d) { _reverseDuration = d; }

  void setValue(double value);
  // Towards 1 (from `from` when given, else from the current value), taking
  // the part of the duration that is left.
  void forward(std::optional<double> from = {});
  void reverse(std::optional<double> from = {});
  // From 0 to 1 over and over until stopped.
  void repeat();
  // Stops where it is; the status stays what it was.
  void stop();

  // An ambient animation (a spinner, a sweep, a drifting backdrop) reports
  // its value kAmbientFrame apart, on the ticks every other ambient one
  // reports on: the window then composes one frame for all of them, at half
  // the display's rate. value() stays exact in between.
  static constexpr KestTime kAmbientFrame{33'333};
  void setAmbient(bool ambient) { _ambient = ambient; }
  bool isAmbient() const { return _ambient; }

signals:
  void valueChanged(double value);
  void statusChanged(kest::KestAnimationController::Status status);

private:
  void animateTo(double target, std::chrono::milliseconds fullDuration, Status running,
                 Status done, int loops = 1);
  void setStatus(Status status);

  QVariantAnimation *_animation;
  std::chrono::milliseconds _duration;
  std::optional<std::chrono::milliseconds> _reverseDuration;
  double _value = 0;
  Status _status = Status::dismissed;
  bool _ambient = false;
  KestTime::rep _ambientFrame = -1;
  bool _unreported = false;
};

} // namespace kest
