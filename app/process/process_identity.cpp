/*
 * Decides whether a pid still belongs to the program it was recorded for, since the system may
 * give a finished process's number to another one. On Linux and macOS, read() gathers owner, start
 * time, executable and arguments, and both confirms() and runsExecutable() judge those facts. On
 * Windows the two ask the system themselves: confirms() parses a tasklist listing,
 * runsExecutable() queries the process handle. Whatever can't be read counts as a refusal.
 */
#include "app/process/process_identity.h"

#include "app/platform/process_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <chrono>
#include <iterator>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#elif defined(Q_OS_MACOS)
#include <libproc.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(identityLog, "tarnwick.process.identity")

// Started this long after the file's last change, a process cannot be the
// one the file names. The slack covers the boot time's whole seconds.
constexpr qint64 kStartSlackSeconds = 2;

// Reduces a path or a bare name to the program name: "/opt/bin/opencode" and "opencode.EXE" both
// give "opencode".
QString baseName(const QString &path) {
  QString name = QFileInfo(path).fileName();
  if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
    name.chop(4);
  return name;
}

// One matching candidate is enough. Empty ones, such as an executable path that could not be read,
// are skipped.
bool namesMatch(const QStringList &candidates, KnownProgram program) {
  const QStringList &names = knownProgramNames(program);
#if defined(Q_OS_WIN)
  constexpr Qt::CaseSensitivity letterCase = Qt::CaseInsensitive;
#else
  constexpr Qt::CaseSensitivity letterCase = Qt::CaseSensitive;
#endif
  for (const QString &candidate : candidates)
    if (!candidate.isEmpty() && names.contains(baseName(candidate), letterCase))
      return true;
  return false;
}

#if defined(Q_OS_LINUX)

// Failure gives the same empty array as an empty file, so callers detect it by not finding what
// they look for.
QByteArray readProcFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}

// The btime line holds the boot moment in seconds since the epoch, which startTime() needs because
// the kernel counts process starts from boot.
std::optional<qint64> bootTime() {
  const QByteArray stat = readProcFile(QStringLiteral("/proc/stat"));
  for (const QByteArray &line : stat.split('\n'))
    if (line.startsWith("btime "))
      return line.mid(6).trimmed().toLongLong();
  return std::nullopt;
}

QDateTime startTime(qint64 pid) {
  // The result is an invalid QDateTime when any part is missing, and confirms() refuses such a
  // process.
  const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
  // The command name in parentheses may hold spaces and parentheses itself.
  const qsizetype close = stat.lastIndexOf(')');
  const std::optional<qint64> boot = bootTime();
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (close < 0 || !boot || ticks <= 0)
    return {};
  // Fields after the name start with the state (field 3); start time is 22.
  const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
  bool ok = false;
  // Index 0 is field 3, so field 22 is at index 19. value() gives an empty array for a shorter
  // list, which makes the conversion fail instead of reading past the end.
  const qint64 started = fields.value(19).toLongLong(&ok);
  if (!ok)
    return {};
  // Clock ticks become milliseconds after boot: with 100 ticks a second, 250 ticks after a boot at
  // second 1000 give 1,000,000 + 2,500.
  return QDateTime::fromMSecsSinceEpoch(*boot * 1000 + started * 1000 / ticks);
}

bool ownedByUs(qint64 pid) {
  const QByteArray status = readProcFile(QStringLiteral("/proc/%1/status").arg(pid));
  for (const QByteArray &line : status.split('\n')) {
    if (!line.startsWith("Uid:"))
      continue;
    const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
    const QByteArray own = QByteArray::number(::geteuid());
    // The first two ids are the real and the effective user. Both must be ours, so a process
    // running with switched user rights does not count.
    return ids.size() >= 2 && ids[0] == own && ids[1] == own;
  }
  return false;
}

#endif

} // namespace

// The lists are static, so the returned reference stays valid. The publish run and the runner
// share one program name.
const QStringList &knownProgramNames(KnownProgram program) {
  static const QStringList agent{QStringLiteral("opencode")};
  static const QStringList brevix{QStringLiteral("brevix")};
  switch (program) {
  case KnownProgram::agent:
    return agent;
  case KnownProgram::cloudPublish:
  case KnownProgram::runner:
    break;
  }
  return brevix;
}

std::optional<ProcessFacts> ProcessIdentity::read(qint64 pid) {
  if (pid <= 0)
    return std::nullopt;
#if defined(Q_OS_LINUX)
  const QString proc = QStringLiteral("/proc/%1").arg(pid);
  if (!QFileInfo(proc).isDir())
    return std::nullopt;
  ProcessFacts facts;
  // The facts are returned even if some could not be read; each then keeps a value that fails its
  // check, such as false or an invalid time.
  facts.ownUser = ownedByUs(pid);
  facts.startedAt = startTime(pid);
  facts.executable = QFile::symLinkTarget(proc + QStringLiteral("/exe"));
  // A program replaced on disk while it runs (an update) still is that program.
  static const QString deleted = QStringLiteral(" (deleted)");
  if (facts.executable.endsWith(deleted))
    facts.executable.chop(deleted.size());
  const QByteArray cmdline = readProcFile(proc + QStringLiteral("/cmdline"));
  // Each argument ends with a zero byte, so "a\0b\0" splits into "a", "b" and an empty tail,
  // removed below. Empty arguments further forward stay, which keeps the positions right.
  for (const QByteArray &argument : cmdline.split('\0'))
    facts.arguments.append(QString::fromLocal8Bit(argument));
  if (!facts.arguments.isEmpty() && facts.arguments.last().isEmpty())
    facts.arguments.removeLast();
  return facts;
#elif defined(Q_OS_MACOS)
  struct proc_bsdinfo info {};
  // The call returns the number of bytes it filled in; any other count than the whole structure
  // means there is no usable answer.
  if (::proc_pidinfo(int(pid), PROC_PIDTBSDINFO, 0, &info, sizeof info) != int(sizeof info))
    return std::nullopt;
  ProcessFacts facts;
  facts.ownUser = info.pbi_uid == ::geteuid() && info.pbi_ruid == ::geteuid();
  facts.startedAt = QDateTime::fromMSecsSinceEpoch(qint64(info.pbi_start_tvsec) * 1000 +
                                                   qint64(info.pbi_start_tvusec) / 1000);
  char path[PROC_PIDPATHINFO_MAXSIZE] = {};
  if (::proc_pidpath(int(pid), path, sizeof path) > 0)
    facts.executable = QString::fromLocal8Bit(path);
  // The arguments are not read here; the executable and the short name are.
  facts.arguments.append(QString::fromLocal8Bit(info.pbi_name));
  return facts;
#else
  // The callers in this file have their own Windows branches and do not depend on this result
  // there.
  return std::nullopt;
#endif
}

