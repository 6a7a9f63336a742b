/*
 * Shows the planned tools and then the running install in one dialog whose content is swapped in
 * place. The controller's changed signal leads to sync(), which builds a view only when
 * installing() flips and otherwise updates the widgets already there. The Install button runs
 * install(), which holds _starting from the press until the controller's task has ended, and
 * closeIfComplete() pops the route once nothing installable is left. The error dialog keeps no
 * such state: its buttons quit or close it, and its caller decides what comes next.
 */
#include "app/ui/toolchain/toolchain_setup_dialog.h"

#include "app/theme/app_theme.h"
#include "app/ui/toolchain/toolchain_parts_p.h"
#include "app/ui/toolchain/version_badge.h"
#include "app/widgets/determinate_progress.h"
#include "app/widgets/dialog_body.h"
#include "app/widgets/error_banner.h"
#include "app/widgets/settings_table.h"
#include "core/async/async.h"
#include "kest/src/components/badge.h"
#include "kest/src/components/button.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/text.h"

#include <QTimer>

#include <exception>

namespace tarnwick {
using namespace kest;

std::optional<QString> installCaption(const InstallProgress &progress) {
  if (progress.isDownloading()) {
    std::optional<std::chrono::microseconds> eta;
    // The formatter takes microseconds, so the estimate is converted; without one, eta stays empty
    // and the caption is made from the byte counts alone.
    if (const auto left = progress.eta())
      eta = std::chrono::duration_cast<std::chrono::microseconds>(*left);
    return formatTransferCaption(progress.bytesReceived(), progress.bytesTotal(), eta);
  }
  return progress.hint();
}

ToolchainSetupDialog::ToolchainSetupDialog(ToolchainController *controller, QuitAction quit, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert}, parent), _controller(controller), _quit(std::move(quit)) {
  // This can be null while the dialog is still being constructed, so closeIfComplete() looks
  // again.
  _route = KestRoute::maybeOf(this);
  connect(controller, &ToolchainController::changed, this, [this] {
    sync();
    // After this update has been laid out.
    QTimer::singleShot(0, this, [this] { closeIfComplete(); });
  });
  // Builds the first view at once. A dialog opened while the controller is already installing
  // starts with the progress view.
  sync();
}

// _starting covers the moments when the controller does not report an install but install() is
// still running, before it has begun and after it has ended.
bool ToolchainSetupDialog::installing() const { return _starting || (_controller && _controller->isInstalling()); }

SettingsTableRow ToolchainSetupDialog::rowFor(const ToolStatus &status, const ToolchainController &controller,
                                              const KestThemeData &theme, QWidget *parent) {
  SettingsTableRow row{status.spec.displayName};
  if (const std::optional<ToolCandidate> resolved = status.resolved()) {
    if (resolved->version)
      row.badge = versionBadge(*resolved->version, std::nullopt, parent);
    const QString text = status.spec.id == ToolId::developerMode ? QStringLiteral("On") : QStringLiteral("Installed");
    row.trailing = appSuccessBadge(theme, new KestText({.text = text}), parent);
    return row;
  }
  const std::optional<PlannedTool> planned = controller.plan()[status.spec.id];
  const std::optional<ToolCandidate> rejected = status.bestRejected();
  if (planned && planned->version)
    row.badge = versionBadge(*planned->version, rejected ? rejected->version : std::nullopt, parent);
  // The row gets a trailing widget in this case too, but one that takes no room.
  row.trailing = new QWidget(parent);
  row.trailing->setFixedSize(0, 0);
  return row;
}

// Forgets the widgets of the view being left, so the accessors return null for parts that are not
// shown and no update reaches a replaced widget. It deletes nothing and must run before the build
// functions, which fill in the pointers of their own view.
void ToolchainSetupDialog::clearViews() {
  _column = nullptr;
  _banner = nullptr;
  _bannerGap = nullptr;
  _table = nullptr;
  _longPathsGap = nullptr;
  _longPaths = nullptr;
  _quitButton = nullptr;
  _installButton = nullptr;
  _status = nullptr;
  _progress = nullptr;
  _cancelButton = nullptr;
}

