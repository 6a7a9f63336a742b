/*
 * Answers questions about the running executable and can launch a program once a process has
 * ended. The AppImage check compares environment values with the executable's path. The version
 * reader turns a JSON file beside the executable into an AppVersion, and every problem it detects
 * ends in none rather than an exception. The two text helpers format such versions.
 */
#include "app/platform/linux/running_app_image.h"

#include "app/platform/linux/logging_p.h"
#include "app/platform/linux/xdg_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace tarnwick {

std::optional<QString> runningAppImage(const Environment &environment, const QString &executable) {
  const auto appImage = environmentValue(environment, QStringLiteral("APPIMAGE"));
  const auto appDir = environmentValue(environment, QStringLiteral("APPDIR"));
  if (!appImage || !appDir)
    return std::nullopt;
  const QString dir = QDir::cleanPath(*appDir);
  const QString exe = QDir::cleanPath(executable);
  // The added slash stops a sibling with the same prefix: with APPDIR /tmp/app, /tmp/app/bin/x
  // passes while /tmp/app2/x does not.
  if (!exe.startsWith(dir + QLatin1Char('/')) || exe.size() <= dir.size() + 1)
    return std::nullopt;
  return appImage;
}

bool startAfterExit(const QString &path) { return startAfterExitOf(QCoreApplication::applicationPid(), path); }

bool startAfterExitOf(qint64 pid, const QString &path) {
  // Signal 0 only tests whether the process exists. The loop sleeps 0.2 s at most 150 times, which
  // makes the 30 s, and then exec runs the path even if the process is still there.
  static const QString script = QStringLiteral(
      "i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 150 ]; do sleep 0.2; i=$((i + 1)); done; exec \"$2\"");
  QProcess shell;
  shell.setProgram(QStringLiteral("/bin/sh"));
  // After -c and the script, the next argument becomes $0, so the extra "sh" is what puts the pid
  // in $1 and the path in $2.
  shell.setArguments({QStringLiteral("-c"), script, QStringLiteral("sh"), QString::number(pid), path});
  // It outlives this process: it must not hold this process's output open.
  shell.setStandardInputFile(QProcess::nullDevice());
  shell.setStandardOutputFile(QProcess::nullDevice());
  shell.setStandardErrorFile(QProcess::nullDevice());
  // The result tells whether the shell started; whether the path itself could be run is not known
  // here.
  return shell.startDetached();
}

QCoro::Task<std::optional<AppVersion>> readRunningVersion(QString executable) {
  // An empty path also arrives when canonicalFilePath found no file, so it falls back to the
  // application's own path.
  if (executable.isEmpty())
    executable = QCoreApplication::applicationFilePath();
  const QString path = QFileInfo(executable).absolutePath() + QStringLiteral("/data/ui_assets/version.json");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    qCDebug(platformLinuxLog).noquote() << "could not read the running version: " + file.errorString();
    co_return std::nullopt;
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError) {
    qCDebug(platformLinuxLog).noquote() << "could not read the running version: " + error.errorString();
    co_return std::nullopt;
  }
  if (!document.isObject())
    co_return std::nullopt;
  const QJsonObject object = document.object();
  const QJsonValue version = object.value(QStringLiteral("version"));
  const QJsonValue build = object.value(QStringLiteral("build_number"));
  if (!version.isString())
    co_return std::nullopt;
  bool ok = false;
  int number = 0;
  if (build.isDouble()) {
    const double d = build.toDouble();
    // Only whole numbers from 0 to the largest int count as a build: 4 passes, 4.5 does not
    // because its whole part differs.
    ok = d == double(qint64(d)) && d >= 0 && d <= 2147483647.0;
    number = int(d);
  } else if (build.isString()) {
    // A build written as text, such as "4", counts when all of it parses as an int.
    number = build.toString().toInt(&ok);
  }
  if (!ok)
    co_return std::nullopt;
  co_return AppVersion{version.toString(), number};
}

QString copyVersionLabel(const AppVersion &a, const AppVersion &b) {
  // Equal version texts need the build to tell them apart: 0.4.1 with build 4 against 0.4.1 with
  // build 5 gives "0.4.1 (build 4)".
  if (a.version == b.version)
    return a.version + QStringLiteral(" (build ") + QString::number(a.build) + QLatin1Char(')');
  return a.version;
}

QString toString(const AppVersion &version) {
  return version.version + QLatin1Char('+') + QString::number(version.build);
}

} // namespace tarnwick
