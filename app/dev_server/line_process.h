#pragma once

// A child process started without a shell whose standard output and standard
// error arrive as UTF-8 lines, each stream in its own order, and whose end
// is awaited only after both streams have ended.

#include "app/process/tool_command.h"
#include "core/async/one_shot.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace tarnwick {

class LineProcess : public QObject {
  Q_OBJECT
public:
  explicit LineProcess(QObject *parent = nullptr);
  // Kills a process that still runs; `release` first to let it run on.
  ~LineProcess() override;

  // Called for every line of either stream, end-of-line removed.
  std::function<void(const QString &line)> onLine;

  // Throws a generic error with the system's text when it cannot start.
  QCoro::Task<void> start(ToolCommand command, QProcessEnvironment environment, QString workingDirectory);
  // The exit code once the process ended and both streams are read; none
  // when it crashed or was killed by a signal.
  QCoro::Task<std::optional<int>> finished();
  bool hasFinished() const { return _finished.settled(); }
  qint64 pid() const { return _process.processId(); }
  // SIGTERM (on Windows a termination).
  void terminate();
  // Lets go of the process: it runs on, its output is dropped, and this
  // object deletes itself when it ends.
  static void release(LineProcess *process);

private:
  void drain(QProcess::ProcessChannel channel, QByteArray &pending, bool atEnd);

  QProcess _process;
  QByteArray _pendingOut;
  QByteArray _pendingErr;
  OneShot<std::optional<QString>> _started; // none on success, else the error
  OneShot<std::optional<int>> _finished;
};

} // namespace tarnwick
