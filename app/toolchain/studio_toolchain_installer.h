#pragma once

#include "app/toolchain/downloads.h"
#include "app/toolchain/installer_system.h"
#include "app/toolchain/shell_profile.h"
#include "app/toolchain/toolchain_installer.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The installer of the real machine: downloads and unpacks the Flutter SDK
// into the home folder, installs the CLI with `dart install`, runs the Git
// for Windows installer for the current user, switches Developer Mode
// through an elevated reg.exe, waits for Apple's command line tools, and
// removes each again. Only the studio's own install locations are replaced,
// upgraded or removed, whatever the record says.
class StudioToolchainInstaller : public ToolchainInstaller {
public:
  struct Options {
    // Between polls of the command line tools install and of Git's removal.
    std::chrono::milliseconds pollInterval = std::chrono::seconds(3);
    // The profile that receives PATH lines; resolved from the system's
    // environment when none.
    std::optional<ShellProfile> profile;
  };

  StudioToolchainInstaller(ToolchainPaths paths, std::shared_ptr<Downloads> downloads,
                           std::shared_ptr<InstallerSystem> system, Options options);
  StudioToolchainInstaller(ToolchainPaths paths, std::shared_ptr<Downloads> downloads,
                           std::shared_ptr<InstallerSystem> system);
  // Over the running machine and the studio's download client; tests give
  // the downloads' options (the free space the disk check reads).
  static std::unique_ptr<ToolchainInstaller> create(const ToolchainPaths &paths,
                                                    Downloads::Options downloadOptions = {});

  QCoro::Task<RecordedInstall> installFlutter(FlutterRelease release, CancelTokenPtr token, ToolProgressReport report,
                                              std::optional<RecordedInstall> recorded) override;
  QCoro::Task<std::optional<RecordedPathLine>> configureFlutter(QString root, ToolProgressReport report) override;
  QCoro::Task<RecordedInstall> upgradeFlutter(RecordedInstall recorded, ToolProgressReport report) override;
  QCoro::Task<RecordedInstall> installBrevix(ToolVersion version, QString dart, ToolProgressReport report) override;
  QCoro::Task<RecordedInstall> installGit(GitRelease release, CancelTokenPtr token, ToolProgressReport report) override;
  QCoro::Task<RecordedInstall> enableDeveloperMode(ToolProgressReport report) override;
  QCoro::Task<RecordedInstall> installCommandLineTools(CancelTokenPtr token, ToolProgressReport report) override;

  QCoro::Task<> uninstallFlutter(RecordedInstall recorded) override;
  QCoro::Task<> uninstallBrevix(RecordedInstall recorded, std::optional<QString> dart) override;
  QCoro::Task<> uninstallGit(RecordedInstall recorded) override;
  QCoro::Task<> disableDeveloperMode() override;
  QCoro::Task<> uninstallCommandLineTools() override;

  QCoro::Task<> removeLegacyInstall() override;
  QCoro::Task<> collectGarbage() override;

  const ShellProfile &profile() const { return _profile; }
  // Puts `folder` on the user's PATH: the user Path value on Windows, else
  // `line` in the profile unless a fresh terminal has the folder already.
  // None when nothing was added (or `line` is none: a folder PATH cannot
  // hold).
  QCoro::Task<std::optional<RecordedPathLine>> addToShellPath(QString folder, std::optional<QString> line) override;
  QCoro::Task<bool> shellPathHolds(QString folder, QString line) override;
  // Removes recorded entries: from the user Path, or lines of the two PATH
  // forms from this home's possible profiles. Others are left alone.
  QCoro::Task<> removeShellLines(std::vector<RecordedPathLine> lines);
  std::optional<RecordedPathLine> addToUserPath(const QString &folder);
  void removeFromUserPath(const QString &folder);
  // On Windows a failed rename is tried again after 1, 2, 3 and 4 s (another
  // program may hold a file open for a while).
  QCoro::Task<void> renameWithRetry(QString from, QString to);
  // The first Git for Windows root that holds cmd\git.exe.
  std::optional<QString> installedGitRoot();

private:
  struct Launcher {
    QString path;
    QByteArray bytes;
  };

  const HostPlatform &host() const { return _paths.host(); }
  QString join(const QStringList &parts) const { return host().path().join(parts); }
  static void throwIfCancelled(const CancelTokenPtr &token);
  ToolProgress begin(const ToolProgressReport &report, ToolId id, ToolPhase phase, std::int64_t totalBytes = 0) const;
  void reportPhase(const ToolProgressReport &report, ToolProgress &progress, ToolPhase phase) const;
  // The recorded path when it is the studio's own location; throws the
  // "did not install" message for any other.
  QString ownPath(const RecordedInstall &recorded) const;

  QCoro::Task<void> fetchVerified(CancelTokenPtr token, ToolProgressReport report, ToolProgress &progress,
                                  QString target, QString url, QString sha256);
  QCoro::Task<InstallerCommandResult> runFlutter(QString root, QStringList arguments);
  // A new terminal's PATH holds `folder`.
  QCoro::Task<bool> terminalPathHolds(QString folder);
  Environment childEnvironment(const QString &firstFolder) const;
  QCoro::Task<void> swapIn(QString sdk, QString folder);
  std::optional<Launcher> readLauncher(const QString &path) const;
  bool restoreLauncher(const Launcher &copy);
  QCoro::Task<void> enableGitLongPaths(QString git);
  QCoro::Task<bool> setDeveloperMode(bool on);
  QCoro::Task<bool> commandLineToolsInstalled();
  QCoro::Task<bool> succeeds(QString program, QStringList arguments);

  ToolchainPaths _paths;
  std::shared_ptr<Downloads> _downloads;
  std::shared_ptr<InstallerSystem> _system;
  ShellProfile _profile;
  std::chrono::milliseconds _pollInterval;
};

// Makes a StudioToolchainInstaller over the running machine.
ToolchainInstallerFactory defaultToolchainInstallerFactory();

} // namespace tarnwick
