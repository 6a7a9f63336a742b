#pragma once

// The menu's Check for Updates on Linux and the automatic check the start
// page runs once after its offers and then every hour. Both open the update
// dialog; its installer installs a verified download and asks the studio to
// exit, so the new AppImage starts.

#include "app/platform/linux/desktop_integration.h"
#include "app/update/linux/linux_updater.h"
#include "app/update/linux/ui/linux_update_dialog.h"

#include <QDateTime>
#include <QPointer>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace kest {
class KestRoute;
}

namespace tarnwick {

using LinuxUpdateAfterCheck = std::function<QCoro::Task<void>()>;
using RunningVersionReader = DesktopIntegration::VersionReader;

// The running version from the version file beside the executable.
RunningVersionReader defaultRunningVersionReader();

// Opens the dialog, which checks at once; `afterCheck` runs after the check
// whatever its outcome. Completes when the dialog has closed.
QCoro::Task<void> checkForUpdatesOnLinux(QWidget *context, LinuxUpdateOperations &updater,
                                         LinuxUpdateAfterCheck afterCheck,
                                         RunningVersionReader readVersion = defaultRunningVersionReader());

// Downloads the item and, when it verified, nothing cancelled it and the
// dialog's route is still the current route, installs it and asks the studio
// to exit (true). Otherwise discards the download (false). An item that is
// not newer than `running` is refused.
LinuxUpdateInstaller linuxUpdateInstaller(LinuxUpdateOperations &updater, AppVersion running,
                                          std::function<kest::KestRoute *()> route);

// The automatic check; one at a time, its dialog included.
class LinuxUpdateSchedule {
public:
  using Clock = std::function<QDateTime()>;

  explicit LinuxUpdateSchedule(LinuxUpdateOperations &updater, Clock clock = &QDateTime::currentDateTime,
                               RunningVersionReader readVersion = defaultRunningVersionReader());

  // When a check is due and the start page still shows, checks and opens
  // the dialog for a newer build that was not skipped. A check's
  // LinuxUpdateException is logged; other failures pass on.
  QCoro::Task<void> checkIfDue(QWidget *context, LinuxUpdateAfterCheck afterCheck,
                               std::function<bool()> stillOnStartPage);

  bool running() const { return *_running; }

private:
  LinuxUpdateOperations &_updater;
  Clock _clock;
  RunningVersionReader _readVersion;
  std::shared_ptr<bool> _running = std::make_shared<bool>(false);
};

} // namespace tarnwick
