/*
 * Fetches a project's Dart packages and then checks that the brevix package really resolved.
 * resolveProjectDependencies looks upward for a Dart workspace. If it finds one, a single fetch at
 * its root serves the members; otherwise each package found in the project folder is fetched in
 * turn. Progress and tool output go to the runner log, whose disappearance ends the work quietly.
 * A failed fetch or check throws a runtime_error with text meant for the user.
 */
#include "app/dev_server/project_dependencies.h"

#include "app/dev_server/line_process.h"
#include "app/process/project_file.h"
#include "app/process/tool_command.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace tarnwick {
namespace {

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

std::optional<QString> pubspecText(const QString &folder) {
  const std::optional<QByteArray> bytes = readProjectFile(QDir(folder).filePath(QStringLiteral("pubspec.yaml")));
  if (!bytes)
    return std::nullopt;
  return QString::fromUtf8(*bytes);
}

bool hasPubspec(const QString &folder) {
  return QFileInfo(QDir(folder).filePath(QStringLiteral("pubspec.yaml"))).isFile();
}

// Starts with the project folder itself and climbs to the file system root, answering the nearest
// match. The key must stand in the first column, so an indented "workspace:" inside another
// section is not taken for it.
std::optional<QString> findWorkspaceRoot(const QString &projectPath) {
  static const QRegularExpression workspace(QStringLiteral("^workspace\\s*:"),
                                            QRegularExpression::MultilineOption);
  // The path is made absolute because climbing by cdUp() needs real parent folders.
  QDir dir(QDir::cleanPath(QDir(projectPath).absolutePath()));
  while (true) {
    const std::optional<QString> text = pubspecText(dir.path());
    if (text && workspace.match(*text).hasMatch())
      return dir.path();
    if (!dir.cdUp())
      return std::nullopt;
  }
}

// Looks at the folder itself and its direct children, not deeper. The folder comes first when it
// has a pubspec of its own.
QStringList discoverPackages(const QString &folder) {
  QStringList out;
  if (hasPubspec(folder))
    out << folder;
  const QDir dir(folder);
  if (!dir.exists())
    return out;
  // Hidden names are skipped by the filter; links are not followed.
  const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                  QDir::Unsorted);
  for (const QFileInfo &entry : entries)
    if (hasPubspec(entry.filePath()))
      out << entry.filePath();
  return out;
}

// A text search, not a YAML parse: "sdk: flutter" anywhere in the pubspec makes it a Flutter
// package. A missing pubspec counts as not Flutter.
bool isFlutterPackage(const QString &folder) {
  static const QRegularExpression flutterSdk(QStringLiteral("sdk:\\s*flutter"));
  const std::optional<QString> text = pubspecText(folder);
  return text && flutterSdk.match(*text).hasMatch();
}

QString baseName(const QString &folder) { return QFileInfo(folder).fileName(); }

QCoro::Task<void> fetchPackage(QString folder, bool flutter, QString executable,
                               QProcessEnvironment environment, QPointer<RunnerLog> log) {
  log->addLocal((flutter ? QStringLiteral("flutter") : QStringLiteral("dart")) +
                QStringLiteral(" pub get (") + baseName(folder) + QStringLiteral(")"));
  auto process = std::make_unique<LineProcess>();
  // Lines arrive while the process runs, when the log may already be gone, so each one checks the
  // pointer.
  process->onLine = [log](const QString &line) {
    if (log && !line.trimmed().isEmpty())
      log->addLocal(line);
  };
  const ToolCommand command =
      resolveToolCommand(executable, {QStringLiteral("pub"), QStringLiteral("get")});
  co_await process->start(command, environment, folder);
  const std::optional<int> code = co_await process->finished();
  // An absent exit code also differs from 0 and so counts as failure, shown as -1 in the message.
  if (code != 0)
    fail(QStringLiteral("pub get failed in %1 (exit %2). See the server log — the first run needs a "
                        "network connection.")
             .arg(baseName(folder)).arg(code.value_or(-1)));
}

