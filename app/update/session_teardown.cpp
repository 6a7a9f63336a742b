#include "app/update/session_teardown.h"

#include "app/update/logging_p.h"
#include "core/host/errors.h"
#include "core/async/async.h"

#include <QPointer>

#include <memory>

namespace tarnwick {

namespace {

QString secondsText(std::chrono::milliseconds d) { return QString::number(d.count() / 1000) + QLatin1Char('s'); }

// Runs `stop` of a target unless its controller is already gone; logs and
// swallows a failure.
QCoro::Task<void> guardedStop(QString label, QPointer<QObject> lifetime, SessionStopView *target) {
  if (!target || !lifetime)
    co_return;
  try {
    co_await target->stop();
  } catch (...) {
    qCDebug(updateLog).noquote() << QStringLiteral("teardownSession: ") + label + QStringLiteral(" failed: ") +
                                          errorText(std::current_exception());
  }
}

// Counts the running stops down; the last one settles `done`.
struct Join {
  int left = 0;
  OneShot<void> done;
};

QCoro::Task<void> joined(QCoro::Task<void> step, std::shared_ptr<Join> join) {
  co_await std::move(step);
  if (--join->left == 0)
    join->done.settle();
}

QCoro::Task<void> waitAll(std::shared_ptr<Join> join) { co_await join->done; }

} // namespace

QCoro::Task<void> teardownSession(SessionTeardownTargets targets, std::chrono::milliseconds timeout,
                                  std::chrono::milliseconds browserQuitLimit) {
  if (targets.browser && targets.browser->started()) {
    try {
      const bool ended = co_await withTimeout(targets.browser->quit(), browserQuitLimit);
      if (!ended)
        qCDebug(updateLog).noquote() << QStringLiteral("teardownSession: CEF quit failed: timed out after ") +
                                              secondsText(browserQuitLimit);
    } catch (...) {
      qCDebug(updateLog).noquote() << QStringLiteral("teardownSession: CEF quit failed: ") +
                                            errorText(std::current_exception());
    }
  }

  auto join = std::make_shared<Join>();
  join->left = 3;
  const auto start = [&](QString label, SessionStopView *target) {
    QPointer<QObject> lifetime(target ? target->lifetime() : nullptr);
    detach(joined(guardedStop(std::move(label), lifetime, target), join), QStringLiteral("teardownSession"));
  };
  start(QStringLiteral("server stop"), targets.process);
  start(QStringLiteral("agent stop"), targets.agent);
  start(QStringLiteral("cloud publish stop"), targets.cloudPublish);
  if (!co_await withTimeout(waitAll(join), timeout))
    qCDebug(updateLog).noquote() << QStringLiteral("teardownSession: timed out after ") + secondsText(timeout);
}

} // namespace tarnwick
