#pragma once

// The menu's "Create Repair Migration" and "Create and Apply Migrations":
// they ask the controller, offer to force a migration the runner refused
// for its warnings, and tell the outcome in a toast.

#include "app/dev_server/brevix_process_controller.h"
#include "core/async/one_shot.h"
#include "kest/src/components/dialog.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

class QTextEdit;

namespace kest {
class KestButton;
}

namespace tarnwick {

// A runner is attached, its stage is running or degraded, the controller
// is not stopping and runs no action.
bool migrationCommandsAllowed(const RunnerActionsView &controller);

// Both end in a toast, or in nothing when the preconditions do not hold or
// `context` went away meanwhile. The menu starts them with `detach`.
QCoro::Task<void> createRepairMigration(QWidget *context, RunnerActionsView &controller);
QCoro::Task<void> createAndApplyMigrations(QWidget *context, RunnerActionsView &controller);

// Asks before forcing a migration the runner refused because of warnings:
// "Create anyway" closes with true, "Cancel" with false.
class ForceMigrationDialog : public kest::KestDialog {
  Q_OBJECT
public:
  static constexpr int kMaxWarningsHeight = 240;

  // `kind`: "migration" or "repair migration".
  ForceMigrationDialog(QString kind, QString warnings, QWidget *parent = nullptr);

  const QString &kind() const { return _kind; }
  const QString &warnings() const { return _warnings; }
  QTextEdit *warningsText() const { return _text; }
  kest::KestButton *cancelButton() const { return _cancel; }
  kest::KestButton *createButton() const { return _create; }

protected:
  void refresh() override;
  void showEvent(QShowEvent *event) override;

private:
  bool _shown = false;
  QString _kind;
  QString _warnings;
  QTextEdit *_text;
  kest::KestButton *_cancel;
  kest::KestButton *_create;
};

// Shows the dialog over `context`'s navigator: true, false, or nothing when
// dismissed.
OneShot<std::optional<bool>> showForceMigrationDialog(QWidget *context, const QString &kind,
                                                      const QString &warnings);

} // namespace tarnwick
