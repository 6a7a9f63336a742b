/*
 * Works out where the toolchain code keeps and looks for things, starting from a home folder, a
 * host description and a few environment variables. `resolve` gathers these from the running
 * system and hands them to `forHome`, which picks the data root and passes the values to the
 * constructor. The other methods join fixed names onto those stored values when called, so they
 * depend on nothing that changes later. Joining goes through the host's path rules and not the
 * build platform's. `isOwnInstallLocation` runs the other way and tests a given path against the
 * location computed for a tool.
 */
#include "app/toolchain/toolchain_paths.h"

#include <QDir>

namespace tarnwick {

ToolchainPaths::ToolchainPaths(QString home, QString dataRoot, HostPlatform host, std::optional<QString> xdgStateHome,
                               std::optional<QString> localAppData)
    : _home(std::move(home)), _dataRoot(std::move(dataRoot)), _host(std::move(host)),
      _xdgStateHome(std::move(xdgStateHome)), _localAppData(std::move(localAppData)) {}

// An unset, empty or relative value counts as absent, so the caller's default applies:
// XDG_DATA_HOME=data is ignored, since it would otherwise depend on the working directory.
std::optional<QString> ToolchainPaths::xdgDir(const std::optional<QString> &value, const PathContext &path) {
  if (!value || value->isEmpty() || !path.isAbsolute(*value))
    return std::nullopt;
  return value;
}

ToolchainPaths ToolchainPaths::forHome(const QString &home, const Environment &environment,
                                       const HostPlatform &host) {
  const PathContext &path = host.path();
  // The host's key rules: on Windows "LocalAppData" is LOCALAPPDATA.
  const Environment env = host.copyEnvironment(environment);
  QString dataRoot;
  switch (host.os()) {
  case HostOs::linux: {
    // With home /home/ana and no usable variable the root is
    // /home/ana/.local/share/dev.brevix.tarnwick; with XDG_DATA_HOME=/srv/data it is
    // /srv/data/dev.brevix.tarnwick.
    const auto dataHome = xdgDir(env.get(QStringLiteral("XDG_DATA_HOME")), path);
    dataRoot = path.join({dataHome.value_or(path.join({home, ".local", "share"})), "dev.brevix.tarnwick"});
    break;
  }
  case HostOs::windows:
    dataRoot = path.join({home, "AppData", "Roaming", "Tarnwick"});
    break;
  case HostOs::macos:
    dataRoot = path.join({home, "Library", "Application Support", "Tarnwick"});
    break;
  }
  // Both values are read on every host, but only the Linux branch of `dartInstallBinDir` and the
  // Windows case for Git use them.
  return ToolchainPaths(home, dataRoot, host, xdgDir(env.get(QStringLiteral("XDG_STATE_HOME")), path),
                        xdgDir(env.get(QStringLiteral("LOCALAPPDATA")), path));
}

ToolchainPaths ToolchainPaths::resolve() {
  const HostPlatform &host = currentHost();
  const Environment environment = Environment::system(host.isWindows());
  // Without a home the temporary folder stands in, so the paths still have a base. Qt returns it
  // with forward slashes, hence the conversion.
  const QString home = host.homeFrom(environment).value_or(QDir::toNativeSeparators(QDir::tempPath()));
  return forHome(home, environment, host);
}

std::optional<QString> ToolchainPaths::localDataRoot() const {
  if (!_host.isWindows())
    return std::nullopt;
  return join({_home, "AppData", "Local", "Tarnwick"});
}

std::optional<QString> ToolchainPaths::preferencesRoot() const {
  if (!_host.isWindows())
    return std::nullopt;
  return join({_home, "AppData", "Roaming", "Brevix", "Tarnwick"});
}

QString ToolchainPaths::brevixStateDir() const { return join({_home, ".brevix"}); }
QString ToolchainPaths::installRecordFile() const { return join({brevixStateDir(), "tarnwick_installs.json"}); }
QString ToolchainPaths::installScriptEnvFile() const { return join({brevixStateDir(), "env.sh"}); }
QString ToolchainPaths::installScriptFlutterDir() const { return join({brevixStateDir(), "flutter"}); }
QString ToolchainPaths::flutterInstallDir() const { return join({_home, "develop", "flutter"}); }
QString ToolchainPaths::downloadsDir() const { return join({_dataRoot, "downloads"}); }

QString ToolchainPaths::dartInstallBinDir() const {
  switch (_host.os()) {
  case HostOs::windows:
    return join({_home, "AppData", "Local", "Dart", "install", "bin"});
  case HostOs::macos:
    return join({_home, "Library", "Application Support", "Dart", "install", "bin"});
  case HostOs::linux:
    break;
  }
  // Linux leaves the switch to end here: /home/ana/.local/state/Dart/install/bin unless an
  // absolute XDG_STATE_HOME replaces the first part.
  return join({_xdgStateHome.value_or(join({_home, ".local", "state"})), "Dart", "install", "bin"});
}

QString ToolchainPaths::defaultPubCache() const {
  if (_host.isWindows())
    return join({_home, "AppData", "Local", "Pub", "Cache"});
  return join({_home, ".pub-cache"});
}

QString ToolchainPaths::legacyToolchainRoot() const { return join({_dataRoot, "toolchain"}); }
QString ToolchainPaths::legacyShimDir() const { return join({_dataRoot, "bin"}); }

// Both lie inside `brevixStateDir()`, so deleting that folder whole would take them too.
QStringList ToolchainPaths::keptOnUninstall() const { return {installScriptFlutterDir(), installScriptEnvFile()}; }

QStringList ToolchainPaths::legacyPaths() const {
  if (_host.os() != HostOs::macos)
    return {};
  // Earlier versions used a differently spelt sibling; it must differ from
  // the data root even on a case-insensitive file system.
  const QString earlierData = join({_host.path().dirname(_dataRoot), "Tarnwick Studio"});
  // The first two are inside the data root; the third is beside it, so clearing the data root
  // alone would leave it behind.
  return {legacyToolchainRoot(), legacyShimDir(), earlierData};
}

QStringList ToolchainPaths::legacyShellFiles() const {
  if (_host.os() != HostOs::macos)
    return {};
  return {join({_home, ".zshrc"}), join({_home, ".bash_profile"}), join({_home, ".profile"})};
}

// Matches the exact location only: a folder above or below it gives false, as does a relative
// path.
bool ToolchainPaths::isOwnInstallLocation(ToolId id, const QString &path) const {
  if (!_host.path().isAbsolute(path))
    return false;
  std::optional<QString> own;
  switch (id) {
  case ToolId::flutter:
    own = flutterInstallDir();
    break;
  case ToolId::brevixCli:
    own = join({dartInstallBinDir(), _host.installedExecutableName()});
    break;
  case ToolId::git:
    // Git for Windows installs per user below the local application data.
    if (_host.isWindows())
      own = join({_localAppData.value_or(join({_home, "AppData", "Local"})), "Programs", "Git"});
    break;
  // Other tools leave `own` empty and so give false for every path; a new tool with its own folder
  // needs a case here.
  default:
    break;
  }
  return own && _host.pathEquals(*own, path);
}

} // namespace tarnwick
