/*
 * Locates a project's server folder by scanning pubspec files, and works out whether the runner
 * described by that folder's manifest is really there. `resolveRunner` goes from manifest to
 * socket path, then to a check of the socket file, a short probe connection and last the protocol
 * version. A missing manifest, a foreign socket file or a failed probe gives `NoRunner`, while a
 * socket path that cannot fit an address throws. The probe connection is not kept, so
 * `connectLiveRunner` opens a new one and compares the pid again.
 */
#include "app/runner/runner_discovery.h"

#include "app/process/project_file.h"
#include "app/runner/runner_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace tarnwick {

namespace {

constexpr auto kProbeTimeout = std::chrono::seconds(1);
// Counts levels below the project folder: 2 reaches its children and grandchildren.
constexpr int kSearchDepth = 2;

// The category starts at warning level, so the debug messages below appear only when logging rules
// enable them.
Q_LOGGING_CATEGORY(discoveryLog, "tarnwick.runner.discovery", QtWarningMsg)

// A refused file (a FIFO, a device, far too large) is a plain error, not a
// missing one.
std::optional<QString> readText(const QString &path) {
  try {
    const std::optional<QByteArray> bytes = readProjectFile(path);
    if (!bytes)
      return std::nullopt;
    // Invalid UTF-8 does not fail here; Qt puts replacement characters in its place.
    return QString::fromUtf8(*bytes);
  } catch (const ProjectFileException &error) {
    throw RunnerDiscoveryException(error.message());
  }
}

// The socket is a socket itself, not a link to one, in the folder it is
// looked for in: a project whose tool folder or socket links elsewhere
// would otherwise reach another project's runner.
bool isOwnSocketFile(const QString &socketPath, const QString &base, const QString &below) {
#if defined(Q_OS_UNIX)
  struct stat status {};
  // `lstat` examines the entry itself, where `stat` would follow a link and accept the socket
  // behind it.
  if (::lstat(QFile::encodeName(socketPath).constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
    return false;
  // The folder is resolved through all its links, but of the expected path only `base` is, so a
  // link anywhere in `below` makes them differ. If /p/.dart_tool links to /q/.dart_tool, the
  // folder resolves to /q/.dart_tool/brevix, which is not /p/.dart_tool/brevix. An empty result
  // means the path does not exist.
  const QString folder = QFileInfo(QFileInfo(socketPath).absolutePath()).canonicalFilePath();
  const QString expected = QFileInfo(base).canonicalFilePath();
  return !folder.isEmpty() && !expected.isEmpty() && folder == expected + QLatin1Char('/') + below;
#else
  Q_UNUSED(base);
  Q_UNUSED(below);
  return !QFileInfo(socketPath).isSymLink();
#endif
}

bool present(const QJsonValue &value) { return !value.isUndefined() && !value.isNull(); }

std::optional<qint64> strictInteger(const QJsonObject &json, QLatin1StringView key) {
  const QJsonValue value = json.value(key);
  if (!present(value))
    return std::nullopt;
  // The NaN default only fills in for values that are not numbers; the check below refuses those.
  const double number = value.toDouble(std::nan(""));
  // 2^63 is exactly representable; everything from it up does not fit.
  if (!value.isDouble() || !std::isfinite(number) || number >= 9223372036854775808.0 ||
      number < -9223372036854775808.0)
    throw RunnerTypeError(QStringLiteral("The manifest's \"%1\" is not a 64-bit number.").arg(key));
  // Fractions are cut toward zero, so 12.7 gives 12 and -12.7 gives -12. The range check above
  // keeps the conversion defined.
  return qint64(std::trunc(number));
}

QString strictText(const QJsonObject &json, QLatin1StringView key) {
  const QJsonValue value = json.value(key);
  if (!present(value))
    return {};
  if (!value.isString())
    throw RunnerTypeError(QStringLiteral("The manifest's \"%1\" is not a text.").arg(key));
  return value.toString();
}

// A project id names one folder below the registry, nothing else.
bool isPlainSegment(const QString &id) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
  // "." and ".." consist of allowed characters and would pass the pattern, yet they name the
  // registry itself or its parent, so they are refused by name.
  return id != QLatin1String(".") && id != QLatin1String("..") && plain.match(id).hasMatch();
}

bool fitsSocketAddress(const QString &path, const HostPlatform &host) {
  // The limit counts UTF-8 bytes, not characters, and the added 1 is the closing NUL. With a limit
  // of 104, the longest path that fits has 103 bytes.
  return path.toUtf8().size() + 1 <= maxUnixSocketPathBytes(host);
}

bool skippedInSearch(const QString &name) {
  static const QStringList skipped{QStringLiteral("build"), QStringLiteral("node_modules"),
                                   QStringLiteral("Pods"), QStringLiteral("ios"),
                                   QStringLiteral("android")};
  return name.startsWith(QLatin1Char('.')) || skipped.contains(name);
}

// Links are left out of the listing, so the walk cannot loop or leave the project through one.
// `found` belongs to the caller and must stay alive until this task has finished.
QCoro::Task<void> collectServers(QString folder, int depthLeft, QStringList *found) {
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                                 QDir::Name);
  for (const QFileInfo &entry : entries) {
    if (skippedInSearch(entry.fileName()))
      continue;
    const QString path = entry.filePath();
    const bool server = co_await isServerDirectory(path);
    // A server folder is not searched further, so a server nested inside another one does not
    // count as a second find. With `depthLeft` at 2 for the children, the grandchildren get 1 and
    // the descent stops there.
    if (server)
      found->append(currentHost().path().normalize(path));
    else if (depthLeft > 1)
      co_await collectServers(path, depthLeft - 1, found);
  }
}

} // namespace

