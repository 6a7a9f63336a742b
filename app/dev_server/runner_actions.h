/*
 * Gives menus and toolbars two abstract views, through which they read the runner's state and
 * start work without knowing the class behind them. The operations are coroutine tasks. The
 * migration calls hand back an optional result, which is empty when no result was obtained.
 */
#pragma once

// The runner's actions the menus and the toolbar offer: hot restart,
// migrations and the reset of a damaged database.

#include "app/runner/runner_client.h"
#include "core/util/enum.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace tarnwick {

// A new entry here also needs a case in label().
#define TARNWICK_RUNNER_ACTION(V) V(hotRestart) V(createMigration) V(createRepairMigration) V(applyMigrations)
TARNWICK_ENUM(RunnerAction, TARNWICK_RUNNER_ACTION)
QString label(RunnerAction action); // "Hot restart"

class RunnerActionsView {
public:
  virtual ~RunnerActionsView() = default;
  virtual RunnerClient *client() const = 0;
  virtual std::optional<RunnerStage> stage() const = 0;
  virtual bool stopping() const = 0;
  virtual std::optional<RunnerAction> runningAction() const = 0;
  // Kept apart from the running action, so that a failure can still be shown once nothing runs.
  virtual std::optional<RunnerAction> failedAction() const = 0;
  virtual std::optional<QString> actionError() const = 0;
  virtual QCoro::Task<void> hotRestart() = 0;
  virtual QCoro::Task<std::optional<MigrationResult>> createMigration(bool force = false) = 0;
  virtual QCoro::Task<std::optional<MigrationResult>> createRepairMigration(bool force = false) = 0;
  virtual QCoro::Task<void> applyMigrations() = 0;
};

class DatabaseRepairView {
public:
  virtual ~DatabaseRepairView() = default;
  virtual bool databaseIsDamaged() const = 0;
  virtual QCoro::Task<void> resetDatabase() = 0;
};

} // namespace tarnwick
