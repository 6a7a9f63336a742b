/*
 * Gives each kind of child process one fixed pid file, so registering a second child of a kind
 * replaces the first one's pid.
 */
#include "app/process/dev_process_pid.h"

#include "core/util/studio_temp_dir.h"

#include <QFile>
#include <QSaveFile>

namespace tarnwick {

QString fileStem(DevProcessKind kind) {
  switch (kind) {
  case DevProcessKind::agent:
    return QStringLiteral("agent");
  case DevProcessKind::cloudPublish:
    break;
  }
  return QStringLiteral("cloud-publish");
}

KnownProgram knownProgram(DevProcessKind kind) {
  return kind == DevProcessKind::agent ? KnownProgram::agent : KnownProgram::cloudPublish;
}

std::optional<QString> pidFile(DevProcessKind kind) {
  const std::optional<QString> folder = studioTempDir();
  if (!folder)
    return std::nullopt;
  return *folder + QStringLiteral("/tarnwick-") + fileStem(kind) + QStringLiteral(".pid");
}

QCoro::Task<void> registerDevSessionPid(DevProcessKind kind, qint64 pid) {
  const std::optional<QString> path = pidFile(kind);
  if (pid <= 0 || !path)
    co_return;
  // QSaveFile writes a temporary file and moves it into place on commit(), so a reader finds the
  // old pid or the new one, never half a number.
  QSaveFile file(*path);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(QByteArray::number(pid));
    file.commit();
  }
}

QCoro::Task<void> clearDevSessionPid(DevProcessKind kind) {
  if (const std::optional<QString> path = pidFile(kind); path && QFile::exists(*path))
    QFile::remove(*path);
  // Nothing is awaited above, so this statement is what makes the function a coroutine.
  co_return;
}

} // namespace tarnwick
