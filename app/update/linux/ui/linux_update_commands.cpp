/*
 * Takes an update from the check to the restart by joining an updater to the update dialog. A
 * check asked for by the user opens the dialog first and lets it run the check; the scheduled one
 * checks first and opens the dialog only with an item in hand. Both share one dialog setup, whose
 * installer downloads, looks again at whether the dialog is still in front, then installs and
 * requests the exit. The updater is held by plain pointer across suspensions, so it must outlive
 * the checks and dialogs started here.
 */
#include "app/update/linux/ui/linux_update_commands.h"

#include "app/platform/host_channels/exit_request.h"
#include "app/platform/linux/running_app_image.h"
#include "app/update/linux/ui/logging_p.h"
#include "app/widgets/app_dialog.h"
#include "core/host/errors.h"
#include "kest/src/raw_components/navigator/navigator.h"

namespace tarnwick {

Q_LOGGING_CATEGORY(linuxUpdateUiLog, "tarnwick.linux_update_ui")

namespace {

// The item with the after-check action run whatever the check ended in.
QCoro::Task<std::optional<AppcastItem>> checkThen(LinuxUpdateOperations *updater, LinuxUpdateAfterCheck afterCheck) {
  std::optional<AppcastItem> item;
  // A catch handler cannot contain co_await, so the failure is kept here, the action is awaited
  // after the handler, and the failure is rethrown last.
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<AppcastItem>> checking = updater->check();
    item = co_await std::move(checking);
  } catch (...) {
    failure = std::current_exception();
  }
  if (afterCheck) {
    QCoro::Task<void> after = afterCheck();
    co_await std::move(after);
  }
  if (failure)
    std::rethrow_exception(failure);
  co_return item;
}

// Opens the dialog over `context` with barrier dismissal off and waits
// until it closes.
QCoro::Task<void> openDialog(QWidget *context, LinuxUpdateOperations *updater, LinuxUpdateDialogConfig config) {
  // The installer asks for the dialog's own route, known once it is built.
  auto dialog = std::make_shared<QPointer<QWidget>>();
  config.installer = linuxUpdateInstaller(*updater, config.currentVersion, [dialog]() -> kest::KestRoute * {
    return *dialog ? kest::KestRoute::maybeOf(*dialog) : nullptr;
  });
  config.skip = [updater](AppcastItem item) { return updater->skip(std::move(item)); };
  // The shared pointer is filled when the route builds the dialog and turns null when the dialog
  // is destroyed. A download that ends after that finds no route and is discarded.
  std::function<QWidget *(QWidget *)> builder = [config, dialog](QWidget *route) -> QWidget * {
    auto *d = new LinuxUpdateDialog(config, route);
    *dialog = d;
    return d;
  };
  OneShot<std::optional<bool>> closed = showAppDialog<bool>(context, builder, std::nullopt, false);
  co_await closed;
}

QCoro::Task<bool> installUpdate(LinuxUpdateOperations *updater, AppVersion running,
                                std::function<kest::KestRoute *()> route, AppcastItem item,
                                UpdateCancellation cancellation, LinuxUpdateOperations::Progress progress) {
  // Tested before the download, so a refused item costs no transfer.
  if (!isNewerBuild(item, running))
    throw LinuxUpdateException(QStringLiteral("This update is not newer than the running Tarnwick."));
  QCoro::Task<std::optional<VerifiedUpdate>> downloading = updater->download(item, cancellation, std::move(progress));
  std::optional<VerifiedUpdate> verified = co_await std::move(downloading);
  // The route is asked for only now, because the dialog may have been closed or covered while the
  // download ran.
  const kest::KestRoute *dialog = route ? route() : nullptr;
  if (verified && !cancellation.isCancelled() && dialog && dialog->isCurrent()) {
    // A throw from the install skips the exit request, so this process keeps running and the
    // dialog can show the failure.
    QCoro::Task<void> installing = updater->install(*verified);
    co_await std::move(installing);
    // The exit handler tears the session down and ends the process; the
    // relaunch the install started then brings up the new AppImage.
    QCoro::Task<AppExitResponse> exiting = exitRequestBroker().requestExit();
    co_await std::move(exiting);
    co_return true;
  }
  // A verified file that will not be installed is removed; an empty result left nothing to remove.
  if (verified) {
    QCoro::Task<void> discarding = updater->discard(verified->path);
    co_await std::move(discarding);
  }
  co_return false;
}

} // namespace

