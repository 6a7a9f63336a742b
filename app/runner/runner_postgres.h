#pragma once

// The project's local database, which the runner creates and starts inside
// the server folder (<server>/.brevix/<database>/pgdata): finding databases
// whose first set-up was cut short, resetting them, and stopping a database
// server left running after its runner went away.
//
// Nothing under .brevix is followed through a link: a linked database
// folder, data folder, "run" folder or file is skipped, so the project's
// files can never make these steps read or delete outside it.

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tarnwick {

// The data folders whose state files hold a 0 byte, in listing order.
QCoro::Task<QStringList> findDamagedDatabases(QString serverDir);

// Deletes each damaged data folder with its "run" folder and side files and
// answers the data folders. A deletion error passes through; later databases
// stay untouched then.
QCoro::Task<QStringList> resetDamagedDatabases(QString serverDir);

using PidLivenessTest = std::function<QCoro::Task<bool>(qint64 pid)>;
// Whether the live process `pid` runs the executable at the given path.
using PidExecutableTest = std::function<bool(qint64 pid, const QString &executable)>;

// For each data folder with a postmaster.pid whose server is still alive
// after `settle`: stops it with the pg_ctl beside the server executable that
// postmaster.opts names, but only when that server process runs that very
// executable. Never reports anything.
QCoro::Task<void> stopOrphanedPostgres(QString serverDir, PidLivenessTest isAlive,
                                       PidExecutableTest runsExecutable,
                                       std::chrono::milliseconds settle = std::chrono::seconds(3));

namespace detail {

struct PgCtl {
  QString server; // the server executable postmaster.opts names, resolved
  QString pgCtl;  // the control program beside it
};
// The control program for a data folder, or none.
std::optional<PgCtl> pgCtlFor(const QString &dataDir);

} // namespace detail

} // namespace tarnwick
