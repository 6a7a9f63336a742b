#pragma once

#include "app/platform/http_client.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/platform/windows_system.h"
#include "app/toolchain/install_plan.h"
#include "app/toolchain/install_progress.h"
#include "app/toolchain/install_record.h"
#include "app/toolchain/shell_profile.h"
#include "app/toolchain/studio_toolchain_installer.h"
#include "app/toolchain/tool_status.h"
#include "app/toolchain/tool_version.h"
#include "app/toolchain/toolchain_installer.h"
#include "app/toolchain/toolchain_paths.h"
#include "app/toolchain/toolchain_services.h"
#include "app/toolchain/toolchain_source.h"
#include "app/toolchain/uninstall_toolchain.h"
#include "core/async/one_shot.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The one long-lived owner of what the studio knows about the user's
// developer tools: the probe result, the install record, the plan, the
// running install and its last error. Screens, the development server, the
// coding agent and the uninstaller all work through it; `changed` follows
// every change of what they read.
//
// `refresh`, `installMissing`, `removeLegacyInstall` and `collectGarbage` may
// be started and dropped: nothing they throw reaches the event loop, and
// what `installMissing` passes on is logged first. The controller outlives
// the operations it runs.
class ToolchainController : public QObject, public ToolchainSource, public UninstallToolchain {
  Q_OBJECT

public:
  using ManifestLoader = std::function<QCoro::Task<ToolManifest>()>;
  using Probe = std::function<QCoro::Task<Toolchain>(ToolManifest, ToolchainPaths, InstallRecord, bool deep)>;

  // What is not given is the real one.
  struct Options {
    std::optional<ToolchainPaths> paths;            // ToolchainPaths::resolve()
    ManifestLoader loadManifest;                     // the packaged manifest
    PreferencesOpener openPreferences;               // openPreferences()
    Probe probe;                                     // Toolchain::resolve
    HttpClientFactory httpClient;                    // studioHttpClient of the host
    std::optional<ToolchainServices> services;       // ToolchainServices::standard()
    std::shared_ptr<WindowsSystem> windows;          // makeWindowsSystem()
    std::optional<ShellProfile> profile;             // ShellProfile::resolve of the home
  };

  // Fails only when the manifest cannot be loaded; a failed probe gives an
  // empty toolchain.
  static QCoro::Task<std::unique_ptr<ToolchainController>> create(
      ToolchainInstallerFactory installer = defaultToolchainInstallerFactory(), Options options = {});
  ~ToolchainController() override;

  // ToolchainSource
  Toolchain toolchain() const override { return _toolchain; }

  // UninstallToolchain
  const ToolchainPaths &paths() const override { return _paths; }
  // Only a tool the record holds; a recorded path that is not the studio's
  // own install location fails before anything is removed.
  QCoro::Task<> uninstallTool(ToolId id) override;
  QCoro::Task<std::optional<QString>> clearPubCache() override;
  QCoro::Task<std::optional<QString>> removeLegacyInstall() override;
  QCoro::Task<> persistRecord() override;

  // Probes again; does nothing while a refresh runs.
  QCoro::Task<> refresh(bool deep = false);
  QCoro::Task<> refreshDeep() { return refresh(true); }
  // Plans every installable tool: nothing, or the message for the user.
  // Does nothing while a preflight or an install runs.
  QCoro::Task<std::optional<QString>> preflight();
  // Installs every installable tool in ToolId order; does nothing while
  // installing.
  QCoro::Task<> installMissing();
  void cancelInstall();
  // Recorded tools that are still there, in uninstall order.
  QCoro::Task<std::vector<ToolId>> removableTools() const;
  QCoro::Task<> collectGarbage();
  void acknowledgeFlutterNotice();

  const ToolManifest &manifest() const { return _manifest; }
  const InstallRecord &record() const { return _record; }
  const InstallPlan &plan() const { return _plan; }
  const std::optional<InstallProgress> &progress() const { return _progress; }
  const std::optional<QString> &installError() const { return _installError; }
  const std::optional<QString> &installErrorLog() const { return _installErrorLog; }
  const std::optional<QString> &installErrorOutput() const { return _installErrorOutput; }
  bool noticeSeen() const { return _noticeSeen; }
  bool refreshing() const { return _refreshing; }
  bool preflighting() const { return _preflighting; }
  bool installRunning() const { return _installRunning; }

  bool isInstalling() const;
  bool isBusy() const { return isInstalling() || _refreshing || _preflighting; }
  bool needsFlutterNotice() const;
  bool needsSetup() const;
  // The lines that put the studio's Flutter and CLI on PATH, for the user to
  // add: every one where the studio knows no profile for the user's shell,
  // else those a new terminal lacks (the profile could not be written), as
  // the last refresh found them.
  QStringList manualPathLines() const;

Q_SIGNALS:
  void changed();

private:
  ToolchainController(ToolchainInstallerFactory installer, Options options, ToolManifest manifest,
                      ToolchainPaths paths, InstallRecord record, Toolchain toolchain, bool noticeSeen);

  ToolchainInstaller &_installerNow();
  QCoro::Task<> _probe(bool deep);
  QCoro::Task<> _refreshAfterOthers(bool deep);
  QCoro::Task<std::optional<QString>> _preflight();
  QCoro::Task<> _install(std::vector<ToolId> ids);
  QCoro::Task<> _installOne(ToolId id, CancelTokenPtr token, ToolProgressReport report);
  QCoro::Task<> _installFlutter(CancelTokenPtr token, ToolProgressReport report);
  QCoro::Task<> _installBrevix(ToolProgressReport report);
  // The PATH line of each of the studio's own tools, with its folder.
  struct OwnPathLine {
    ToolId id;
    QString folder;
    QString line;
  };
  std::vector<OwnPathLine> _ownPathLines() const;
  // Those of the tools still there that a new terminal lacks.
  QCoro::Task<std::vector<OwnPathLine>> _missingPathLines();
  // Writes the missing lines and records them.
  QCoro::Task<> _mendPathLines();
  QCoro::Task<> _remember(RecordedInstall entry);
  QCoro::Task<> _saveRecord(InstallRecord record);
  void _logFailure(ToolId id, const QString &message, const std::optional<QString> &detail) const;
  void _publish();
  std::vector<ToolId> _installableIds() const;

  ToolchainInstallerFactory _makeInstaller;
  Options _options;
  ToolManifest _manifest;
  ToolchainPaths _paths;
  Toolchain _toolchain;
  InstallRecord _record;
  bool _noticeSeen = false;
  ShellProfile _profile;
  std::vector<OwnPathLine> _unreachable; // as the last refresh found them
  InstallPlan _plan;
  bool _refreshing = false;
  bool _preflighting = false;
  // Settled when the refresh or preflight running now ends.
  OneShot<void> _refreshEnded;
  OneShot<void> _preflightEnded;
  std::unique_ptr<ToolchainInstaller> _installer;
  std::optional<InstallProgress> _progress;
  // The states of the run being published, in install order.
  std::vector<ToolProgress> _states;
  CancelTokenPtr _cancelToken;
  std::optional<QString> _installError;
  std::optional<QString> _installErrorLog;
  std::optional<QString> _installErrorOutput;
  bool _installRunning = false;
};

} // namespace tarnwick
