/*
 * Adapts a session of the pseudo-terminal library to the studio's process interface. startPtyrelay
 * turns the request into spawn options, awaits the spawn and wraps the session it gets. From then
 * on write, resize, kill and interrupt swallow PtyException, so callers need no guard around them,
 * while done passes on what it throws.
 */
#include "app/cloud/pty_process.h"

#include "core/host/host_platform.h"
#include "ptyrelay/src/pty.h"
#include "ptyrelay/src/pty_exception.h"

namespace tarnwick {

using namespace ptyrelay;

QCoro::Task<std::shared_ptr<PtyProcess>> startPtyrelay(PtyStart start) {
  OrderedMap<QString, QString> variables;
  for (const auto &[name, value] : start.environment)
    variables.put(name, value);
  PtySpawnOptions options;
  options.executable = start.executable;
  options.arguments = start.arguments;
  options.workingDirectory = start.workingDirectory;
  options.environment = PtyReplacedEnvironment(std::move(variables));
  options.size = PtySize{start.columns, start.rows, 0, 0};
  options.inputQueueCapacity = 1048576;
  options.outputCreditWindow = 262144;
  std::shared_ptr<PtySession> session = co_await Pty::spawn(std::move(options));
  co_return std::make_shared<PtyrelayProcess>(std::move(session));
}

PtyrelayProcess::PtyrelayProcess(std::shared_ptr<PtySession> session) : _session(std::move(session)) {}

void PtyrelayProcess::write(const QByteArray &bytes) {
  try {
    _session->input().tryWrite(bytes); // refused input (backpressure, closed) is dropped
  } catch (const PtyException &) {
  }
}

void PtyrelayProcess::resize(int columns, int rows) {
  // A size without a single cell is ignored: resize(0, 24) leaves the terminal at its last size.
  if (columns <= 0 || rows <= 0)
    return;
  try {
    _session->resize(PtySize{columns, rows, 0, 0});
  } catch (const PtyException &) {
  }
}

void PtyrelayProcess::kill() {
  try {
    _session->kill();
  } catch (const PtyException &) {
  }
}

void PtyrelayProcess::interrupt() {
  // The Windows library has no signals: its interrupt ends the job.
  if (currentHost().isWindows()) {
    kill();
    return;
  }
  try {
    _session->sendSignal(PosixSignal::int_);
  } catch (const PtyException &) {
  }
}

QCoro::Task<int> PtyrelayProcess::done() {
  const PtyExit exit = co_await _session->done();
  if (const auto *code = std::get_if<PtyExitCode>(&exit))
    co_return int(code->code);
  // An exit without a code was caused by a signal. Negating it keeps the two apart: SIGKILL, which
  // is 9, gives -9, while a plain exit code of 9 stays 9.
  co_return -int(std::get<PtySignalExit>(exit).signal);
}

} // namespace tarnwick