QCoro::Task<bool> ProcessIdentity::confirms(qint64 pid, KnownProgram program, QDateTime writtenAt,
                                            Evidence evidence) {
  if (pid <= 0)
    co_return false;
#if defined(Q_OS_WIN)
  std::optional<QString> image;
  try {
    const QStringList arguments{QStringLiteral("/FI"), QStringLiteral("PID eq %1").arg(pid), QStringLiteral("/FO"),
                                QStringLiteral("CSV"), QStringLiteral("/NH")};
    QCoro::Task<ProcessOutput> listing = runProcessToEnd(QStringLiteral("tasklist"), arguments);
    const ProcessOutput output = co_await std::move(listing);
    // If tasklist can't be run, the exception leaves the image unset and the answer is false.
    image = tasklistImageName(output.standardOutput, pid);
  } catch (const std::exception &) {
  }
  Q_UNUSED(evidence); // the image name is the executable's
  const bool confirmed = image && namesMatch({*image}, program);
  if (!confirmed)
    qCDebug(identityLog) << "pid" << pid << "is not" << enumName(program) << "any more";
  co_return confirmed;
#else
  // The first failed check gives the logged reason. With a file written at 12:00:00, a start at
  // 12:00:02 passes and one at 12:00:03 is refused. Unless the evidence is the executable alone,
  // the first two arguments count as well, so an interpreter started as "node /usr/bin/opencode"
  // is recognised by its script.
  const std::optional<ProcessFacts> facts = read(pid);
  QString refusal;
  if (!facts)
    refusal = QStringLiteral("no such process");
  else if (!facts->ownUser)
    refusal = QStringLiteral("another user's process");
  else if (!facts->startedAt.isValid() || !writtenAt.isValid() ||
           facts->startedAt > writtenAt.addSecs(kStartSlackSeconds))
    refusal = QStringLiteral("started after its file was written");
  else if (!namesMatch(evidence == Evidence::executable
                           ? QStringList{facts->executable}
                           : QStringList{facts->executable} + facts->arguments.mid(0, 2),
                       program))
    refusal = QStringLiteral("another program");
  if (!refusal.isEmpty())
    qCDebug(identityLog) << "not signalling pid" << pid << "as" << enumName(program) << ":" << refusal;
  co_return refusal.isEmpty();
#endif
}

bool ProcessIdentity::runsExecutable(qint64 pid, const QString &path) {
  // Resolves symbolic links, so two routes to one file compare equal. It is empty for a path that
  // does not exist, and without the check below two missing files would match.
  const QString expected = QFileInfo(path).canonicalFilePath();
  if (pid <= 0 || expected.isEmpty())
    return false;
#if defined(Q_OS_WIN)
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!process)
    return false;
  wchar_t buffer[32768];
  // Goes in as the buffer's capacity in characters and comes back as the length of the path.
  DWORD size = DWORD(std::size(buffer));
  const bool read = ::QueryFullProcessImageNameW(process, 0, buffer, &size) != 0;
  ::CloseHandle(process);
  if (!read)
    return false;
  const QString actual = QFileInfo(QString::fromWCharArray(buffer, int(size))).canonicalFilePath();
  return actual.compare(expected, Qt::CaseInsensitive) == 0;
#else
  const std::optional<ProcessFacts> facts = read(pid);
  return facts && facts->ownUser && !facts->executable.isEmpty() &&
         QFileInfo(facts->executable).canonicalFilePath() == expected;
#endif
}

// Splitting at quote, comma, quote keeps commas inside a field, as in a memory size of "9,120 K".
// The first field keeps its opening quote, which the result drops: `"opencode.exe","412",...`
// gives opencode.exe for pid 412.
std::optional<QString> tasklistImageName(const QByteArray &output, qint64 pid) {
  const QString quotedPid = QStringLiteral("\"%1\"").arg(pid);
  for (const QString &line : QString::fromLocal8Bit(output).split(QLatin1Char('\n'))) {
    // "image","pid","session","number","memory"
    const QStringList fields = line.trimmed().split(QStringLiteral("\",\""));
    // Passes over blank lines and unquoted messages.
    if (fields.size() < 2 || !fields[0].startsWith(QLatin1Char('"')))
      continue;
    // The whole field is compared, so pid 41 does not match 412.
    if (QStringLiteral("\"%1\"").arg(fields[1]) != quotedPid)
      continue;
    return fields[0].mid(1);
  }
  return std::nullopt;
}

} // namespace tarnwick