// A successful pub get does not prove the package is usable. This reads the generated
// configuration, finds the brevix entry, and checks that its folder and main library exist. Each
// broken step has its own message.
void assertBrevixPackageResolved(const QString &root, RunnerLog *log) {
  const QString dartTool = QDir(root).filePath(QStringLiteral(".dart_tool"));
  const std::optional<QByteArray> config =
      readProjectFile(QDir(dartTool).filePath(QStringLiteral("package_config.json")));
  if (!config)
    fail(QStringLiteral("Missing .dart_tool/package_config.json under %1 after pub get. Try opening the "
                        "workspace root folder.")
             .arg(root));
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(*config, &error);
  if (error.error != QJsonParseError::NoError)
    fail(QStringLiteral("Invalid package_config.json: ") + error.errorString());
  if (!document.isObject())
    fail(QStringLiteral("Invalid package_config.json: not a JSON object"));
  const QJsonValue packages = document.object().value(QLatin1StringView("packages"));
  if (!packages.isArray())
    fail(QStringLiteral("package_config.json has no packages list"));
  std::optional<QJsonObject> brevix;
  for (const QJsonValue &entry : packages.toArray()) {
    if (entry.isObject() && entry.toObject().value(QLatin1StringView("name")) == QLatin1StringView("brevix")) {
      brevix = entry.toObject();
      break;
    }
  }
  if (!brevix)
    fail(QStringLiteral("package:brevix is not in package_config.json. Check that the server pubspec "
                        "depends on brevix and pub get succeeded (network required on first run)."));
  const QJsonValue rootUri = brevix->value(QLatin1StringView("rootUri"));
  // A missing or null value passes this check, becomes empty text below and is reported there.
  // Only a value of another type, such as a number, fails here.
  if (!rootUri.isUndefined() && !rootUri.isNull() && !rootUri.isString())
    fail(QStringLiteral("Invalid package_config.json: rootUri of package:brevix is not text"));
  const QString uriText = rootUri.toString();
  if (uriText.isEmpty())
    fail(QStringLiteral("package:brevix has an empty rootUri"));
  const QUrl uri(uriText);
  // A relative rootUri is resolved against the folder of package_config.json. With the root /w,
  // "../packages/brevix" becomes /w/packages/brevix after cleaning.
  const QString folder = uri.scheme() == QLatin1StringView("file")
                             ? QDir::cleanPath(uri.toLocalFile())
                             : QDir::cleanPath(QDir(dartTool).filePath(uriText));
  if (!QFileInfo(folder).isDir())
    fail(QStringLiteral("package:brevix points to a missing directory:\n  %1\nDelete the project .dart_tool "
                        "folders and try again.")
             .arg(folder));
  if (!QFileInfo(QDir(folder).filePath(QStringLiteral("lib/brevix.dart"))).isFile())
    fail(QStringLiteral("package:brevix is incomplete (missing lib/brevix.dart) at:\n  %1").arg(folder));
  log->addLocal(QStringLiteral("Resolved package:brevix → ") + folder);
}

} // namespace

QCoro::Task<void> resolveProjectDependencies(QString projectPath, std::function<bool()> cancelled,
                                             RunnerLog *target, Toolchain toolchain) {
  // The log goes with its owner; a resolution that outlives it ends quietly.
  const QPointer<RunnerLog> log(target);
  // The toolchain's variables over the studio's own.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Inserting replaces variables of the same name, so the toolchain's values win.
  environment.insert(toolchain.processEnvironment().toProcessEnvironment());
  const std::optional<QString> workspace = findWorkspaceRoot(projectPath);
  const QStringList packages = workspace ? QStringList{*workspace} : discoverPackages(projectPath);
  if (packages.isEmpty()) {
    log->addLocal(QStringLiteral("No pubspec.yaml packages found under the project."));
    co_return;
  }
  if (workspace)
    log->addLocal(QStringLiteral("Dart workspace: ") + baseName(*workspace));
  for (const QString &folder : packages) {
    // Cancellation is noticed between packages only; a fetch already running is awaited to its
    // end. Returning here also skips the final check.
    if (cancelled() || !log)
      co_return;
    bool flutter = false;
    if (workspace) {
      // One fetch covers the whole workspace, so a single Flutter package in the root or a direct
      // child folder is enough to need the Flutter tool.
      for (const QString &member : discoverPackages(*workspace))
        flutter = flutter || isFlutterPackage(member);
    } else {
      flutter = isFlutterPackage(folder);
    }
    const std::optional<QString> executable =
        flutter ? toolchain.flutterExecutable() : toolchain.dartExecutable();
    if (!executable)
      fail(toolchain.unavailableReason(ToolId::flutter).value_or(QStringLiteral("Flutter is not available.")));
    // Fetches run one after another, and the first failure throws, leaving later packages
    // unfetched.
    co_await fetchPackage(folder, flutter, *executable, environment, log);
  }
  // In a workspace pub writes the shared package configuration at the root, so that is where the
  // check looks.
  if (log)
    assertBrevixPackageResolved(workspace.value_or(projectPath), log);
}

} // namespace tarnwick
