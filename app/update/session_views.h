#pragma once

// What the session teardown and the update controller need of the
// controllers that run things outside the studio's process. Each view
// names the QObject whose lifetime it shares, so callers can hold it by
// QPointer and leave a stop alone once its controller is gone.

#include <QMetaObject>
#include <QObject>

#include <qcorotask.h>

#include <functional>

namespace tarnwick {

class SessionStopView {
public:
  virtual ~SessionStopView() = default;
  virtual QObject *lifetime() = 0;
  virtual QCoro::Task<void> stop() = 0;
};

// The development server: stoppable, and busy while it runs or starts.
class ServerSessionView : public virtual SessionStopView {
public:
  virtual bool canStop() const = 0;
  virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The coding agent: stoppable, and busy while its server runs.
class AgentServeView : public virtual SessionStopView {
public:
  virtual bool isServeRunning() const = 0;
  virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The embedded browser's process-wide manager.
class BrowserQuitView {
public:
  virtual ~BrowserQuitView() = default;
  virtual bool started() const = 0;
  virtual QCoro::Task<void> quit() = 0;
};

} // namespace tarnwick
