#pragma once

// The start-up clean-up of what a crashed or killed studio left running: the
// children named by the development-process pid files, then the runner named
// by the owned-runner record. Awaited once, before any controller exists.
// Every pid read from a file is stopped only when ProcessIdentity confirms
// that it still names that program.

#include <qcorotask.h>

namespace tarnwick {

// Never fails.
QCoro::Task<void> cleanupOrphanedDevSession();

// The agent's pid file, then the cloud publish run's: each is deleted and
// the process it names stopped (stopTree, default grace).
QCoro::Task<void> reclaimRegisteredPids();

// Deletes the owned-runner record and stops the runner it names: a live one
// by its "stop" request, one whose socket no longer answers (not on
// Windows) by SIGTERM. A runner with another pid is left alone. Never fails.
QCoro::Task<void> reclaimOwnedRunner();

} // namespace tarnwick
