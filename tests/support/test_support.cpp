/*
 * Helpers the test programs share: waits with and without the event loop, small file operations,
 * the naming and clearing of each run's private folder, and guards that change process-wide state.
 * A guard saves the old value as it is made and puts it back as it goes, so nested guards must end
 * in reverse order, as scopes do.
 */
#include "tests/support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::test {

QString testRootPrefix(qint64 pid) { return QStringLiteral("tw-%1-").arg(pid); }

void removeStaleTestRoots(const QString &parent) {
  static const QRegularExpression name(QStringLiteral("^tw-(\\d+)-"));
  const QFileInfoList entries =
      QDir(parent).entryInfoList({QStringLiteral("tw-*")}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
  for (const QFileInfo &entry : entries) {
    const QRegularExpressionMatch match = name.match(entry.fileName());
    // The listing's "tw-*" is looser than the pattern: "tw-abc123" passes the first but holds no
    // pid, so it stays.
    if (!match.hasMatch() || entry.ownerId() != ::getuid())
      continue;
    // Signal 0 sends nothing and only asks whether the pid exists; ESRCH alone proves it does not.
    // Digits too large for toLongLong give 0, which kill would take as the caller's own process
    // group, hence the check for pid <= 0. A folder whose pid has a new owner stays.
    const pid_t pid = pid_t(match.captured(1).toLongLong());
    // EPERM: alive, someone else's.
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
      continue;
    QDir(entry.filePath()).removeRecursively();
  }
}

QString testRoot() { return qEnvironmentVariable("TARNWICK_TEST_ROOT"); }

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  // The first true answer ends the wait: `done` may act as it answers (reap a
  // child, take a message), and asking it again would lose what it found.
  QDeadlineTimer deadline(timeout);
  // Asked before the deadline is looked at, so even a zero timeout gets one answer.
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents leaves deleteLater requests alone, so a condition that waits for an object's
    // end needs them delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done())
      return true;
    QThread::msleep(1);
  }
  return true;
}

int networkThreads() {
  int count = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (readFile(tasks.filePath(task + QStringLiteral("/comm"))).trimmed() == "QNetworkAccessM")
      ++count;
  return count;
}

bool networkThreadsEndWithoutTheLoop(std::chrono::milliseconds timeout) {
  // A thread Qt has waited for may still be leaving the kernel's list.
  QDeadlineTimer deadline(timeout);
  while (networkThreads() > 0 && !deadline.hasExpired())
    QThread::msleep(1);
  // Counted afresh, since the last thread may have ended just as the deadline passed.
  return networkThreads() == 0;
}

bool writeFile(const QString &path, const QByteArray &text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  return file.write(text) == text.size();
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}

int fileMode(const QString &path) {
  struct stat status{};
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
    return -1;
  // The mask keeps the setuid, setgid and sticky bits along with the nine permission bits.
  return int(status.st_mode & 07777);
}

UmaskGuard::UmaskGuard(unsigned mask) : _old(::umask(mode_t(mask))) {}
UmaskGuard::~UmaskGuard() { ::umask(mode_t(_old)); }

bool writeScript(const QString &path, const QByteArray &body) {
  if (!writeFile(path, body))
    return false;
  return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup);
}

PathPrepend::PathPrepend(const QString &folder) : _old(qgetenv("PATH")) {
  qputenv("PATH", QFile::encodeName(folder) + ':' + _old);
}
PathPrepend::~PathPrepend() { qputenv("PATH", _old); }

// An unset variable and an empty one both read as empty, so _had tells them apart for the
// destructor. The name is kept as a pointer and must outlive the guard.
EnvGuard::EnvGuard(const char *name, const QByteArray &value)
    : _name(name), _old(qgetenv(name)), _had(qEnvironmentVariableIsSet(name)) {
  qputenv(name, value);
}
EnvGuard::~EnvGuard() {
  if (_had)
    qputenv(_name, _old);
  else
    qunsetenv(_name);
}

} // namespace tarnwick::test
