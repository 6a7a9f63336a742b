/*
 * Works on the database folders below the server folder: finds those whose set-up files are
 * damaged, deletes them with their side files, and stops servers that outlived their runner.
 * dataDirectories() supplies the folders for both paths. resetDamagedDatabases() deletes what
 * findDamagedDatabases() reports and lets errors through, while stopOrphanedPostgres() goes from
 * the pid file through the liveness and executable tests to pg_ctl and only logs an error.
 */
#include "app/runner/runner_postgres.h"

#include "core/host/host_platform.h"
#include "app/platform/process_run.h"
#include "app/runner/runner_logging.h"
#include "core/host/errors.h"
#include "core/async/async.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>

namespace tarnwick {

namespace {

// These are text files, in which a 0 byte has no place; one such byte in any of them marks the
// data folder as damaged.
const QStringList &stateFiles() {
  static const QStringList files{QStringLiteral("PG_VERSION"), QStringLiteral("postgresql.conf"),
                                 QStringLiteral("pg_hba.conf"), QStringLiteral("pg_ident.conf")};
  return files;
}

// These lie beside pgdata in the database folder, so deleting pgdata alone would leave them
// behind.
const QStringList &sideFiles() {
  static const QStringList files{QStringLiteral("postgres.pid"), QStringLiteral("postgres.log"),
                                 QStringLiteral("postgres.log.1"),
                                 QStringLiteral("embedded_postgres_state.json"),
                                 QStringLiteral("postgres.password")};
  return files;
}

QString join(const QString &a, const QString &b) { return currentHost().path().join({a, b}); }

// Windows junctions are not reported as symbolic links and need their own test.
bool isLink(const QFileInfo &info) { return info.isSymLink() || info.isJunction(); }
// isDir() follows a link and would answer for its target, hence the separate link test.
bool isRealFolder(const QString &path) {
  const QFileInfo info(path);
  return !isLink(info) && info.isDir();
}
bool isRealFile(const QString &path) {
  const QFileInfo info(path);
  return !isLink(info) && info.isFile();
}

// Answers the pgdata folders in name order, or none without a real state folder. With `running`
// set, only those that hold a postmaster.pid count.
QStringList dataDirectories(const QString &serverDir, bool running = false) {
  const QString state = join(serverDir, QStringLiteral(".brevix"));
  if (!isRealFolder(state))
    return {};
  QStringList found;
  const QFileInfoList entries = QDir(state).entryInfoList(
      QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo &entry : entries) {
    // The listing filter leaves out symbolic links; this test also catches junctions.
    if (isLink(entry))
      continue;
    const QString data = join(entry.filePath(), QStringLiteral("pgdata"));
    if (!isRealFolder(data))
      continue;
    if (!running || isRealFile(join(data, QStringLiteral("postmaster.pid"))))
      found.append(data);
  }
  return found;
}

// Read in chunks up to the first 0 byte; an unreadable or linked file is
// not damage.
bool holdsNul(const QString &path) {
  if (!isRealFile(path))
    return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  while (!file.atEnd()) {
    const QByteArray chunk = file.read(64 * 1024);
    // An empty read before the end means a read error; without this exit the loop could run on
    // forever.
    if (chunk.isEmpty())
      return false;
    if (chunk.contains('\0'))
      return true;
  }
  return false;
}

// The pid stands on the first line; the rest of the file is not read. A first line that is no
// number gives none.
std::optional<qint64> postmasterPid(const QString &dataDir) {
  const QString path = join(dataDir, QStringLiteral("postmaster.pid"));
  if (!isRealFile(path))
    return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  bool ok = false;
  const qint64 pid = QString::fromUtf8(file.readLine()).trimmed().toLongLong(&ok);
  if (!ok)
    return std::nullopt;
  return pid;
}

// This overload throws on failure, which is how a deletion error leaves resetDamagedDatabases(). A
// path that does not exist is no error.
void removeTree(const QString &path) {
  // remove_all deletes a link, never what it points to.
  std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

void removeFile(const QString &path) {
  std::filesystem::remove(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

// Awaiting a timer gives the thread back to the event loop, which a sleep would block.
QCoro::Task<void> pauseFor(std::chrono::milliseconds duration) {
  OneShot<void> done;
  QObject context;
  singleShotAfter(duration, &context, [done] { done.settle(); });
  co_await done;
}

} // namespace

namespace detail {

std::optional<PgCtl> pgCtlFor(const QString &dataDir) {
  const QString path = join(dataDir, QStringLiteral("postmaster.opts"));
  if (!isRealFile(path))
    return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QString opts = QString::fromUtf8(file.readAll()).trimmed();
  // Takes the shortest start that ends in the server's name and is followed by a blank or the end.
  // From "/opt/postgres/bin/postgres" -D /data it captures /opt/postgres/bin/postgres, as the
  // first "postgres" is followed by a slash.
  static const QRegularExpression server(QStringLiteral("^\"?(.+?postgres(?:\\.exe)?)\"?(?:\\s|$)"),
                                         QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = server.match(opts);
  if (!match.hasMatch())
    return std::nullopt;
  // The control program beside the file the server path resolves to, so a
  // link in the project to the real server cannot bring its own pg_ctl.
  const QString executable = QDir::toNativeSeparators(QFileInfo(match.captured(1)).canonicalFilePath());
  // canonicalFilePath() is empty when the file does not exist.
  if (executable.isEmpty())
    return std::nullopt;
  const PathContext &paths = currentHost().path();
  const QString name = executable.toLower().endsWith(QLatin1String(".exe")) ? QStringLiteral("pg_ctl.exe")
                                                                           : QStringLiteral("pg_ctl");
  const QString pgCtl = paths.join({paths.dirname(executable), name});
  if (!QFileInfo(pgCtl).isFile())
    return std::nullopt;
  return PgCtl{executable, pgCtl};
}

} // namespace detail

QCoro::Task<QStringList> findDamagedDatabases(QString serverDir) {
  QStringList damaged;
  for (const QString &data : dataDirectories(serverDir)) {
    for (const QString &name : stateFiles()) {
      if (holdsNul(join(data, name))) {
        damaged.append(data);
        // One bad file is enough; going on would list the same folder once per bad file.
        break;
      }
    }
  }
  co_return damaged;
}

QCoro::Task<QStringList> resetDamagedDatabases(QString serverDir) {
  const QStringList damaged = co_await findDamagedDatabases(serverDir);
  for (const QString &data : damaged) {
    const QString database = currentHost().path().dirname(data);
    // Tested again right before the deletion, as the folder may have changed since the search.
    if (isRealFolder(data))
      removeTree(data);
    if (const QString run = join(database, QStringLiteral("run")); isRealFolder(run))
      removeTree(run);
    for (const QString &name : sideFiles())
      if (const QString file = join(database, name); isRealFile(file))
        removeFile(file);
  }
  co_return damaged;
}

// Takes the data folders one after another, each with its own settle time, so several live servers
// add up their waits.
QCoro::Task<void> stopOrphanedPostgres(QString serverDir, PidLivenessTest isAlive,
                                       PidExecutableTest runsExecutable,
                                       std::chrono::milliseconds settle) {
  try {
    for (const QString &data : dataDirectories(serverDir, true)) {
      const std::optional<qint64> pid = postmasterPid(data);
      if (!pid)
        continue;
      QElapsedTimer stopwatch;
      stopwatch.start();
      // Asked at least once, even with a settle time of zero. With the default of three seconds
      // about twelve pauses follow, and a server that ends by itself meanwhile is left alone.
      bool alive = co_await isAlive(*pid);
      while (alive && stopwatch.elapsed() < settle.count()) {
        co_await pauseFor(std::chrono::milliseconds(250));
        alive = co_await isAlive(*pid);
      }
      if (!alive)
        continue;
      // The opts file is the project's: its program runs only when it is
      // the very server that holds this data folder.
      const std::optional<detail::PgCtl> control = detail::pgCtlFor(data);
      // A pid from an old file may by now belong to another program, so a live pid alone is no
      // reason to stop anything.
      if (!control || !runsExecutable(*pid, control->server))
        continue;
      // The fast mode does not wait for clients to leave, and pg_ctl itself waits at most ten
      // seconds for the shutdown.
      const QStringList arguments{QStringLiteral("stop"), QStringLiteral("-D"), data,
                                  QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                                  QStringLiteral("-t"), QStringLiteral("10")};
      co_await runProcessToEnd(control->pgCtl, arguments);
    }
  } catch (...) {
    // The try block surrounds the loop, so an error at one folder also ends the work on those
    // after it.
    qCWarning(lcRunner).noquote() << "could not stop a left-over database server: " +
                                         errorText(std::current_exception());
  }
}

} // namespace tarnwick
