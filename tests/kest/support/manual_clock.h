#pragma once

#include "kest/src/utils/clock.h"

#include <QAnimationDriver>
#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

namespace kest::test {

// Drives Qt's animation timer and the kit's one-shot timers by hand while it
// lives. Time moves only in `advance`.
class ManualClock : public QAnimationDriver, public KestClock::Backend {
public:
  ManualClock();
  ~ManualClock() override;

  // Moves time on in steps of at most 16 ms, handling the posted events
  // before each step and firing due timers in order.
  void advance(std::chrono::milliseconds duration);
  // Handles what is posted now (an animation's start takes two turns).
  static void flush();

  qint64 elapsed() const override;
  KestTime now() const override { return _now; }
  void schedule(KestTime duration, QObject *context, std::function<void()> fn) override;

private:
  struct Timer {
    KestTime due;
    quint64 order;
    QPointer<QObject> context;
    bool hasContext;
    std::function<void()> fn;
  };
  void fireDue();

  KestTime _now{};
  KestTime _startedAt{};
  quint64 _order = 0;
  std::vector<Timer> _timers;
};

// Presses and releases `key` on `window`'s window, then flushes the manual
// clock so what the key started has run.
void pressKey(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

} // namespace kest::test
