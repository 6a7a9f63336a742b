/*
 * Asks whether a damaged local database may be deleted, and has it reset only on a clear yes. The
 * dialog closes with true or false; confirmDatabaseReset opens it, waits for that value and then
 * calls the repair object. The dialog itself changes no data.
 */
#include "app/ui/reset_database_dialog.h"

#include "app/ui/ui_parts_p.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/dialog_body.h"

#include <QPointer>

namespace tarnwick {

ResetDatabaseDialog::ResetDatabaseDialog(QWidget *parent)
    : KestDialog({.variant = kest::KestDialogVariant::alert}, parent) {
  setTitle(tarnwick::text(QStringLiteral("Reset the local database?")));
  // Two paragraphs an empty line apart.
  setDescription(tarnwick::textColumn(
      {QStringLiteral("This project's local database is damaged and cannot start. Its files were not fully saved "
                      "to disk, which happens when the computer crashes or loses power while the database is "
                      "being set up."),
       QStringLiteral("Resetting deletes it and creates a new, empty one when the server starts. Any data stored "
                      "in it is lost. Your code and migrations are not changed.")},
      12));
  setChild(new DialogBody());
  // Each action only pops the route with its value, which becomes the answer awaited in
  // confirmDatabaseReset.
  setActions({tarnwick::dialogAction(QStringLiteral("Cancel"), kest::KestButtonVariant::outline, this,
                               [this] { tarnwick::popWith(this, false); }),
              tarnwick::dialogAction(QStringLiteral("Reset Database"), kest::KestButtonVariant::destructive, this,
                               [this] { tarnwick::popWith(this, true); })});
}

QCoro::Task<void> confirmDatabaseReset(QWidget *context, DatabaseRepairView *repair) {
  const auto build = [](QWidget *route) -> QWidget * { return new ResetDatabaseDialog(route); };
  const OneShot<std::optional<bool>> asking = showAppDialog<bool>(context, build);
  const std::optional<bool> answer = co_await asking;
  // An empty answer, from a dialog closed without a value, counts as no. With a null repair
  // nothing is reset, even after a yes.
  if (answer.value_or(false) && repair)
    co_await repair->resetDatabase();
}

} // namespace tarnwick

#include "moc_reset_database_dialog.cpp"
