#pragma once

#include "core/host/environment.h"
#include "core/host/host_platform.h"
#include "app/platform/windows_system.h"
#include "app/process/tool_command.h"
#include "app/toolchain/install_record.h"
#include "app/toolchain/tool_status.h"
#include "app/toolchain/tool_version.h"
#include "app/toolchain/toolchain_paths.h"
#include "core/async/one_shot.h"

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// How one probe command ended. No exit code: it did not start, or it was
// killed at its time limit.
struct ProbeCommandResult {
  std::optional<int> exitCode;
  QString standardOutput;
  QString standardError;
};

// All that a probe sees of the machine: the environment captured when it was
// made, file tests, commands, the login shell and the Windows services. File
// tests answer false (reads none) on any error; a command's failure is an
// empty result, never an error.
class ProbeSystem {
public:
  struct Limits {
    std::chrono::milliseconds command = std::chrono::seconds(15);
    std::chrono::milliseconds loginShell = std::chrono::seconds(5);
  };

  virtual ~ProbeSystem() = default;

  virtual const Environment &environment() const = 0;
  // A regular file (links followed).
  virtual bool isFile(const QString &path) const = 0;
  virtual bool isDirectory(const QString &path) const = 0;
  // A regular file with any of its execute bits set.
  virtual bool isExecutableFile(const QString &path) const = 0;
  // The UTF-8 text of a regular file (malformed bytes replaced).
  virtual std::optional<QString> readText(const QString &path) const = 0;
  // The final target of the links at `path`, or `path` when that fails.
  virtual QString resolveLinks(const QString &path) const = 0;
  // Runs the command without a shell and with exactly `environment`. Past
  // `limit` it is ended, with everything it started.
  virtual QCoro::Task<ProbeCommandResult> run(ToolCommand command, Environment environment,
                                              std::chrono::milliseconds limit) = 0;
  // The PATH of a fresh terminal of `host` (captureLoginShellPath).
  virtual QCoro::Task<std::optional<QString>> loginShellPath(HostPlatform host,
                                                             std::chrono::milliseconds limit) = 0;
  virtual WindowsSystem &windows() = 0;
  virtual QString osReleasePath() const { return QStringLiteral("/etc/os-release"); }

  Limits limits;
};

// The real machine.
class MachineProbeSystem : public ProbeSystem {
public:
  // Captures this process's environment, or takes `environment` (keys
  // without letter case for a Windows host); the Windows services only for
  // a Windows host.
  explicit MachineProbeSystem(const HostPlatform &host, std::optional<Environment> environment = std::nullopt);

  const Environment &environment() const override { return _environment; }
  bool isFile(const QString &path) const override;
  bool isDirectory(const QString &path) const override;
  bool isExecutableFile(const QString &path) const override;
  std::optional<QString> readText(const QString &path) const override;
  QString resolveLinks(const QString &path) const override;
  QCoro::Task<ProbeCommandResult> run(ToolCommand command, Environment environment,
                                      std::chrono::milliseconds limit) override;
  QCoro::Task<std::optional<QString>> loginShellPath(HostPlatform host,
                                                     std::chrono::milliseconds limit) override;
  WindowsSystem &windows() override { return *_windows; }
  QString osReleasePath() const override { return osRelease; }

  // The shell to ask for the login PATH instead of SHELL.
  std::optional<QString> loginShell;
  QString osRelease = QStringLiteral("/etc/os-release");

private:
  Environment _environment;
  std::unique_ptr<WindowsSystem> _windows;
};

// The first executable file for `command` along `pathText` (folder order
// before PATHEXT order); none for no or an empty path text.
std::optional<QString> whichOnPath(const QString &command, const std::optional<QString> &pathText,
                                   const HostPlatform &host = currentHost(),
                                   const std::optional<QString> &pathExt = std::nullopt);
std::optional<QString> whichOnPath(const ProbeSystem &system, const QString &command,
                                   const std::optional<QString> &pathText, const HostPlatform &host,
                                   const std::optional<QString> &pathExt = std::nullopt);
// True when a non-empty entry of `pathText` is `folder` under the host's rules.
bool pathContainsDir(const std::optional<QString> &pathText, const QString &folder,
                     const HostPlatform &host = currentHost());

// What an SDK's bin/cache/flutter.version.json says.
struct FlutterInfo {
  std::optional<ToolVersion> frameworkVersion;
  QString channel; // trimmed, "" when absent

