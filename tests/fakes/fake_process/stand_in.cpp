/*
 * Starts idle child processes and tells whether a pid still runs. A start launches the program
 * directly or through runuser, then collects its stdout until the ready line gives the pids that
 * the wait and the destructor use. Starting as another user first copies the program into a shared
 * folder, which the object keeps for as long as the process may need it.
 */
#include "tests/fakes/fake_process/stand_in.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::test {

QString fakeProcessProgram() { return QStringLiteral(FAKE_PROCESS_PROGRAM); }

QString linkProgram(const QString &program, const QString &folder, const QString &name) {
  QDir().mkpath(folder);
  const QString link = folder + "/" + name;
  // Linking fails when the name is taken, so an earlier link has to go first.
  QFile::remove(link);
  QFile::link(program, link);
  return link;
}

bool runningAsRoot() { return ::geteuid() == 0; }

bool processGone(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return true;
  const QByteArray text = stat.readAll();
  // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' ends
  // it. In "42 (sh) Z 1" that is index 6, and the state letter is at 8. Text without ')' counts as
  // gone.
  const qsizetype close = text.lastIndexOf(')');
  return close < 0 || text.mid(close + 2, 1) == "Z";
}

SharedFolder::SharedFolder() : _dir(QStringLiteral("/tmp/tw-shared-XXXXXX")) {
  // A temporary folder starts out open to its owner only.
  if (_dir.isValid())
    ::chmod(QFile::encodeName(_dir.path()).constData(), 0755);
}

std::optional<QString> SharedFolder::copyProgram(const QString &program, const QString &name) {
  const QString copy = _dir.filePath(name);
  if (!QFile::copy(program, copy))
    return std::nullopt;
  ::chmod(QFile::encodeName(copy).constData(), 0755);
  return copy;
}

std::optional<QString> SharedFolder::folderOwnedBy(const QString &name, const QString &user) {
  const QString folder = _dir.filePath(name);
  const struct passwd *entry = ::getpwnam(user.toLocal8Bit().constData());
  if (!entry || !QDir().mkpath(folder))
    return std::nullopt;
  if (::chown(QFile::encodeName(folder).constData(), entry->pw_uid, entry->pw_gid) != 0)
    return std::nullopt;
  return folder;
}

StandIn::~StandIn() {
  if (_pid > 0 && !processGone(_pid))
    ::kill(pid_t(_pid), SIGKILL);
  if (_childPid > 0 && !processGone(_childPid))
    ::kill(pid_t(_childPid), SIGKILL);
  _process.killGroup();
}

bool StandIn::start(const QString &program, const QStringList &arguments,
                    const std::optional<QString> &user) {
  _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (user)
    _process.start(QStringLiteral("/usr/sbin/runuser"),
                   QStringList{"-u", *user, "--", program} + arguments);
  else
    _process.start(program, arguments);
  QByteArray out;
  const bool ready = waitUntil([&] {
    out += _process.readAllStandardOutput();
    return out.contains('\n') || _process.state() == QProcess::NotRunning;
  });
  if (!ready || !out.startsWith("ready "))
    return false;
  // "ready 41 42" gives 41 and 42. Without --group the third field is missing and the child pid
  // becomes 0, which the destructor skips.
  const QList<QByteArray> fields = out.left(out.indexOf('\n')).split(' ');
  _pid = fields.value(1).toLongLong();
  _childPid = fields.value(2).toLongLong();
  return _pid > 0;
}

std::optional<QString> StandIn::startAs(const QString &user, const QString &name) {
  _shared.emplace();
  const std::optional<QString> copy = _shared->copyProgram(fakeProcessProgram(), name);
  if (!copy || !start(*copy, {}, user))
    return std::nullopt;
  return copy;
}

bool StandIn::waitGone(int msecs) const {
  return waitUntil([&] { return processGone(_pid); }, std::chrono::milliseconds(msecs));
}

} // namespace tarnwick::test
