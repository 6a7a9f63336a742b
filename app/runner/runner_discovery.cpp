#include "app/runner/runner_discovery.h"

#include "app/runner/runner_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarnwick {

namespace {

constexpr auto kProbeTimeout = std::chrono::seconds(1);
constexpr int kSearchDepth = 2;

std::optional<QString> readText(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

bool present(const QJsonValue &value) { return !value.isUndefined() && !value.isNull(); }

std::optional<qint64> strictInteger(const QJsonObject &json, QLatin1StringView key) {
  const QJsonValue value = json.value(key);
  if (!present(value))
    return std::nullopt;
  const double number = value.toDouble(std::nan(""));
  // 2^63 is exactly representable; everything from it up does not fit.
  if (!value.isDouble() || !std::isfinite(number) || number >= 9223372036854775808.0 ||
      number < -9223372036854775808.0)
    throw RunnerTypeError(QStringLiteral("The manifest's \"%1\" is not a 64-bit number.").arg(key));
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
  return id != QLatin1String(".") && id != QLatin1String("..") && plain.match(id).hasMatch();
}

bool fitsSocketAddress(const QString &path, const HostPlatform &host) {
  return path.toUtf8().size() + 1 <= maxUnixSocketPathBytes(host);
}

bool skippedInSearch(const QString &name) {
  static const QStringList skipped{QStringLiteral("build"), QStringLiteral("node_modules"),
                                   QStringLiteral("Pods"), QStringLiteral("ios"),
                                   QStringLiteral("android")};
  return name.startsWith(QLatin1Char('.')) || skipped.contains(name);
}

QCoro::Task<void> collectServers(QString folder, int depthLeft, QStringList *found) {
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                                 QDir::Name);
  for (const QFileInfo &entry : entries) {
    if (skippedInSearch(entry.fileName()))
      continue;
    const QString path = entry.filePath();
    const bool server = co_await isServerDirectory(path);
    if (server)
      found->append(currentHost().path().normalize(path));
    else if (depthLeft > 1)
      co_await collectServers(path, depthLeft - 1, found);
  }
}

} // namespace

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
  std::optional<QString> section;
  for (const QString &line : text->split(lineBreak)) {
    if (line.trimmed().startsWith(QLatin1Char('#')))
      continue;
    const QRegularExpressionMatch key = topLevelKey.match(line);
    if (key.hasMatch()) {
      section = key.captured(1);
      if (*section == QLatin1String("name")) {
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
  if (!configured.isEmpty())
    return configured;
  const std::optional<QString> home = host.homeFrom(Environment::system(host.isWindows()));
  const QString runners = host.path().join({QStringLiteral(".brevix"), QStringLiteral("runners")});
  return home ? host.path().join({*home, runners}) : runners;
}

int maxUnixSocketPathBytes(const HostPlatform &host) { return host.os() == HostOs::macos ? 104 : 108; }

std::optional<QString> runnerSocketPath(const QString &serverDir, const QString &projectId,
                                        const HostPlatform &host) {
  const QString own = host.path().join({host.path().canonicalize(serverDir), QStringLiteral(".dart_tool"),
                                        QStringLiteral("brevix"), QStringLiteral("tui.sock")});
  if (fitsSocketAddress(own, host))
    return own;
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
  bool listening = false;
  try {
    LineChannelPtr probe = co_await connectRunnerSocket(*socketPath, kProbeTimeout);
    probe->close();
    listening = true;
  } catch (const std::exception &) {
  }
  if (!listening)
    co_return NoRunner{manifest};
  if (manifest->protocolVersion != kRunnerProtocolVersion)
    co_return IncompatibleRunner{*manifest};
  co_return LiveRunner{*manifest, *socketPath};
}

} // namespace tarnwick
