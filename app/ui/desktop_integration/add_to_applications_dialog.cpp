/*
 * Builds the alerts that ask about the studio's app-menu entry and words them from the versions,
 * folder and paths they are given. Two of them run an asynchronous change from inside the dialog:
 * their shared base turns a press into run(), which sets the busy state, awaits the change, then
 * either closes the route with a success value or shows the failure and allows another try. Their
 * constructors end with finish(), which builds the action row and brings the widgets in line with
 * the state. The other two run nothing and just close with a bool for the caller to act on.
 */
#include "app/ui/desktop_integration/add_to_applications_dialog.h"

#include "app/platform/linux/desktop_integration.h"
#include "app/platform/linux/running_app_image.h"
#include "app/util/format.h"
#include "app/widgets/dialog_body.h"
#include "app/widgets/error_banner.h"
#include "app/widgets/path_text.h"
#include "core/async/async.h"
#include "core/host/errors.h"
#include "kest/src/components/button.h"
#include "kest/src/components/checkbox.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/utils/text.h"

#include <QPointer>
#include <QTimer>

namespace tarnwick {
using namespace kest;

namespace {

KestText *text(const QString &value) { return new KestText({.text = value}); }
// Descriptions name paths, which wrap whole.
KestText *pathText(const QString &value) { return new PathText({.text = value}); }

// Paragraphs apart by a blank line's height, since a text shows no breaks.
QWidget *paragraphs(const QString &value, QWidget *parent) {
  // Text without a blank line stays one part and needs no column; "A\n\nB" gives two parts, shown
  // as two path texts with a spacing of 12.
  const QStringList parts = value.split(QStringLiteral("\n\n"));
  if (parts.size() == 1)
    return pathText(value);
  auto *column = new KestFlex(Axis::vertical, parent);
  column->flexLayout()->setMainAxisSize(MainAxisSize::min);
  column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  column->flexLayout()->setSpacing(12);
  for (const QString &part : parts)
    column->flexLayout()->addWidget(pathText(part));
  return column;
}

KestButton *button(const QString &label, KestButtonVariant variant, QWidget *parent) {
  auto *b = new KestButton({.variant = variant}, text(label), parent);
  // The label doubles as the object name. The primary button's name therefore stays "Add" or
  // "Replace" even while its text shows the busy label.
  b->setObjectName(label);
  return b;
}

// Closes the dialog's route with `value` while it is the current one.
void pop(QWidget *dialog, std::any value) {
  // Outside a route, or with another route on top, nothing is popped, so a late close cannot take
  // away a route that is not this dialog's.
  KestRoute *route = KestRoute::maybeOf(dialog);
  if (route && route->isCurrent())
    route->navigator()->pop(std::move(value));
}

// Two buttons at the end of the row, and `leading` at its start.
void spreadActions(KestDialog *dialog, QWidget *leading, KestButton *secondary, KestButton *primary) {
  if (!leading) {
    dialog->setActions({secondary, primary});
    return;
  }
  // The row takes the full width and puts its free space between its children. The two buttons
  // share one inner flex so that the row has just two children, and the pair stays together at the
  // end.
  dialog->setProps({.variant = KestDialogVariant::alert,
                    .actionsMainAxisSize = MainAxisSize::max,
                    .actionsMainAxisAlignment = MainAxisAlignment::spaceBetween});
  auto *end = new KestFlex(Axis::horizontal, dialog);
  end->flexLayout()->setMainAxisSize(MainAxisSize::min);
  end->flexLayout()->setSpacing(8);
  end->flexLayout()->addWidget(secondary);
  end->flexLayout()->addWidget(primary);
  dialog->setActions({leading, end});
}

} // namespace

// The change dialog ---------------------------------------------------------

DesktopChangeDialog::DesktopChangeDialog(DesktopIntegrationChange change, QString primaryLabel, QString busyLabel,
                                         QString secondaryLabel, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert}, parent), _change(std::move(change)),
      _primaryLabel(std::move(primaryLabel)), _busyLabel(std::move(busyLabel)) {
  _secondary = button(secondaryLabel, KestButtonVariant::outline, this);
  _primary = button(_primaryLabel, KestButtonVariant::primary, this);
  // The handlers hold a guarded pointer, which turns null once the dialog is destroyed.
  QPointer<DesktopChangeDialog> self(this);
  _secondary->setOnPressed([self] {
    if (self && !self->_busy)
      self->closeSecondary();
  });
  // The press relabels its own button: the change starts in the next turn.
  _primary->setOnPressed([self] {
    // The dialog is the timer's context object, so Qt drops the call if the dialog is destroyed
    // first. Should two presses be queued, the second run() finds _busy set and returns.
    QTimer::singleShot(0, self, [self] {
      if (self)
        self->run();
    });
  });
}

