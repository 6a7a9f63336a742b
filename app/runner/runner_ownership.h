#pragma once

// The record of the one runner this studio started, so that a runner left
// over by a crashed studio is stopped at the next start. One per user, in
// the studio's per-user folder.

#include "core/host/host_platform.h"

#include <QDateTime>
#include <QString>

#include <qcorotask.h>

#include <optional>

namespace tarnwick {

struct OwnedRunner {
  QString serverDir;
  qint64 pid = 0;

  // Same folder by the host's path rules and the same pid.
  bool matches(const QString &otherServerDir, qint64 otherPid,
               const HostPlatform &host = currentHost()) const;
  bool operator==(const OwnedRunner &) const = default;
};

// <studio temp folder>/tarnwick-runner.json, or none without that folder.
std::optional<QString> ownedRunnerRecordPath();

// Writes {"serverDir": ..., "pid": ...} in that order, replacing any earlier
// record; errors are ignored.
QCoro::Task<void> recordOwnedRunner(OwnedRunner runner);
// None when the record is missing, unreadable or malformed.
QCoro::Task<std::optional<OwnedRunner>> readOwnedRunner();
// The record's last change, or none when there is no record.
std::optional<QDateTime> ownedRunnerRecordTime();
// Deletes the record when it exists; errors are ignored.
QCoro::Task<void> clearOwnedRunner();

} // namespace tarnwick
