/*
 * Supplies the kit's time, one-shot timers, calls deferred behind queued events, and a controller
 * that animates a value between 0 and 1. Time and timers go through a backend when one is set and
 * through the real clock otherwise. The controller is stepped by a QVariantAnimation: its running
 * values land in _value and go out as valueChanged, while statusChanged reports the phase. Ambient
 * controllers report at most one running step per frame of the kit's clock.
 */
#include "kest/src/utils/clock.h"

#include "core/async/deadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace kest {
namespace {

// Returned by reference so that setBackend can replace the pointer itself.
KestClock::Backend *&backend() {
  static KestClock::Backend *current = nullptr;
  return current;
}

// Starts at its first use, so times count from then and not from a calendar date.
const QElapsedTimer &realClock() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer;
}

// Runs its call when its low-priority event arrives, after the events
// posted before it at normal priority.
class AfterFrameCall : public QObject {
public:
  // Being a child of the context, it dies with it, and Qt then drops its pending event, so the
  // function does not run.
  AfterFrameCall(QObject *context, std::function<void()> fn)
      : QObject(context), _fn(std::move(fn)) {}
  static const QEvent::Type type;

protected:
  bool event(QEvent *e) override {
    if (e->type() != type)
      return QObject::event(e);
    // The function is moved out and the object deleted before the call: it may destroy the
    // context, which would otherwise delete this child while it is still in use. No member may be
    // touched after the delete.
    auto fn = std::move(_fn);
    delete this;
    fn();
    return true;
  }

private:
  std::function<void()> _fn;
};
const QEvent::Type AfterFrameCall::type = QEvent::Type(QEvent::registerEventType());

} // namespace

KestTime KestClock::now() {
  if (backend())
    return backend()->now();
  return std::chrono::duration_cast<KestTime>(std::chrono::nanoseconds(realClock().nsecsElapsed()));
}

KestTimerHandle KestClock::singleShot(KestTime duration, QObject *context, std::function<void()> fn) {
  // The closure and the handle share this flag. Setting it does not stop the timer; the call still
  // arrives and does nothing.
  auto cancelled = std::make_shared<bool>(false);
  auto call = [cancelled, fn = std::move(fn)] {
    if (!*cancelled)
      fn();
  };
  if (backend()) {
    backend()->schedule(duration, context, std::move(call));
  } else {
    // Rounded up so that a fraction of a millisecond does not make the call come early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration);
    tarnwick::singleShotAfter(ms, context, std::move(call));
  }
  return KestTimerHandle(std::move(cancelled));
}

// Returns the backend before it, so a caller can put it back; neither is deleted here.
KestClock::Backend *KestClock::setBackend(Backend *next) { return std::exchange(backend(), next); }

void afterFrame(QObject *context, std::function<void()> fn) {
  auto *call = new AfterFrameCall(context, std::move(fn));
  QCoreApplication::postEvent(call, new QEvent(AfterFrameCall::type), Qt::LowEventPriority);
}

KestAnimationController::KestAnimationController(std::chrono::milliseconds duration,
                                                 QObject *parent)
    : QObject(parent), _animation(new QVariantAnimation(this)), _duration(duration) {
  connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
    // Setting up a stopped animation can change its current value too; those changes must not move
    // _value.
    if (_animation->state() != QAbstractAnimation::Running)
      return;
    const double next = v.toDouble();
    if (next == _value)
      return;
    _value = next;
    if (_ambient) {
      // Frames counted on the kit's clock, not from this run's start, so
      // every ambient animation steps on the same ticks.
      const KestTime::rep frame = KestClock::now() / kAmbientFrame;
      // A second step within the same frame is stored in _value but not emitted, and the flag
      // remembers that listeners have not seen it.
      _unreported = frame == _ambientFrame;
      if (_unreported)
        return;
      _ambientFrame = frame;
    }
    emit valueChanged(_value);
  });
}

// Going, it reports nothing: Qt would report a running animation's stop as
// its end, into listeners that may be going too.
KestAnimationController::~KestAnimationController() {
  disconnect(_animation, nullptr, this, nullptr);
  _animation->stop();
}

void KestAnimationController::setStatus(Status status) {
  if (_status == status)
    return;
  _status = status;
  emit statusChanged(status);
}

void KestAnimationController::setValue(double value) {
  _animation->stop();
  value = std::clamp(value, 0.0, 1.0);
  // A value held back by an ambient run counts as a change even if it equals the new one.
  const bool changed = value != _value || _unreported;
  _value = value;
  _unreported = false;
  if (changed)
    emit valueChanged(_value);
  // Strictly between 0 and 1 the status stays what it was.
  setStatus(_value == 0 ? Status::dismissed : _value == 1 ? Status::completed : _status);
}

void KestAnimationController::forward(std::optional<double> from) {
  if (from)
    setValue(*from);
  animateTo(1, _duration, Status::forward, Status::completed);
}

void KestAnimationController::reverse(std::optional<double> from) {
  if (from)
    setValue(*from);
  animateTo(0, _reverseDuration.value_or(_duration), Status::reverse, Status::dismissed);
}

void KestAnimationController::repeat() {
  // Starting at 0 makes the distance 1, so each round lasts the full duration.
  setValue(0);
  animateTo(1, _duration, Status::forward, Status::completed, -1);
}

// Qt reports a stopped endless run as finished: that report would end it at
// 1, so it is let go first.
void KestAnimationController::stop() {
  disconnect(_animation, &QAbstractAnimation::finished, this, nullptr);
  _animation->stop();
}

void KestAnimationController::animateTo(double target, std::chrono::milliseconds fullDuration,
                                        Status running, Status done, int loops) {
  _animation->stop();
  disconnect(_animation, &QAbstractAnimation::finished, this, nullptr);
  const double distance = std::abs(target - _value);
  // The time shrinks with the distance left: from 0.25 to 1 a duration of 300 ms becomes 225 ms,
  // which keeps the speed even.
  const int ms = int(std::lround(double(fullDuration.count()) * distance));
  if (ms <= 0 || distance == 0) {
    // Nothing to run: end at once.
    setValue(target);
    setStatus(done);
    return;
  }
  // A single run goes on from the current value, while a loop has to begin each round at 0.
  _animation->setStartValue(loops == 1 ? _value : 0.0);
  _animation->setEndValue(target);
  _animation->setDuration(ms);
  _animation->setLoopCount(loops);
  connect(_animation, &QAbstractAnimation::finished, this, [this, target, done] {
    // An ambient run may have held back its last step, so the target is reported here even when
    // _value already equals it.
    if (_value != target || std::exchange(_unreported, false)) {
      _value = target;
      emit valueChanged(_value);
    }
    setStatus(done);
  });
  // A new ambient run joins the others at their next frame.
  if (_ambient)
    _ambientFrame = KestClock::now() / kAmbientFrame;
  // Announced before the start, so listeners hear the status ahead of the run's first value.
  setStatus(running);
  _animation->start();
}

} // namespace kest

#include "moc_clock.cpp"
