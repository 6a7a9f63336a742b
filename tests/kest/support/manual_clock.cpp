#include "tests/kest/support/manual_clock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace kest::test {

namespace {

// The clocks alive, oldest first, and what served the kit's clock before
// the first. Clocks can go in any order (a scene replaced by a new one goes
// after the new one was made): the newest one alive serves both the kit's
// clock and Qt's animations, never a gone one.
std::vector<ManualClock *> &liveClocks() {
  static std::vector<ManualClock *> clocks;
  return clocks;
}
KestClock::Backend *beforeTheFirst = nullptr;

} // namespace

ManualClock::ManualClock() {
  KestClock::Backend *previous = KestClock::setBackend(this);
  if (liveClocks().empty())
    beforeTheFirst = previous;
  else
    liveClocks().back()->uninstall();
  liveClocks().push_back(this);
  // Qt measures from the driver's start; keep our own origin for it.
  QObject::connect(this, &QAnimationDriver::started, this, [this] { _startedAt = _now; });
  install();
}

ManualClock::~ManualClock() {
  const bool serving = liveClocks().back() == this;
  std::erase(liveClocks(), this);
  if (!serving)
    return;
  // Qt stops its driver a turn after the last animation stopped. Handed
  // over while still running, the driver would be Qt's real-time one until
  // that turn, and the real time passed meanwhile would reach the first
  // tick of the next clock's animations.
  QCoreApplication::sendPostedEvents();
  uninstall();
  if (liveClocks().empty()) {
    KestClock::setBackend(beforeTheFirst);
    return;
  }
  KestClock::setBackend(liveClocks().back());
  liveClocks().back()->install();
}

qint64 ManualClock::elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(_now - _startedAt).count();
}

void ManualClock::schedule(KestTime duration, QObject *context, std::function<void()> fn) {
  _timers.push_back({_now + duration, _order++, context, context != nullptr, std::move(fn)});
}

void ManualClock::flush() {
  for (int turn = 0; turn < 3; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void ManualClock::fireDue() {
  for (;;) {
    auto next = std::min_element(_timers.begin(), _timers.end(), [](const Timer &a, const Timer &b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == _timers.end() || next->due > _now)
      return;
    Timer timer = std::move(*next);
    _timers.erase(next);
    if (!timer.hasContext || timer.context)
      timer.fn();
  }
}

void ManualClock::advance(std::chrono::milliseconds duration) {
  const KestTime end = _now + duration;
  flush();
  while (_now < end) {
    KestTime step = std::min<KestTime>(std::chrono::milliseconds(16), end - _now);
    for (const Timer &t : _timers)
      if (t.due > _now && t.due - _now < step)
        step = t.due - _now;
    _now += step;
    fireDue();
    // Only while Qt runs the driver, as a real frame timer: a tick while it
    // is stopped starts it again with no animation, and the next animation
    // would then begin at the driver's age instead of at zero.
    if (isRunning())
      QAnimationDriver::advance();
    flush();
  }
}

void pressKey(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(window->windowHandle(), &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(window->windowHandle(), &release);
  ManualClock::flush();
}

} // namespace kest::test