// Missing fields keep harmless defaults that later checks turn down: a pid of 0 never equals a pid
// reported by the channel, which reports only positive ones, and a protocol version of 0 differs
// from the supported 1.
RunnerManifest RunnerManifest::fromJson(const QJsonObject &json) {
  RunnerManifest manifest;
  manifest.pid = strictInteger(json, QLatin1StringView("pid")).value_or(0);
  manifest.projectId = strictText(json, QLatin1StringView("projectId"));
  const QJsonValue stage = json.value(QLatin1StringView("stage"));
  if (present(stage) && !stage.isString())
    throw RunnerTypeError(QStringLiteral("The manifest's \"stage\" is not a text."));
  manifest.stage = runnerStageByName(stage);
  manifest.exitCode = strictInteger(json, QLatin1StringView("exitCode"));
  manifest.protocolVersion = strictInteger(json, QLatin1StringView("protocolVersion")).value_or(0);
  manifest.cliVersion = strictText(json, QLatin1StringView("cliVersion"));
  // Read for its type only: the studio has no use for the servers.
  const QJsonValue servers = json.value(QLatin1StringView("servers"));
  if (present(servers)) {
    if (!servers.isObject())
      throw RunnerTypeError(QStringLiteral("The manifest's \"servers\" is not an object."));
    for (const QJsonValue &url : servers.toObject())
      if (!url.isString())
        throw RunnerTypeError(QStringLiteral("A server of the manifest is not a text."));
  }
  return manifest;
}

// Broken JSON, a top level that is not an object and a field of the wrong type all count as no
// manifest. A refused file still throws, because `readText` runs outside the `try`.
QCoro::Task<std::optional<RunnerManifest>> RunnerManifest::readFrom(QString serverDir) {
  const std::optional<QString> text = readText(runnerManifestPath(serverDir));
  if (!text)
    co_return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    co_return std::nullopt;
  try {
    co_return fromJson(document.object());
  } catch (const RunnerTypeError &) {
    co_return std::nullopt;
  }
}

