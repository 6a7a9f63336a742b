#pragma once

#include "app/toolchain/install_plan.h"
#include "app/toolchain/install_progress.h"
#include "app/toolchain/install_record.h"
#include "app/toolchain/tool_version.h"
#include "app/toolchain/toolchain_paths.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// Receives each new state of the tool being installed.
using ToolProgressReport = std::function<void(const ToolProgress &)>;

// Puts each developer tool on the machine and takes it off again. The
// controller calls it one tool at a time and records what each install
// returns. Failures are ToolInstallException with the user's sentence,
// InstallCancelled where a token is taken, or a lower-level error.
class ToolchainInstaller {
public:
  virtual ~ToolchainInstaller() = default;

  // Flutter without PATH lines.
  virtual QCoro::Task<RecordedInstall> installFlutter(FlutterRelease release, CancelTokenPtr token,
                                                      ToolProgressReport report,
                                                      std::optional<RecordedInstall> recorded) = 0;
  // The PATH line added, if any.
  virtual QCoro::Task<std::optional<RecordedPathLine>> configureFlutter(QString root,
                                                                        ToolProgressReport report) = 0;
  // Puts `folder` on a new terminal's PATH through `line` unless it is there
  // already; the entry added, if any.
  virtual QCoro::Task<std::optional<RecordedPathLine>> addToShellPath(QString folder,
                                                                      std::optional<QString> line) = 0;
  // True when the profile holds `line` or a new terminal's PATH holds
  // `folder`.
  virtual QCoro::Task<bool> shellPathHolds(QString folder, QString line) = 0;
  virtual QCoro::Task<RecordedInstall> upgradeFlutter(RecordedInstall recorded, ToolProgressReport report) = 0;
  virtual QCoro::Task<RecordedInstall> installBrevix(ToolVersion version, QString dart,
                                                     ToolProgressReport report) = 0;
  virtual QCoro::Task<RecordedInstall> installGit(GitRelease release, CancelTokenPtr token,
                                                  ToolProgressReport report) = 0;
  virtual QCoro::Task<RecordedInstall> enableDeveloperMode(ToolProgressReport report) = 0;
  virtual QCoro::Task<RecordedInstall> installCommandLineTools(CancelTokenPtr token,
                                                               ToolProgressReport report) = 0;

  virtual QCoro::Task<> uninstallFlutter(RecordedInstall recorded) = 0;
  virtual QCoro::Task<> uninstallBrevix(RecordedInstall recorded, std::optional<QString> dart) = 0;
  virtual QCoro::Task<> uninstallGit(RecordedInstall recorded) = 0;
  virtual QCoro::Task<> disableDeveloperMode() = 0;
  virtual QCoro::Task<> uninstallCommandLineTools() = 0;

  virtual QCoro::Task<> removeLegacyInstall() = 0;
  virtual QCoro::Task<> collectGarbage() = 0;
};

// Makes the installer of these paths; the controller calls it on first use.
using ToolchainInstallerFactory = std::function<std::unique_ptr<ToolchainInstaller>(const ToolchainPaths &)>;

} // namespace tarnwick