RunningVersionReader defaultRunningVersionReader() {
  return [] { return readRunningVersion(); };
}

LinuxUpdateInstaller linuxUpdateInstaller(LinuxUpdateOperations &updater, AppVersion running,
                                          std::function<kest::KestRoute *()> route) {
  LinuxUpdateOperations *u = &updater;
  // The lambda only forwards to a coroutine function, so the values live in that coroutine's frame
  // and do not depend on the captures.
  return [u, running, route](AppcastItem item, UpdateCancellation cancellation,
                             LinuxUpdateOperations::Progress progress) {
    return installUpdate(u, running, route, std::move(item), std::move(cancellation), std::move(progress));
  };
}

QCoro::Task<void> checkForUpdatesOnLinux(QWidget *widget, LinuxUpdateOperations &updater,
                                         LinuxUpdateAfterCheck afterCheck, RunningVersionReader readVersion) {
  // The widget can be destroyed while the version is read, hence the guarded pointer and the test
  // after the wait.
  QPointer<QWidget> context(widget);
  QCoro::Task<std::optional<AppVersion>> reading = readVersion();
  const std::optional<AppVersion> running = co_await std::move(reading);
  if (!running || !context)
    co_return;
  LinuxUpdateOperations *u = &updater;
  LinuxUpdateDialogConfig config{
      .check = [u, afterCheck] { return checkThen(u, afterCheck); },
      .currentVersion = *running,
  };
  QCoro::Task<void> shown = openDialog(context, u, std::move(config));
  co_await std::move(shown);
}

LinuxUpdateSchedule::LinuxUpdateSchedule(LinuxUpdateOperations &updater, Clock clock, RunningVersionReader readVersion)
    : _updater(updater), _clock(std::move(clock)), _readVersion(std::move(readVersion)) {}

QCoro::Task<void> LinuxUpdateSchedule::checkIfDue(QWidget *widget, LinuxUpdateAfterCheck afterCheck,
                                                  std::function<bool()> stillOnStartPage) {
  // The flag stays set while the dialog is open, so an hourly call made meanwhile returns at once,
  // without running its after-check action.
  if (*_running)
    co_return;
  // Cleared on every way out, a failure passing on included.
  struct Running {
    // Shares ownership of the flag, and the locals below copy what is needed later: once the first
    // wait has begun, no member of the schedule is touched.
    std::shared_ptr<bool> flag;
    ~Running() { *flag = false; }
  } running{_running};
  *_running = true;
  LinuxUpdateOperations *updater = &_updater;
  const RunningVersionReader readVersion = _readVersion;
  QPointer<QWidget> context(widget);

  if (!stillOnStartPage())
    co_return;
  QCoro::Task<bool> asking = updater->isCheckDue(_clock());
  if (!co_await std::move(asking))
    co_return;

  std::optional<AppcastItem> item;
  // A LinuxUpdateException leaves both this and the item empty: the after-check action still runs,
  // then the missing item ends the call quietly.
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<AppcastItem>> checking = updater->check();
    item = co_await std::move(checking);
  } catch (const LinuxUpdateException &e) {
    qCDebug(linuxUpdateUiLog).noquote() << "Automatic update check failed:" << e.message();
  } catch (...) {
    failure = std::current_exception();
  }
  if (afterCheck) {
    QCoro::Task<void> after = afterCheck();
    co_await std::move(after);
  }
  if (failure)
    std::rethrow_exception(failure);
  if (!item)
    co_return;

  QCoro::Task<std::optional<qint64>> skippedAsk = updater->skippedBuild();
  const std::optional<qint64> skipped = co_await std::move(skippedAsk);
  // Skipping covers older builds too: with build 41 skipped, 41 and 40 stay silent and 42 is
  // offered.
  if (skipped && item->version.build <= *skipped)
    co_return;
  QCoro::Task<std::optional<AppVersion>> reading = readVersion();
  const std::optional<AppVersion> version = co_await std::move(reading);
  // The waits above gave the user time to leave the start page or close the window, so both are
  // tested again right before the dialog opens.
  if (!version || !isNewerBuild(*item, *version) || !context || !stillOnStartPage())
    co_return;
  // With an item and no check function, the dialog opens on the offer and does not check a second
  // time.
  QCoro::Task<void> shown = openDialog(context, updater, {.currentVersion = *version, .item = item});
  co_await std::move(shown);
}

} // namespace tarnwick