void ToolchainSetupDialog::sync() {
  // Once the controller is gone the last view stays as it is.
  if (!_controller)
    return;
  const bool now = installing();
  // _shownInstalling starts empty, and an empty optional differs from both true and false, so the
  // first call builds a view whichever state holds.
  if (_shownInstalling != now) {
    _shownInstalling = now;
    clearViews();
    if (now)
      buildProgressView();
    else
      buildPlanView();
  }
  if (now)
    updateProgressView();
  else
    updatePlanView();
}

void ToolchainSetupDialog::buildPlanView() {
  const KestThemeData::Ptr theme = KestTheme::of(this, false);
  setTexts(this, QStringLiteral("Set up your tools"),
           QStringLiteral("Tarnwick will install the following developer tools."));
  _column = dialogColumn(this);
  _banner = new ErrorBanner({}, this);
  // The gaps are kept as members because each is shown and hidden together with the part it
  // belongs to; otherwise a hidden banner would leave 12 empty pixels.
  _bannerGap = gap(12);
  _table = new SettingsTable({}, this);
  _longPathsGap = gap(12);
  _longPaths = mutedText(*theme, longPathsOffText());
  for (QWidget *part : {static_cast<QWidget *>(_banner), _bannerGap, static_cast<QWidget *>(_table), _longPathsGap,
                        static_cast<QWidget *>(_longPaths)})
    _column->flexLayout()->addWidget(part);
  auto *body = new DialogBody(_column, this);
  setChild(body);
  KestWidget::refreshSubtree(body);

  _quitButton = textButton(QStringLiteral("Quit"), KestButtonVariant::outline, this);
  _quitButton->setOnPressed([this] { _quit(); });
  _installButton = textButton(QStringLiteral("Install"), KestButtonVariant::primary, this);
  // A button handler cannot wait for a coroutine, so install() runs detached, and an exception it
  // rethrows ends up in that detached task.
  _installButton->setOnPressed([this] { detach(install(), QStringLiteral("ToolchainSetupDialog")); });
  setActions({_quitButton, _installButton});
}

void ToolchainSetupDialog::updatePlanView() {
  const KestThemeData::Ptr theme = KestTheme::of(this, false);
  const ToolchainController &controller = *_controller;
  const ToolchainInventory inventory = controller.toolchain().inventory();
  const bool failed = controller.installError().has_value();
  // The error is dereferenced here, so the banner's content is set only when there is one; without
  // an error the banner keeps its old content but is hidden.
  if (failed)
    _banner->setProps({.message = *controller.installError(),
                       .log = controller.installErrorLog(),
                       .output = controller.installErrorOutput()});
  _banner->setVisible(failed);
  _bannerGap->setVisible(failed);
  std::vector<SettingsTableRow> rows;
  // The enum's order decides the order of the rows, and a tool without a status in the inventory
  // gets none.
  for (const ToolId id : enumValues<ToolId>())
    if (const ToolStatus *status = inventory.statuses.find(id))
      rows.push_back(rowFor(*status, controller, *theme, this));
  _table->setRows(std::move(rows));
  _longPathsGap->setVisible(inventory.longPathsOff);
  _longPaths->setVisible(inventory.longPathsOff);
}

void ToolchainSetupDialog::buildProgressView() {
  const KestThemeData::Ptr theme = KestTheme::of(this, false);
  setTexts(this, QStringLiteral("Set up your tools"), std::nullopt);
  _column = dialogColumn(this);
  _status = smallSemiboldText(*theme, QString());
  _progress = new DeterminateProgress({.reserveCaptionLine = true}, this);
  _column->flexLayout()->addWidget(gap(4));
  _column->flexLayout()->addWidget(_status);
  _column->flexLayout()->addWidget(gap(12));
  _column->flexLayout()->addWidget(_progress);
  auto *body = new DialogBody(_column, this);
  setChild(body);
  KestWidget::refreshSubtree(body);

  _cancelButton = textButton(QStringLiteral("Cancel"), KestButtonVariant::outline, this);
  _cancelButton->setOnPressed([this] {
    if (_controller)
      _controller->cancelInstall();
  });
  setActions({_cancelButton});
}

