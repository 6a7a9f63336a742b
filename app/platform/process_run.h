#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QProcess;

namespace tarnwick {

// One child process run to its end. Its output is kept as bytes: each caller
// decodes it the way its program writes.
struct ProcessRun {
  QString program;
  QStringList arguments;
  std::optional<QProcessEnvironment> environment{}; // none: the studio's own
  bool inputFromNullDevice = true;
  bool discardOutput = false; // standard output to the null device
  std::optional<qsizetype> outputCap{};       // bytes kept per stream; none: all
  std::optional<std::chrono::milliseconds> limit{}; // past it the process is killed
  std::function<void(QProcess &)> prepare{};  // just before the start
  std::function<void(qint64 pid)> killAlso{}; // at the limit, before the process itself
};

struct ProcessEnd {
  bool started = false;
  bool timedOut = false;
  std::optional<int> exitCode; // none: it did not start, crashed or was killed
  QByteArray standardOutput;
  QByteArray standardError;
  QString startError; // why it did not start
};

QCoro::Task<ProcessEnd> runToEnd(ProcessRun run);

// What a plain run gave: its exit code and standard output.
struct ProcessOutput {
  int exitCode = -1;
  QByteArray standardOutput;
};
// Runs `program` to its end with the studio's input and environment;
// throws when it cannot be started or crashes.
QCoro::Task<ProcessOutput> runProcessToEnd(QString program, QStringList arguments);

} // namespace tarnwick
