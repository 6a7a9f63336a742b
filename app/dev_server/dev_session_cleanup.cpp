/*
 * Stops processes that an earlier session left running, working from what that session wrote to
 * disk. The pid files come first, then the recorded runner, which is asked to stop over its own
 * connection if it still answers and by its pid otherwise. Each path removes its record before it
 * stops anything. Exceptions are caught and logged at debug level within each step, so a failure
 * in one does not keep the next from running.
 */
#include "app/dev_server/dev_session_cleanup.h"

#include "core/host/host_platform.h"
#include "app/process/dev_process_pid.h"
#include "app/process/process_identity.h"
#include "app/process/process_killer.h"
#include "app/runner/runner_client.h"
#include "app/runner/runner_discovery.h"
#include "app/runner/runner_ownership.h"
#include "app/runner/runner_postgres.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(cleanupLog, "tarnwick.dev.cleanup")

constexpr auto kReclaimDisconnect = std::chrono::seconds(10);

QCoro::Task<void> killProcessTree(qint64 pid) { co_await processKiller().stopTree(pid); }

QCoro::Task<void> killRegisteredSessionPid(DevProcessKind kind) {
  const std::optional<QString> path = pidFile(kind);
  if (!path || !QFile::exists(*path))
    co_return;
  // Taken before the file is removed below. A process that started after this moment cannot be the
  // one the file names, even if it has the same pid.
  const QDateTime writtenAt = QFileInfo(*path).lastModified();
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly))
    co_return;
  bool ok = false;
  const qint64 pid = file.readAll().trimmed().toLongLong(&ok, 10);
  file.close();
  // A file that cannot be removed leaves its process alone. One with unusable content is still
  // removed: "abc" clears ok and "0" fails the range check, so neither leads to a stop.
  if (!QFile::remove(*path))
    co_return;
  if (!ok || pid <= 0)
    co_return;
  const bool confirmed = co_await ProcessIdentity::confirms(pid, knownProgram(kind), writtenAt);
  if (confirmed)
    co_await killProcessTree(pid);
}

// The earlier of the two files' last changes: the runner was running before
// either was written.
QDateTime earlier(const std::optional<QDateTime> &a, const QDateTime &b) {
  // A missing or invalid time gives way to the other one; with 10:00 and 10:05 the result is
  // 10:00.
  if (!a || !a->isValid())
    return b;
  if (!b.isValid())
    return *a;
  return std::min(*a, b);
}

QCoro::Task<void> stopLiveRunner(const OwnedRunner &owned, const LiveRunner &live) {
  RunnerClientPtr client = co_await connectLiveRunner(live);
  bool stopped = false;
  try {
    co_await client->stop();
    stopped = co_await client->waitForDone(kReclaimDisconnect);
  } catch (const std::exception &error) {
    qCDebug(cleanupLog) << "the left-over runner did not stop:" << error.what();
  }
  // Reached after a failure too, because the handler above swallows the exception; a handler
  // itself cannot contain co_await.
  co_await client->close();
  // Postgres is looked at only once the runner is known to be gone, since a runner that outlasted
  // the ten seconds may still be using it.
  if (!stopped || !currentHost().isWindows())
    co_return;
  const PidLivenessTest isAlive = [](qint64 pid) { return processKiller().isAlive(pid); };
  co_await stopOrphanedPostgres(owned.serverDir, isAlive, ProcessIdentity::runsExecutable);
}

} // namespace

QCoro::Task<void> reclaimRegisteredPids() {
  static const DevProcessKind kinds[] = {DevProcessKind::agent, DevProcessKind::cloudPublish};
  for (const DevProcessKind kind : kinds) {
    try {
      co_await killRegisteredSessionPid(kind);
    } catch (const std::exception &error) {
      qCDebug(cleanupLog) << "cleaning up" << toString(kind) << "failed:" << error.what();
    }
  }
}

QCoro::Task<void> reclaimOwnedRunner() {
  try {
    const std::optional<OwnedRunner> owned = co_await readOwnedRunner();
    if (!owned)
      co_return;
    // Has to be read before the record is cleared on the next line.
    const std::optional<QDateTime> recordedAt = ownedRunnerRecordTime();
    co_await clearOwnedRunner();
    const RunnerResolution resolution = co_await resolveRunner(owned->serverDir);
    if (const auto *live = std::get_if<LiveRunner>(&resolution)) {
      if (live->manifest.pid == owned->pid)
        co_await stopLiveRunner(*owned, *live);
      co_return;
    }
    const auto *none = std::get_if<NoRunner>(&resolution);
    if (!none || !none->manifest || none->manifest->pid != owned->pid || currentHost().isWindows())
      co_return;
    const RunnerManifest &manifest = *none->manifest;
    if (manifest.stage == RunnerStage::stopping && manifest.exitCode)
      co_return; // a finished stop
    const QDateTime writtenAt =
        earlier(recordedAt, QFileInfo(runnerManifestPath(owned->serverDir)).lastModified());
    const bool confirmed = co_await ProcessIdentity::confirms(manifest.pid, KnownProgram::runner, writtenAt);
    if (confirmed)
      co_await processKiller().requestStop(manifest.pid);
  } catch (const std::exception &error) {
    qCDebug(cleanupLog) << "reclaiming the owned runner failed:" << error.what();
  }
}

QCoro::Task<void> cleanupOrphanedDevSession() {
  co_await reclaimRegisteredPids();
  co_await reclaimOwnedRunner();
}

} // namespace tarnwick