// Must be called from the derived constructor: refreshState() calls the virtual busyChanged(), and
// during the base constructor that call would not reach an override.
void DesktopChangeDialog::finish(QWidget *leading) {
  spreadActions(this, leading, _secondary, _primary);
  refreshState();
}

// Looked up on each call, since refreshState() builds a new banner each time. A pointer kept
// across a state change may be stale.
ErrorBanner *DesktopChangeDialog::banner() const { return _error ? findChild<ErrorBanner *>() : nullptr; }

// The value's type has to match what the opener awaits: an AddToApplicationsAnswer for the add
// dialog, a bool for the replace dialog.
void DesktopChangeDialog::closeWith(std::any value) { pop(this, std::move(value)); }

// Carries _busy and _error over to the widgets, so it has to follow a change to either of them.
void DesktopChangeDialog::refreshState() {
  _secondary->setEnabledProp(!_busy);
  _primary->setEnabledProp(!_busy);
  _primary->setChild(text(_busy ? _busyLabel : _primaryLabel));
  // The body is replaced in both cases, so an error that has been reset also takes its banner
  // away.
  setChild(_error ? new DialogBody(new ErrorBanner({.message = *_error}, this), this) : new DialogBody(nullptr, this));
  busyChanged();
}

// Does nothing while a change is already running, when no change was given, or when the dialog's
// route is missing or no longer active.
void DesktopChangeDialog::run() {
  const KestRoute *route = KestRoute::maybeOf(this);
  if (_busy || !_change || !route || !route->isActive())
    return;
  _busy = true;
  // The earlier failure goes before the new try starts, so its banner does not stand beside the
  // busy label.
  _error.reset();
  refreshState();
  // The lambda captures nothing and gets the dialog and the change as arguments: a coroutine keeps
  // its parameters in its own frame, while captures would die with the temporary lambda. The
  // change is a copy, so it can outlast the dialog, and _change remains for another try.
  detach(
      [](QPointer<DesktopChangeDialog> self, DesktopIntegrationChange change) -> QCoro::Task<void> {
        std::optional<QString> failure;
        // Set just by a DesktopIntegrationException that reports it; any other exception leaves
        // the description as it was.
        bool moved = false;
        try {
          QCoro::Task<void> changing = change();
          co_await std::move(changing);
        } catch (const DesktopIntegrationException &e) {
          failure = e.text();
          moved = e.appImageMoved();
        } catch (...) {
          failure = errorText(std::current_exception());
        }
        // During the await the dialog may have been destroyed or its route closed. The change has
        // ended by then, but its outcome is dropped, a failure included.
        const KestRoute *route = self ? KestRoute::maybeOf(self) : nullptr;
        if (!route || !route->isActive())
          co_return;
        if (!failure) {
          // _busy stays true on success, so the buttons remain disabled while the dialog closes.
          self->closeDone();
          co_return;
        }
        self->_busy = false;
        self->_error = failure;
        if (moved)
          self->appImageMoved();
        self->refreshState();
      }(QPointer<DesktopChangeDialog>(this), _change),
      QStringLiteral("DesktopChangeDialog"));
}

// Add ------------------------------------------------------------------------