// Progress is empty when the controller has none to give, for example just after the press. The
// status line then has a fixed text and the bar neither value nor caption.
void ToolchainSetupDialog::updateProgressView() {
  const std::optional<InstallProgress> &progress = _controller->progress();
  _status->setText(progress ? progress->statusLabel() : QStringLiteral("Finishing up…"));
  // reserveCaptionLine is named again because a member left out of the initializer would fall back
  // to its default.
  _progress->setProps({.value = progress ? progress->fraction() : std::nullopt,
                       .caption = progress ? installCaption(*progress) : std::nullopt,
                       .reserveCaptionLine = true});
  // Cancelling needs a running step, so the button is off both without progress and once the
  // progress is done.
  _cancelButton->setEnabledProp(progress && !progress->isDone());
}

QCoro::Task<> ToolchainSetupDialog::install() {
  // The dialog or the controller can be destroyed during the await, so both are watched, and
  // members are touched afterwards only if self still holds.
  QPointer<ToolchainSetupDialog> self(this);
  QPointer<ToolchainController> controller = _controller;
  // A second press while an install runs ends here.
  if (!controller || installing())
    co_return;
  // Set before sync() so that the progress view appears at once, without waiting for the
  // controller's first signal.
  _starting = true;
  sync();
  // The exception is held back until the dialog has left its starting state. Thrown straight away,
  // it would leave _starting true and the progress view in place for good.
  std::exception_ptr failure;
  try {
    QCoro::Task<> run = controller->installMissing();
    co_await run;
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    _starting = false;
    sync();
    // Checks made by the changed signal while _starting was true returned early, so the check is
    // repeated here.
    closeIfComplete();
  }
  if (failure)
    std::rethrow_exception(failure);
}

// Progress must exist, so a dialog that has never seen an install does not close merely because
// nothing is installable. An install error keeps it open to show the banner. The route must be the
// current one, since pop() would otherwise take a dialog lying above this one.
void ToolchainSetupDialog::closeIfComplete() {
  if (!_route)
    _route = KestRoute::maybeOf(this);
  if (_closed || _starting || !_controller || _controller->isInstalling() || !_controller->progress() ||
      !_controller->toolchain().inventory().installable().empty() || _controller->installError() || !_route ||
      !_route->isCurrent())
    return;
  // Both the timer and install() come here, and this flag keeps the second from popping another
  // route.
  _closed = true;
  _route->navigator()->pop();
}

QCoro::Task<> showToolchainSetupDialog(QWidget *context, ToolchainController *controller, QuitAction quit) {
  OneShot<std::optional<bool>> closed = showBlockingDialog(
      context, [controller, quit](QWidget *host) { return new ToolchainSetupDialog(controller, quit, host); });
  // The value the dialog was popped with is ignored; callers read the outcome from the controller.
  co_await closed;
}

ToolchainSetupErrorDialog::ToolchainSetupErrorDialog(QString title, QString message, QuitAction quit, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert}, parent), _quit(std::move(quit)) {
  setTexts(this, title,
           QStringLiteral("Tarnwick needs Flutter and Brevix before it can create or open a project."));
  KestFlex *column = dialogColumn(this);
  column->flexLayout()->addWidget(new ErrorBanner({.message = std::move(message)}, this));
  setChild(new DialogBody(column, this));
  _quitButton = textButton(QStringLiteral("Quit"), KestButtonVariant::outline, this);
  _quitButton->setOnPressed([this] { _quit(); });
  _tryAgainButton = textButton(QStringLiteral("Try again"), KestButtonVariant::primary, this);
  // Only closes the dialog. The retry is up to the caller, which waits for the close. The
  // navigator is looked up at the press, when the page is in its route.
  _tryAgainButton->setOnPressed([this] { KestNavigator::of(this)->pop(); });
  setActions({_quitButton, _tryAgainButton});
}

QCoro::Task<> showToolchainSetupErrorDialog(QWidget *context, QString message, QString title, QuitAction quit) {
  OneShot<std::optional<bool>> closed = showBlockingDialog(context, [=](QWidget *host) {
    return new ToolchainSetupErrorDialog(title, message, quit, host);
  });
  co_await closed;
}

} // namespace tarnwick

#include "moc_toolchain_setup_dialog.cpp"
