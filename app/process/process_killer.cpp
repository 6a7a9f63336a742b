/*
 * Stops processes by id and tests whether they still run, with signals on Unix and with tasklist
 * and TerminateProcess on Windows. Each path that stops a process passes `maySignal` first, so a
 * refused id ends quietly with nothing sent. A tree stop on Unix asks, waits out the grace, tests
 * again and only then kills.
 */
#include "app/process/process_killer.h"

#include "app/platform/process_run.h"
#include "core/async/async.h"

#include <QString>

#include <csignal>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

QCoro::Task<void> pauseFor(std::chrono::milliseconds duration) {
  OneShot<void> done;
  QObject context;
  singleShotAfter(duration, &context, [done] { done.settle(); });
  co_await done;
}

#if !defined(Q_OS_WIN)
constexpr int kTerm = SIGTERM;
constexpr int kKill = SIGKILL;
#endif

} // namespace

bool ProcessKiller::maySignal(qint64 pid) {
  if (pid <= 1)
    return false;
#if defined(Q_OS_WIN)
  return pid != qint64(::GetCurrentProcessId());
#else
  return pid != qint64(::getpid()) && pid != qint64(::getpgrp());
#endif
}

QCoro::Task<bool> ProcessKiller::isAlive(qint64 pid) const {
  // For kill(), 0 and negative numbers name groups, so the answer would not be about one process.
  // Unlike `maySignal`, this lets 1 and our own id through, since a test sends nothing.
  if (pid <= 0)
    co_return false;
#if defined(Q_OS_WIN)
  try {
    const QStringList arguments{QStringLiteral("/FI"), QStringLiteral("PID eq %1").arg(pid), QStringLiteral("/FO"),
                                QStringLiteral("CSV"), QStringLiteral("/NH")};
    QCoro::Task<ProcessOutput> listing = runProcessToEnd(QStringLiteral("tasklist"), arguments);
    const ProcessOutput output = co_await std::move(listing);
    co_return tasklistListsPid(output.standardOutput, pid);
  } catch (const std::exception &) {
    co_return false;
  }
#else
  // Signal 0 delivers nothing; the system only checks that the target could be signalled.
  co_return ::kill(pid_t(pid), 0) == 0;
#endif
}

QCoro::Task<void> ProcessKiller::requestStop(qint64 pid) const {
  if (!maySignal(pid))
    co_return;
#if defined(Q_OS_WIN)
  _terminate(pid);
#else
  ::kill(pid_t(pid), kTerm);
#endif
}

QCoro::Task<void> ProcessKiller::stopTree(qint64 pid, std::chrono::milliseconds grace) const {
  if (!maySignal(pid))
    co_return;
#if defined(Q_OS_WIN)
  _terminate(pid);
#else
  // The wait lets the process clean up after SIGTERM. It always lasts the whole grace, even when
  // the process exits at once.
  _signal(pid, kTerm);
  co_await pauseFor(grace);
  const bool alive = co_await isAlive(pid);
  if (alive)
    _signal(pid, kKill);
#endif
}

void ProcessKiller::_signal(qint64 pid, int signal) const {
  if (!maySignal(pid))
    return;
#if defined(Q_OS_WIN)
  Q_UNUSED(signal);
  _terminate(pid);
#else
  // The group whose id is the pid: the process and what it started. Fails
  // when the process leads no group; then it alone.
  if (::kill(-pid_t(pid), signal) == 0)
    return;
  ::kill(pid_t(pid), signal);
#endif
}

void ProcessKiller::_terminate(qint64 pid) const {
  if (!maySignal(pid))
    return;
#if defined(Q_OS_WIN)
  if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
    ::TerminateProcess(process, 1);
    ::CloseHandle(process);
  }
#else
  ::kill(pid_t(pid), kKill);
#endif
}

const ProcessKiller &processKiller() {
  // Lives until the program exits, so a `stopTree` suspended in its grace still has a valid
  // `this`.
  static const ProcessKiller killer;
  return killer;
}

bool tasklistListsPid(const QByteArray &output, qint64 pid) {
  // The quotes make the whole field match: a search for 12 looks for `"12"`, which is not found in
  // `"123"` or `"512"`.
  return output.contains(QByteArrayLiteral("\"") + QByteArray::number(pid) + '"');
}

} // namespace tarnwick
