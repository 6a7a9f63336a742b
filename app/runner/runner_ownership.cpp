/*
 * Keeps the folder and pid of one started runner in a small JSON file and reads them back
 * strictly. The file is the only state, and its path comes from ownedRunnerRecordPath(), so
 * without the per-user folder writing and clearing do nothing and reading answers none. The
 * coroutines await nothing; their file work is done in the calling thread.
 */
#include "app/runner/runner_ownership.h"

#include "core/util/studio_temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace tarnwick {

namespace {

// A JSON text of `text`, quotes and escapes included.
QByteArray jsonString(const QString &text) {
  // The text is wrapped in an array, as a document holds an array or object at its top, and then
  // loses the two brackets.
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

} // namespace

bool OwnedRunner::matches(const QString &otherServerDir, qint64 otherPid, const HostPlatform &host) const {
  return pid == otherPid && host.pathEquals(serverDir, otherServerDir);
}

std::optional<QString> ownedRunnerRecordPath() {
  const std::optional<QString> folder = studioTempDir();
  if (!folder)
    return std::nullopt;
  return *folder + QStringLiteral("/tarnwick-runner.json");
}

QCoro::Task<void> recordOwnedRunner(OwnedRunner runner) {
  const std::optional<QString> path = ownedRunnerRecordPath();
  if (!path)
    co_return;
  // Written by hand: QJsonObject would sort the keys.
  const QByteArray text = "{\"serverDir\":" + jsonString(runner.serverDir) +
                          ",\"pid\":" + QByteArray::number(runner.pid) + "}";
  // QSaveFile writes to a temporary file that commit() renames into place, so a failed write
  // leaves the earlier record intact.
  QSaveFile file(*path);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(text);
    file.commit();
  }
}

QCoro::Task<std::optional<OwnedRunner>> readOwnedRunner() {
  const std::optional<QString> path = ownedRunnerRecordPath();
  if (!path)
    co_return std::nullopt;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly))
    co_return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  if (!document.isObject())
    co_return std::nullopt;
  const QJsonValue serverDir = document.object().value(QLatin1StringView("serverDir"));
  const QJsonValue pid = document.object().value(QLatin1StringView("pid"));
  const double number = pid.toDouble(std::nan(""));
  // Only whole numbers below 2^53 in size pass, where a double is still exact: 4120 is accepted,
  // 12.5 is not. A pid that is no number has become NaN above.
  if (!serverDir.isString() || !pid.isDouble() || !std::isfinite(number) ||
      number != std::trunc(number) || std::abs(number) >= 9007199254740992.0)
    co_return std::nullopt;
  co_return OwnedRunner{serverDir.toString(), qint64(number)};
}

std::optional<QDateTime> ownedRunnerRecordTime() {
  const std::optional<QString> path = ownedRunnerRecordPath();
  if (!path || !QFileInfo::exists(*path))
    return std::nullopt;
  return QFileInfo(*path).lastModified();
}

QCoro::Task<void> clearOwnedRunner() {
  if (const std::optional<QString> path = ownedRunnerRecordPath(); path && QFile::exists(*path))
    QFile::remove(*path);
  co_return;
}

} // namespace tarnwick
