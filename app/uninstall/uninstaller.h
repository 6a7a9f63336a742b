#pragma once

#include "app/platform/preferences/preferences_store.h"
#include "app/toolchain/downloads.h"
#include "app/toolchain/tool_version.h"
#include "app/toolchain/toolchain_paths.h"
#include "app/toolchain/uninstall_toolchain.h"
#include "app/uninstall/uninstall_result.h"
#include "app/update/session_teardown.h"

#include <QSet>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>

namespace tarnwick {

// The tools the user picked in the confirmation.
struct UninstallChoice {
  QSet<ToolId> tools;
  // The package cache goes with Flutter.
  bool clearPubCache() const { return tools.contains(ToolId::flutter); }
};

// Removes what the studio put on the machine: stops the session, uninstalls
// the picked tools, deletes the studio's own folders and clears the
// preferences. The program itself stays. One per uninstall; it and what it
// is given outlive `run`.
//
// Deletes are confined to the studio's own folders: the data root, the
// Windows local-data and preferences folders and the framework's state
// folder, each only as an absolute path. A link is removed as a link, never
// what it points to.
class Uninstaller {
public:
  Uninstaller(UninstallToolchain &toolchain, SessionTeardownTargets session,
              PreferencesOpener preferences = openPreferences, InstallWait wait = waitOnEventLoop);

  // Runs every step in order; never fails. Each failed step is logged and
  // its label listed in the result.
  QCoro::Task<UninstallResult> run(UninstallChoice choice);

  // Deletes one of the studio's own folders, trying five times 500 ms apart
  // while the file system refuses. A missing folder counts as deleted.
  QCoro::Task<void> deleteDirectory(QString folder);
  // Empties the framework's state folder but for what its own install script
  // made there (`ToolchainPaths::keptOnUninstall`).
  QCoro::Task<void> deleteBrevixState(ToolchainPaths paths);

  std::chrono::milliseconds teardownLimit = std::chrono::seconds(15);

private:
  using Action = std::function<QCoro::Task<void>()>;
  QCoro::Task<void> step(QString label, Action action);
  QCoro::Task<void> deleteWithRetries(QString path);

  UninstallToolchain &_toolchain;
  SessionTeardownTargets _session;
  PreferencesOpener _preferences;
  InstallWait _wait;
  QStringList _failedSteps;
};

} // namespace tarnwick
