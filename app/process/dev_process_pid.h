#pragma once

// One pid file per kind of long-running child (the coding agent's server, a
// cloud publish run) in the studio's per-user folder: written when the
// child starts, deleted when it ends, so that a crashed run's children can
// be stopped at the next start.

#include "app/process/process_identity.h"
#include "core/util/enum.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace tarnwick {

#define TARNWICK_DEV_PROCESS_KIND(V) V(agent) V(cloudPublish)
TARNWICK_ENUM(DevProcessKind, TARNWICK_DEV_PROCESS_KIND)

// "agent", "cloud-publish".
QString fileStem(DevProcessKind kind);
// The program a process of that kind runs.
KnownProgram knownProgram(DevProcessKind kind);
// <studio temp folder>/tarnwick-<stem>.pid, or none without that folder.
std::optional<QString> pidFile(DevProcessKind kind);

// Writes the pid in decimal as the file's whole content (replacing it).
// Nothing for a pid of 0 or less; file errors are ignored.
QCoro::Task<void> registerDevSessionPid(DevProcessKind kind, qint64 pid);
// Deletes the kind's pid file when it exists; errors are ignored.
QCoro::Task<void> clearDevSessionPid(DevProcessKind kind);

} // namespace tarnwick
