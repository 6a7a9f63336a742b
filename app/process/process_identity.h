#pragma once

// Tells whether a process id read from a file still names the process that
// wrote it. Ids are reused: a crashed run's pid file may by now name any
// process, so nothing is signalled on the strength of a number alone.

#include "core/util/enum.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

namespace tarnwick {

// The programs whose ids the studio keeps in files.
#define TARNWICK_KNOWN_PROGRAM(V) V(agent) V(cloudPublish) V(runner)
TARNWICK_ENUM(KnownProgram, TARNWICK_KNOWN_PROGRAM)

// The names a process of that program runs under, compared with the base
// name of its executable, of argv[0] and of argv[1] (a script run by an
// interpreter); on Windows with the image name, ".exe" left off.
const QStringList &knownProgramNames(KnownProgram program);

// What the system tells about one running process.
struct ProcessFacts {
  bool ownUser = false;   // real and effective user are ours
  QDateTime startedAt;    // invalid when unknown
  QString executable;     // resolved path, empty when unreadable
  QStringList arguments;  // argv, empty when unreadable
};

class ProcessIdentity {
public:
  // The facts of process `pid`, or none when there is no such process or
  // it cannot be read. Not on Windows.
  static std::optional<ProcessFacts> read(qint64 pid);

  // Where the program's name is looked for: the executable the system runs,
  // or also argv[0] and argv[1], which any process may set to anything.
  enum class Evidence { executableOrArguments, executable };

  // True when `pid` is the user's own process, started no later than
  // `writtenAt` (the last change of the file that named it) plus 2 s, and
  // running one of the program's names. Windows checks the image name of
  // tasklist's row only. A refusal is logged at debug level.
  static QCoro::Task<bool> confirms(qint64 pid, KnownProgram program, QDateTime writtenAt,
                                    Evidence evidence = Evidence::executableOrArguments);

  // True when `pid` is the user's own process and its executable is the
  // file at `path` (both resolved).
  static bool runsExecutable(qint64 pid, const QString &path);
};

// The image name of the CSV row for `pid` in the output of
// `tasklist /FI "PID eq <pid>" /FO CSV /NH`, or none.
std::optional<QString> tasklistImageName(const QByteArray &output, qint64 pid);

} // namespace tarnwick
