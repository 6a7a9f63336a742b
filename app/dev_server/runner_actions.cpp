// The runner's actions: hot restart, creating and applying migrations, and
// resetting a damaged database, one at a time, each failure kept for the
// menus and written to the log.

#include "app/dev_server/brevix_process_controller.h"

#include "app/runner/runner_postgres.h"
#include "core/host/errors.h"

#include <QPointer>

#if defined(Q_OS_WIN)
#include "app/process/process_identity.h"
#include "app/process/process_killer.h"
#endif

namespace tarnwick {

QString label(RunnerAction action) {
  switch (action) {
  case RunnerAction::hotRestart:
    return QStringLiteral("Hot restart");
  case RunnerAction::createMigration:
    return QStringLiteral("Create migration");
  case RunnerAction::createRepairMigration:
    return QStringLiteral("Create repair migration");
  case RunnerAction::applyMigrations:
    return QStringLiteral("Apply migrations");
  }
  // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
  // when a new action lacks a case.
  return {};
}


// ---- runner actions --------------------------------------------------------

template <typename T>
QCoro::Task<std::optional<T>> BrevixProcessController::run(RunnerAction action,
                                                           std::function<QCoro::Task<T>(RunnerClient *)> body) {
  // One action runs at a time. A refused call returns none, just as a failed one does, but leaves
  // the recorded failure untouched.
  if (!_client || _runningAction)
    co_return std::nullopt;
  // The controller can be destroyed while the body is awaited, so no member may be used after that
  // until this pointer is checked.
  QPointer<BrevixProcessController> self(this);
  // Set before the first suspension, so that a second call made meanwhile is refused by the check
  // above.
  _runningAction = action;
  _failedAction.reset();
  _actionError.reset();
  notify();
  std::optional<T> result;
  QString error;
  try {
    // `body` is a by-value parameter and so lives in this coroutine's frame, which keeps the
    // lambda's captures alive until its task has finished.
    result.emplace(co_await body(_client.get()));
  } catch (...) {
    error = errorText(std::current_exception());
  }
  if (!self)
    co_return std::nullopt;
  // No result here means that the body threw.
  if (!result) {
    _failedAction = action;
    _actionError = error;
    _log->addLocal(label(action) + QStringLiteral(" failed."), RunnerLogLevel::error, error);
  }
  // Cleared before notify(), so that listeners see the outcome and the idle state together.
  _runningAction.reset();
  notify();
  co_return result;
}

QCoro::Task<void> BrevixProcessController::hotRestart() {
  // Stricter than migrationAllowed(): a degraded runner may migrate but not hot restart.
  if (!_client || _stage != RunnerStage::running || _stopping)
    co_return;
  QPointer<BrevixProcessController> self(this);
  const std::function<QCoro::Task<bool>(RunnerClient *)> body = [](RunnerClient *client) -> QCoro::Task<bool> {
    co_await client->hotRestart();
    co_return true;
  };
  const std::optional<bool> done = co_await run<bool>(RunnerAction::hotRestart, body);
  // `done` is none when the restart was refused or threw, and then the preview is left alone.
  if (self && done == true)
    requestPreviewReload();
}

bool BrevixProcessController::migrationAllowed() const {
  return _client && (_stage == RunnerStage::running || _stage == RunnerStage::degraded) && !_stopping;
}

QCoro::Task<std::optional<MigrationResult>> BrevixProcessController::migration(RunnerAction action, bool force) {
  if (!migrationAllowed())
    co_return std::nullopt;
  QPointer<BrevixProcessController> self(this);
  const bool repair = action == RunnerAction::createRepairMigration;
  const std::function<QCoro::Task<MigrationResult>(RunnerClient *)> body =
      [repair, force](RunnerClient *client) -> QCoro::Task<MigrationResult> {
    if (repair)
      co_return co_await client->createRepairMigration(force);
    co_return co_await client->createMigration(force);
  };
  std::optional<MigrationResult> result = co_await run<MigrationResult>(action, body);
  // The client can also report a failure in its result without throwing. run() counts that as
  // success and has already notified, so the failure is recorded here and announced again. A stop
  // for warnings is not kept as a failure; the caller sees it in the result.
  if (self && result && result->isError && !result->abortedForWarnings) {
    _failedAction = action;
    _actionError = result->message;
    notify();
  }
  co_return result;
}

QCoro::Task<std::optional<MigrationResult>> BrevixProcessController::createMigration(bool force) {
  return migration(RunnerAction::createMigration, force);
}

QCoro::Task<std::optional<MigrationResult>> BrevixProcessController::createRepairMigration(bool force) {
  return migration(RunnerAction::createRepairMigration, force);
}

QCoro::Task<void> BrevixProcessController::applyMigrations() {
  if (!migrationAllowed())
    co_return;
  const std::function<QCoro::Task<bool>(RunnerClient *)> body = [](RunnerClient *client) -> QCoro::Task<bool> {
    co_await client->applyMigrations();
    co_return true;
  };
  // The result can be dropped because run() has already recorded and logged a failure.
  co_await run<bool>(RunnerAction::applyMigrations, body);
}

// ---- database reset --------------------------------------------------------

QCoro::Task<void> BrevixProcessController::resetDatabase() {
  const std::optional<QString> path = _session->projectPath();
  // A reset needs an open project, a known server folder and at least one damaged database, and
  // must not overlap another transition.
  if (!path || !_serverDir || _damagedDatabases.isEmpty() || isTransitioning())
    co_return;
  QPointer<BrevixProcessController> self(this);
  // Copied because the member may change while the steps below are suspended.
  const QString serverDir = *_serverDir;
  _restarting = true;
  _resettingDatabase = true;
  disarmWatch();
  notify();
  std::exception_ptr error;
  try {
#if defined(Q_OS_WIN)
    // This comes before the reset, and an exception here skips the reset.
    const PidLivenessTest isAlive = [](qint64 pid) { return processKiller().isAlive(pid); };
    co_await stopOrphanedPostgres(serverDir, isAlive, &ProcessIdentity::runsExecutable, std::chrono::milliseconds(0));
#endif
    co_await resetDamagedDatabases(serverDir);
    if (self) {
      // Ends the reset phase before the start, while `_restarting` stays set until start() has
      // finished.
      _resettingDatabase = false;
      // The user may have switched projects during the reset, and then nothing is started.
      if (_session->projectPath() == path)
        co_await start();
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (!self)
    co_return;
  if (error) {
    _resettingDatabase = false;
    fail(QStringLiteral("The local database could not be reset. ") + errorText(error));
    // The watch was disarmed above, so the failure path calls for it again.
    watchForRunner(std::nullopt);
  }
  _resettingDatabase = false;
  _restarting = false;
  notify();
}

} // namespace tarnwick