QString IncompatibleRunner::message() const {
  return QStringLiteral("A Brevix runner is already running for this project, but it was started by "
                        "Brevix CLI %1, which this version of Tarnwick cannot talk to. Stop it with "
                        "`brevix runner stop` and restart the server.")
      .arg(manifest.cliVersion);
}

QCoro::Task<bool> isServerDirectory(QString folder) {
  const std::optional<QString> text =
      readText(currentHost().path().join({folder, QStringLiteral("pubspec.yaml")}));
  if (!text)
    co_return false;
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  static const QRegularExpression topLevelKey(QStringLiteral("^([A-Za-z_][\\w-]*)\\s*:"));
  static const QRegularExpression frameworkDependency(QStringLiteral("^\\s+brevix\\s*:"));
  // Holds the latest key that began in the first column, which tells which block an indented line
  // belongs to. "  brevix: ^1.0" counts below "dependencies:" but not below "dev_dependencies:".
  // Blank lines leave it unchanged.
  std::optional<QString> section;
  for (const QString &line : text->split(lineBreak)) {
    if (line.trimmed().startsWith(QLatin1Char('#')))
      continue;
    const QRegularExpressionMatch key = topLevelKey.match(line);
    if (key.hasMatch()) {
      section = key.captured(1);
      if (*section == QLatin1String("name")) {
        // Takes the text after the colon without quotes, so `name: "brevix"` and `name: brevix`
        // compare alike.
        QString name = line.mid(key.capturedEnd()).trimmed();
        name.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
        if (name == QLatin1String("brevix"))
          co_return true;
      }
    } else if (section == QLatin1String("dependencies") && frameworkDependency.match(line).hasMatch()) {
      co_return true;
    }
  }
  co_return false;
}

QCoro::Task<std::optional<QString>> findServerDirectory(QString projectPath) {
  // The project folder wins without a search, so servers below it cannot make the result
  // ambiguous.
  const bool itself = co_await isServerDirectory(projectPath);
  if (itself)
    co_return currentHost().path().normalize(projectPath);
  QStringList found;
  co_await collectServers(projectPath, kSearchDepth, &found);
  if (found.isEmpty())
    co_return std::nullopt;
  if (found.size() == 1)
    co_return found.first();
  std::sort(found.begin(), found.end());
  QStringList names;
  for (const QString &path : found)
    names.append(currentHost().path().basename(path));
  throw RunnerDiscoveryException(QStringLiteral("This folder holds more than one Brevix server (%1). "
                                                "Open the project folder that contains just one.")
                                     .arg(names.join(QStringLiteral(", "))));
}

QString runnerToolDir(const QString &serverDir, const HostPlatform &host) {
  return host.path().join({serverDir, QStringLiteral(".dart_tool"), QStringLiteral("brevix")});
}

QString runnerManifestPath(const QString &serverDir, const HostPlatform &host) {
  return host.path().join({runnerToolDir(serverDir, host), QStringLiteral("runner.json")});
}

QString runnerRegistryDir(const HostPlatform &host) {
  const QString configured = qEnvironmentVariable("BREVIX_RUNNER_REGISTRY_DIR");
  // A configured folder is used exactly as given. Without it and without a home folder, the result
  // is the relative path .brevix/runners.
  if (!configured.isEmpty())
    return configured;
  const std::optional<QString> home = host.homeFrom(Environment::system(host.isWindows()));
  const QString runners = host.path().join({QStringLiteral(".brevix"), QStringLiteral("runners")});
  return home ? host.path().join({*home, runners}) : runners;
}

// The size of the path field in a Unix socket address, closing NUL included.
int maxUnixSocketPathBytes(const HostPlatform &host) { return host.os() == HostOs::macos ? 104 : 108; }

namespace {

// Canonicalizing the server folder gives one socket path however the folder was spelled.
// `resolveRunner` compares against this same function to learn which candidate was chosen.
QString serverSocketCandidate(const QString &serverDir, const HostPlatform &host) {
  return host.path().join({host.path().canonicalize(serverDir), QStringLiteral(".dart_tool"),
                           QStringLiteral("brevix"), QStringLiteral("tui.sock")});
}

} // namespace

