#pragma once

#include "app/update/session_views.h"
#include "core/async/async.h"

#include <QPointer>

#include <stdexcept>

namespace tarnwick::test {

// A controller that stops at once, throws, or waits for its gate.
class FakeSession : public QObject, public ServerSessionView, public AgentServeView {
  Q_OBJECT
public:
  enum class Stop { at_once, throws, waits };
  explicit FakeSession(Stop how = Stop::at_once) : how(how) {}

  QObject *lifetime() override { return this; }
  QCoro::Task<void> stop() override {
    // Counted before the outcome is chosen, so a stop that throws still adds to stops but not to
    // stopsEnded.
    ++stops;
    if (how == Stop::throws)
      throw std::runtime_error("boom");
    if (how == Stop::waits) {
      // The session may be destroyed while the coroutine waits. The gate is therefore copied into
      // the coroutine, and the counter is touched only if the session still exists.
      QPointer<FakeSession> self(this);
      OneShot<void> gate = this->gate;
      co_await gate;
      if (self)
        ++self->stopsEnded;
      co_return;
    }
    ++stopsEnded;
  }
  bool canStop() const override { return busy; }
  bool isServeRunning() const override { return busy; }
  QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override {
    return connect(this, &FakeSession::changed, context, std::move(listener));
  }
  void setBusy(bool b) {
    busy = b;
    emit changed();
  }

  Stop how;
  bool busy = false;
  int stops = 0;
  int stopsEnded = 0;
  OneShot<void> gate;

signals:
  void changed();
};

class FakeBrowser : public BrowserQuitView {
public:
  bool started() const override { return isStarted; }
  QCoro::Task<void> quit() override {
    ++quits;
    if (hangs) {
      OneShot<void> never = gate;
      co_await never;
    }
  }
  bool isStarted = false;
  bool hangs = false;
  int quits = 0;
  OneShot<void> gate;
};

// Collects the messages of one logging category while it lives.
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  QStringList lines() const;
};

} // namespace tarnwick::test