AddToApplicationsDialog::AddToApplicationsDialog(Config config, QWidget *parent)
    : DesktopChangeDialog(config.onAdd, QStringLiteral("Add"), QStringLiteral("Adding\u2026"),
                          config.isOffer ? QStringLiteral("Not now") : QStringLiteral("Cancel"), parent),
      _config(std::move(config)) {
  // The base is initialised before _config, so it copied onAdd before config was moved from. From
  // here on the values must be read from _config.
  setTitle(text(QStringLiteral("Add Tarnwick to your applications?")));
  setDescription(paragraphs(descriptionFor(_config), this));
  if (_config.isOffer) {
    _dontAsk = new KestCheckbox({.label = QStringLiteral("Don't ask again")}, this);
    QPointer<AddToApplicationsDialog> self(this);
    _dontAsk->setOnChanged([self](bool value) {
      if (!self)
        return;
      // Kept for closeSecondary(), which turns it into the answer; the next line gives the
      // checkbox the same value to show.
      self->_dontAskAgain = value;
      self->_dontAsk->setValue(value);
    });
  }
  // Null when the dialog was opened from the menu, which gives the plain two-button row. The
  // checkbox has to exist before this call, as finish() also reaches busyChanged().
  finish(_dontAsk);
}

// Without a folder the text names no move and keepsOriginal is ignored. With one, keepsOriginal
// chooses between a copy, where the original stays, and a move.
QString AddToApplicationsDialog::descriptionFor(const Config &config) {
  QString first;
  if (!config.folder)
    first = QStringLiteral("Tarnwick will appear in your app menu.");
  else if (config.keepsOriginal)
    first = QStringLiteral("Tarnwick will appear in your app menu, with a copy of the file in ~/AppImages. The one in ") +
            prettyPath(*config.folder) + QStringLiteral(" stays, since Tarnwick cannot move it from there.");
  else
    first = QStringLiteral("Tarnwick will appear in your app menu, and the file moves from ") +
            prettyPath(*config.folder) + QStringLiteral(" to ~/AppImages.");
  if (!config.replacedPath)
    return first;
  // The blank line is what paragraphs() splits on, so the replaced path gets a paragraph of its
  // own.
  return first + QStringLiteral("\n\nIt replaces the Tarnwick already at ") + prettyPath(*config.replacedPath) +
         QLatin1Char('.');
}

// The checkbox counts only on this way out: ticking it and then pressing Add still closes with
// added.
void AddToApplicationsDialog::closeSecondary() {
  closeWith(_dontAskAgain ? AddToApplicationsAnswer::never : AddToApplicationsAnswer::notNow);
}

void AddToApplicationsDialog::closeDone() { closeWith(AddToApplicationsAnswer::added); }

// The file is in ~/AppImages now: another try only adds the entry.
void AddToApplicationsDialog::appImageMoved() {
  // With all three cleared the text shrinks to "Tarnwick will appear in your app menu." The change
  // itself is not touched and runs again on the next press.
  _config.folder.reset();
  _config.keepsOriginal = false;
  _config.replacedPath.reset();
  setDescription(paragraphs(descriptionFor(_config), this));
}

// Also called through finish() in the menu variant, where there is no checkbox.
void AddToApplicationsDialog::busyChanged() {
  if (_dontAsk)
    _dontAsk->setEnabledProp(!busy());
}

// Replace ----------------------------------------------------------------------

ReplaceAddedCopyDialog::ReplaceAddedCopyDialog(AppVersion running, AppVersion added, DesktopIntegrationChange onReplace,
                                               std::optional<QString> folder, bool keepsOriginal, QWidget *parent)
    : DesktopChangeDialog(std::move(onReplace), QStringLiteral("Replace"), QStringLiteral("Replacing\u2026"),
                          QStringLiteral("Not now"), parent),
      _running(std::move(running)), _added(std::move(added)) {
  setTitle(text(titleFor(_running, _added)));
  // The folder and keepsOriginal serve this text alone and are not stored.
  setDescription(pathText(descriptionFor(_running, _added, folder, keepsOriginal)));
  finish();
}

