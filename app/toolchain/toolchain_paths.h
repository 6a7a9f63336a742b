#pragma once

#include "core/host/environment.h"
#include "core/host/host_platform.h"
#include "app/toolchain/tool_version.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// Where the studio and the tools it manages keep their files, for one host.
// Every folder is derived on request with the host's path rules; nothing is
// created or tested.
class ToolchainPaths {
public:
  // Reads XDG_DATA_HOME, XDG_STATE_HOME and LOCALAPPDATA from `environment`
  // (each only when non-empty and absolute).
  static ToolchainPaths forHome(const QString &home, const Environment &environment, const HostPlatform &host);
  // For this process: its home folder, else the temporary folder.
  static ToolchainPaths resolve();

  const QString &home() const { return _home; }
  const QString &dataRoot() const { return _dataRoot; }
  const HostPlatform &host() const { return _host; }
  const std::optional<QString> &xdgStateHome() const { return _xdgStateHome; }

  std::optional<QString> localDataRoot() const;   // Windows only
  std::optional<QString> preferencesRoot() const; // Windows only
  QString brevixStateDir() const;
  QString installRecordFile() const;
  QString installScriptEnvFile() const;
  QString installScriptFlutterDir() const;
  QString flutterInstallDir() const;
  QString downloadsDir() const;
  QString dartInstallBinDir() const;
  QString defaultPubCache() const;
  QString legacyToolchainRoot() const;
  QString legacyShimDir() const;

  // What the framework's own install script made in its state folder.
  QStringList keptOnUninstall() const;
  QStringList legacyPaths() const;      // macOS only
  QStringList legacyShellFiles() const; // macOS only

  // True only for the folder (or, for the CLI, the launcher file) that the
  // studio's own installer uses for the tool. The install record is a file a
  // user can edit, so installers check a recorded path with this before they
  // delete, replace or upgrade it.
  bool isOwnInstallLocation(ToolId id, const QString &path) const;

private:
  ToolchainPaths(QString home, QString dataRoot, HostPlatform host, std::optional<QString> xdgStateHome,
                 std::optional<QString> localAppData);

  static std::optional<QString> xdgDir(const std::optional<QString> &value, const PathContext &path);
  QString join(const QStringList &parts) const { return _host.path().join(parts); }

  QString _home;
  QString _dataRoot;
  HostPlatform _host;
  std::optional<QString> _xdgStateHome;
  std::optional<QString> _localAppData;
};

} // namespace tarnwick
