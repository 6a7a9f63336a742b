/*
 * Runs a child process without blocking and gathers its output and how it ended. Signal handlers
 * collect bytes into a shared buffer, and whichever comes first of the end, a failed start or the
 * time limit resumes the coroutine. The coroutine then kills the process if needed and fills in
 * ProcessEnd. runProcessToEnd is a thin layer over runToEnd that turns a failed start or a crash
 * into an exception.
 */
#include "app/platform/process_run.h"

#include "core/async/async.h"
#include "core/async/deadline.h"
#include "core/async/one_shot.h"

#include <QProcess>

#include <memory>
#include <stdexcept>

namespace tarnwick {

namespace {

enum class Ending { finished, failedToStart, timedOut };

// With a cap of 10 and 8 bytes held, 5 new bytes add only 2. The caller has already read the rest
// from the pipe, so a full buffer does not stall the child.
void append(QByteArray &buffer, const QByteArray &bytes, std::optional<qsizetype> cap) {
  if (!cap)
    buffer.append(bytes);
  else if (buffer.size() < *cap)
    buffer.append(bytes.left(*cap - buffer.size()));
}

struct Captured {
  QByteArray out;
  QByteArray err;
};

} // namespace

QCoro::Task<ProcessEnd> runToEnd(ProcessRun run) {
  // Deleted later, so never inside one of the process's own signals.
  const auto deleteLater = [](QProcess *p) { p->deleteLater(); };
  std::unique_ptr<QProcess, decltype(deleteLater)> process(new QProcess, deleteLater);
  QProcess *raw = process.get();
  raw->setProgram(run.program);
  raw->setArguments(run.arguments);
  if (run.environment)
    raw->setProcessEnvironment(*run.environment);
  if (run.inputFromNullDevice)
    raw->setStandardInputFile(QProcess::nullDevice());
  if (run.discardOutput)
    raw->setStandardOutputFile(QProcess::nullDevice());
  // Runs after the settings above, so it can still override them.
  if (run.prepare)
    run.prepare(*raw);

  auto captured = std::make_shared<Captured>();
  const std::optional<qsizetype> cap = run.outputCap;
  const auto drain = [raw, captured, cap] {
    append(captured->out, raw->readAllStandardOutput(), cap);
    append(captured->err, raw->readAllStandardError(), cap);
  };
  // Either the end, a failed start (which emits no `finished`) or the limit.
  OneShot<Ending> ended;
  QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, drain);
  QObject::connect(raw, &QProcess::readyReadStandardError, raw, drain);
  QObject::connect(raw, &QProcess::finished, raw, [=] {
    // Must come before settle, which resumes the coroutine, so that output still in the pipe is
    // not lost.
    drain();
    ended.settle(Ending::finished);
  });
  QObject::connect(raw, &QProcess::errorOccurred, raw, [ended](QProcess::ProcessError error) {
    // Other errors do not settle: a crash, for example, is followed by finished, which does.
    if (error == QProcess::FailedToStart)
      ended.settle(Ending::failedToStart);
  });
  DeadlineTimer timer;
  QObject::connect(&timer, &DeadlineTimer::expired, raw, [ended] { ended.settle(Ending::timedOut); });

  raw->start(QIODevice::ReadOnly);
  // Taken now because processId() is 0 once the process has ended, and killAlso needs it.
  const qint64 pid = raw->processId();
  if (run.limit)
    timer.start(*run.limit);
  const Ending ending = co_await ended;
  timer.stop();

  ProcessEnd end;
  if (ending == Ending::failedToStart) {
    end.startError = raw->errorString();
    co_return end;
  }
  end.started = true;
  if (ending == Ending::timedOut) {
    end.timedOut = true;
    // The process may have ended by itself between the timer firing and this point.
    if (raw->state() != QProcess::NotRunning) {
      if (run.killAlso)
        run.killAlso(pid);
      raw->kill();
      // finished also runs drain, so output that arrives during this wait is still kept.
      QCoro::Task<bool> gone = waitForSignal(raw, &QProcess::finished, std::chrono::seconds(5));
      co_await gone;
    }
  } else if (raw->exitStatus() == QProcess::NormalExit) {
    // Set for a normal exit only, so a crash or a timeout leaves it empty.
    end.exitCode = raw->exitCode();
  }
  end.standardOutput = std::move(captured->out);
  end.standardError = std::move(captured->err);
  co_return end;
}

QCoro::Task<ProcessOutput> runProcessToEnd(QString program, QStringList arguments) {
  ProcessRun run;
  run.program = program;
  run.arguments = arguments;
  run.inputFromNullDevice = false;
  QCoro::Task<ProcessEnd> running = runToEnd(std::move(run));
  ProcessEnd end = co_await std::move(running);
  if (!end.started)
    throw std::runtime_error("cannot start " + program.toStdString());
  // No limit was set, so a started process without an exit code can only have crashed. A nonzero
  // exit code is not an error here and goes back to the caller.
  if (!end.exitCode)
    throw std::runtime_error(program.toStdString() + " crashed");
  co_return ProcessOutput{*end.exitCode, std::move(end.standardOutput)};
}

} // namespace tarnwick
