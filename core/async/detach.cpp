/*
 * Resumes waiters through the event loop, logs what detached tasks threw, and builds a pause from
 * a one-shot timer and a OneShot.
 */
#include "core/async/async.h"

#include <QLoggingCategory>
#include <QThread>

namespace tarnwick {

Q_LOGGING_CATEGORY(asyncLog, "tarnwick.async")

namespace detail {

void resumeLater(std::vector<std::coroutine_handle<>> waiters) {
  if (waiters.empty())
    return;
  auto *app = QCoreApplication::instance();
  // The closure owns the handles, since the caller's list is gone by the time the queued call
  // runs.
  QMetaObject::invokeMethod(
      app,
      [waiters = std::move(waiters)] {
        for (auto waiter : waiters)
          waiter.resume();
      },
      Qt::QueuedConnection);
}

void logDetachedFailure(const QString &context, std::exception_ptr error) {
  QString text;
  try {
    // An exception_ptr can be inspected only by rethrowing it.
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("unknown error");
  }
  qCWarning(asyncLog).noquote() << context + QStringLiteral(": ") + text;
}

} // namespace detail

QCoro::Task<void> pause(std::chrono::milliseconds duration, QObject *context) {
  OneShot<void> done;
  singleShotAfter(duration, context, [done] { done.settle(); });
  co_await done;
}

} // namespace tarnwick