// The first argument of copyVersionLabel is the copy being named, the second the one it is told
// apart from; here the added copy is named.
QString ReplaceAddedCopyDialog::titleFor(const AppVersion &running, const AppVersion &added) {
  return QStringLiteral("Replace Tarnwick ") + copyVersionLabel(added, running) + QStringLiteral(" with this version?");
}

QString ReplaceAddedCopyDialog::descriptionFor(const AppVersion &running, const AppVersion &added,
                                               const std::optional<QString> &folder, bool keepsOriginal) {
  // The clause runs on into the closing words, so the two that name a folder end in a comma. No
  // folder gives "Replace puts it in place of the older one."; a move gives "Replace moves it from
  // (folder) to ~/AppImages, in place of the older one."
  QString clause;
  if (!folder)
    clause = QStringLiteral("Replace puts it");
  else if (keepsOriginal)
    clause = QStringLiteral("Replace puts a copy of it from ") + prettyPath(*folder) + QStringLiteral(" into ~/AppImages,");
  else
    clause = QStringLiteral("Replace moves it from ") + prettyPath(*folder) + QStringLiteral(" to ~/AppImages,");
  return QStringLiteral("This copy is Tarnwick ") + copyVersionLabel(running, added) + QStringLiteral(", newer than the ") +
         copyVersionLabel(added, running) + QStringLiteral(" in your app menu. ") + clause +
         QStringLiteral(" in place of the older one.");
}

void ReplaceAddedCopyDialog::closeSecondary() { closeWith(false); }

void ReplaceAddedCopyDialog::closeDone() { closeWith(true); }

void ReplaceAddedCopyDialog::appImageMoved() {
  // No folder selects the clause without a move, and keepsOriginal then has no effect.
  setDescription(pathText(descriptionFor(_running, _added, std::nullopt, false)));
}

// Older copy -------------------------------------------------------------------

// As wide as its siblings, whose longer texts fill the kit's width: its
// short one would shrink it to half their size.
OlderCopyDialog::OlderCopyDialog(AppVersion running, AppVersion added, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert, .constraints = BoxConstraints{.minWidth = 512, .maxWidth = 512}},
                 parent) {
  setTitle(text(QStringLiteral("A newer Tarnwick is in your app menu")));
  setDescription(text(QStringLiteral("This copy is Tarnwick ") + copyVersionLabel(running, added) +
                      QStringLiteral(". Your app menu has ") + copyVersionLabel(added, running) + QLatin1Char('.')));
  setChild(new DialogBody(nullptr, this));
  _keep = button(QStringLiteral("Keep using this one"), KestButtonVariant::outline, this);
  _open = button(QStringLiteral("Open ") + copyVersionLabel(added, running), KestButtonVariant::primary, this);
  _keep->setOnPressed([this] { pop(this, false); });
  // On true, offerForOtherCopy() arranges for the added copy to open and asks this one to exit; on
  // false this one simply stays open.
  _open->setOnPressed([this] { pop(this, true); });
  setActions({_keep, _open});
}

// Remove -----------------------------------------------------------------------

RemoveFromApplicationsDialog::RemoveFromApplicationsDialog(QString appImagePath, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert}, parent) {
  setTitle(text(QStringLiteral("Remove Tarnwick from your applications?")));
  // The promise not to ask again is kept by removeFromApplications(), which sets the declined
  // preference after a confirmed removal. Change the two together.
  setDescription(pathText(QStringLiteral("Tarnwick leaves your app menu. The file stays at ") + prettyPath(appImagePath) +
                      QStringLiteral(", and Tarnwick will not ask to add itself again.")));
  setChild(new DialogBody(nullptr, this));
  _cancel = button(QStringLiteral("Cancel"), KestButtonVariant::outline, this);
  _remove = button(QStringLiteral("Remove"), KestButtonVariant::primary, this);
  _cancel->setOnPressed([this] { pop(this, false); });
  _remove->setOnPressed([this] { pop(this, true); });
  setActions({_cancel, _remove});
}

} // namespace tarnwick

#include "moc_add_to_applications_dialog.cpp"