  // None for text that is not a JSON object; no version when a key holds a
  // value of the wrong type.
  static std::optional<FlutterInfo> parse(const QString &text);
};

// What the probe saw at one SDK root.
struct FlutterObservation {
  bool launcherExists = false;
  bool dartExists = false;
  std::optional<FlutterInfo> info;
};

struct ToolVerdict {
  ToolFitness fitness;
  std::optional<QString> reason;
};

ToolVerdict qualifyFlutter(const FlutterObservation &observation, const ToolSpec &spec);
// The "flutterRoot" of the first JSON object among the lines of a
// launcher's `--version --machine` output; banners around it are ignored.
std::optional<QString> parseFlutterRoot(const QString &output);
ToolAction flutterAction(const std::vector<ToolCandidate> &candidates, const InstallRecord &record,
                         const HostPlatform &host = currentHost());
ToolAction brevixAction(const std::vector<ToolCandidate> &candidates);

// One probe run: finds every tool of the manifest on the machine, judges
// each place and proposes what to do. Changes nothing on the machine.
class ToolProbe {
public:
  // Probes the real machine when no system is given.
  ToolProbe(ToolManifest manifest, ToolchainPaths paths, InstallRecord record,
            std::shared_ptr<ProbeSystem> system = nullptr);

  // Without `deep` a tool's candidates end with its first satisfied one;
  // with it every place is judged and listed. Fails when any probe fails.
  QCoro::Task<ToolchainInventory> inventory(bool deep = false);

  const ToolManifest &manifest() const { return _manifest; }
  const ToolchainPaths &paths() const { return _paths; }
  const InstallRecord &record() const { return _record; }
  const Environment &environment() const { return _system->environment(); }

private:
  struct Located {
    QString path;
    QString searchPath;
  };

  const HostPlatform &host() const { return _paths.host(); }
  const PathContext &path() const { return host().path(); }
  std::optional<QString> env(const QString &key) const;

  QCoro::Task<std::optional<Located>> _locate(QString command);
  QCoro::Task<std::optional<QString>> _which(QString command);
  QCoro::Task<std::optional<QString>> _resolveLoginShellPath();
  QCoro::Task<std::optional<QString>> _readLoginShellPath();
  QCoro::Task<ProbeCommandResult> _run(QString executable, QStringList arguments, Environment environment);
  QCoro::Task<QString> _runForOutput(QString executable, QStringList arguments, Environment environment);
  ToolSource _sourceFor(ToolId id, const std::optional<QString> &path) const;

  bool _isFlutterSdk(const QString &root) const;
  ToolCandidate _flutterAt(const QString &root, const ToolSpec &spec) const;
  QStringList _flutterRoots() const;
  QCoro::Task<std::optional<ToolCandidate>> _flutterOnPath(ToolSpec spec);
  QCoro::Task<std::optional<ToolCandidate>> _flutterThroughLauncher(QString launcher, QString searchPath,
                                                                    ToolSpec spec);
  QString _launcherProbePath(const QString &launcher, const QString &searchPath) const;
  ToolStatus _probeFlutter(const ToolSpec &spec, bool deep, const std::optional<ToolCandidate> &onPath) const;
  QCoro::Task<std::vector<FlutterWrapper>> _flutterWrappers();
  QStringList _wrapperHomes(FlutterWrapper wrapper) const;

  QCoro::Task<ToolStatus> _probeBrevix(ToolSpec spec, std::optional<QString> dartExecutable, bool deep);
  Environment _brevixEnvironment(const std::optional<QString> &dartExecutable) const;
  QCoro::Task<QStringList> _brevixPaths();
  QCoro::Task<ToolStatus> _probeGit(ToolSpec spec);
  QCoro::Task<ToolStatus> _probeDeveloperMode(ToolSpec spec);
  QCoro::Task<ToolStatus> _probeCommandLineTools(ToolSpec spec);
  QCoro::Task<std::optional<QString>> _developerDir();
  QCoro::Task<ToolStatus> _probeSystemPackages(ToolSpec spec);
  bool _legacyInstallFound() const;

  ToolManifest _manifest;
  ToolchainPaths _paths;
  InstallRecord _record;
  std::shared_ptr<ProbeSystem> _system;
  // The login-shell PATH, asked for at most once per probe.
  std::optional<OneShot<std::optional<QString>>> _loginShellPath;
};

} // namespace tarnwick