std::optional<QString> runnerSocketPath(const QString &serverDir, const QString &projectId,
                                        const HostPlatform &host) {
  const QString own = serverSocketCandidate(serverDir, host);
  if (fitsSocketAddress(own, host))
    return own;
  // The id comes from the manifest and becomes part of a path, so it has to pass as a single
  // segment before it is joined. Otherwise an id such as "../x" would lead out of the registry.
  if (projectId.isEmpty() || !isPlainSegment(projectId))
    return std::nullopt;
  const QString registry = host.path().join({runnerRegistryDir(host), projectId, QStringLiteral("tui.sock")});
  if (fitsSocketAddress(registry, host))
    return registry;
  return std::nullopt;
}

QCoro::Task<RunnerResolution> resolveRunner(QString serverDir) {
  const std::optional<RunnerManifest> manifest = co_await RunnerManifest::readFrom(serverDir);
  if (!manifest)
    co_return NoRunner{};
  const std::optional<QString> socketPath = runnerSocketPath(serverDir, manifest->projectId);
  if (!socketPath)
    throw RunnerDiscoveryException(
        QStringLiteral("The runner socket for %1 is out of reach: no path to it fits the %2-byte "
                       "limit of a Unix socket address.")
            .arg(serverDir)
            .arg(maxUnixSocketPathBytes()));
  // The two candidates live under different bases, so the check needs to know which one was
  // picked: the server folder with its tool folder below, or the registry with the project id
  // below.
  const bool inServer = *socketPath == serverSocketCandidate(serverDir, currentHost());
  const bool ownFile = inServer ? isOwnSocketFile(*socketPath, serverDir, QStringLiteral(".dart_tool/brevix"))
                                : isOwnSocketFile(*socketPath, runnerRegistryDir(), manifest->projectId);
  if (!ownFile) {
    qCDebug(discoveryLog) << "not a socket of its own folder:" << *socketPath;
    co_return NoRunner{manifest};
  }
  bool listening = false;
  // A refused connection, a time-out and a socket of another user all arrive as exceptions, and
  // each leaves `listening` false.
  try {
    LineChannelPtr probe = co_await connectRunnerSocket(*socketPath, kProbeTimeout);
    const std::optional<qint64> peer = probe->peerPid();
    probe->close();
    // What listens there is the runner the manifest names, or the manifest
    // does not describe it.
    listening = !peer || *peer == manifest->pid;
    // `peer` holds a value here: without a pid `listening` would be true, since the listener is
    // then accepted on the connection alone.
    if (!listening)
      qCDebug(discoveryLog) << "the socket" << *socketPath << "is served by pid" << *peer << "not"
                            << manifest->pid;
  } catch (const std::exception &) {
  }
  if (!listening)
    co_return NoRunner{manifest};
  // Compared only after the probe, so an old manifest left behind by a runner that has gone gives
  // `NoRunner` and not a message about an incompatible one.
  if (manifest->protocolVersion != kRunnerProtocolVersion)
    co_return IncompatibleRunner{*manifest};
  co_return LiveRunner{*manifest, *socketPath};
}

QCoro::Task<RunnerClientPtr> connectLiveRunner(LiveRunner runner, RunnerClientTimeouts timeouts) {
  // If the check below throws, the owning pointer goes out of scope and its deleter closes the
  // connection without emitting `done`.
  RunnerClientPtr client = co_await RunnerClient::connect(runner.socketPath, timeouts);
  // The socket was another's by the time this connection came.
  if (const std::optional<qint64> peer = client->peerPid(); peer && *peer != runner.manifest.pid)
    throw RunnerConnectionException(
        QStringLiteral("The runner socket %1 is not served by the runner its manifest names (pid %2).")
            .arg(runner.socketPath)
            .arg(runner.manifest.pid));
  co_return client;
}

} // namespace tarnwick
