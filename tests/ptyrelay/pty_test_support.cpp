#include "tests/ptyrelay/pty_test_support.h"

#include "ptyrelay/src/internal/ffi_pty_driver.h"
#include "ptyrelay/src/internal/ptyrelay_bindings.h"

#include <gtest/gtest.h>

namespace tarnwick::ptyrelay::test {

PtySpawnOptions command(const QString &executable, const QStringList &arguments) {
  PtySpawnOptions options;
  options.executable = executable;
  options.arguments = arguments;
  options.workingDirectory = tarnwick::test::testRoot();
  options.environment = PtyReplacedEnvironment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                               {QStringLiteral("LC_ALL"), QStringLiteral("C")}};
  return options;
}

PtySpawnOptions shell(const QString &script) {
  return command(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
}

std::shared_ptr<FfiPtySession> spawnSession(PtySpawnOptions options) {
  auto session = tarnwick::test::awaitTask(Pty::spawn(std::move(options)));
  return std::dynamic_pointer_cast<FfiPtySession>(session);
}

namespace {

PtyDebugStats libraryStats() {
  PtyDebugStats stats{};
  FfiPtyDriver::instance().bindings().debugGetStats(&stats);
  return stats;
}

std::string describeLibrary() {
  const PtyDebugStats stats = libraryStats();
  return "library: " + std::to_string(stats.liveSessions) + " live sessions, " +
         std::to_string(stats.outputReaderThreads) + " readers, " + std::to_string(stats.inputWriterThreads) +
         " writers, " + std::to_string(stats.exitWaiterThreads) + " exit waiters, " +
         std::to_string(stats.closeThreads) + " close threads, " + std::to_string(stats.consoleCloseThreads) +
         " console closers, " + std::to_string(stats.inputChunks) + " input chunks";
}

const char *reached(bool settled) { return settled ? "yes" : "no"; }

} // namespace

bool waitForIdleLibrary() {
  const bool idle = tarnwick::test::waitUntil([] {
    const PtyDebugStats stats = libraryStats();
    return stats.liveSessions == 0 && stats.outputReaderThreads == 0 &&
           stats.inputWriterThreads == 0 && stats.exitWaiterThreads == 0 &&
           stats.closeThreads == 0 && stats.consoleCloseThreads == 0 && stats.inputChunks == 0;
  });
  if (!idle)
    ADD_FAILURE() << "the library never became idle; " << describeLibrary();
  return idle;
}

std::string describe(FfiPtySession &session) {
  FfiPtySessionState &state = session.state();
  return std::string("spawned ") + reached(state.spawned().settled()) + ", exited " +
         reached(state.exit().settled()) + ", done " + reached(state.done().settled()) + ", closed " +
         reached(state.closed().settled()) + "; output: " + std::to_string(state.output().queuedBytes()) +
         " bytes queued" + (state.output().isPaused() ? ", paused" : "") + "; input: " +
         std::to_string(state.input().inFlightBytes()) + " bytes in flight; " + describeLibrary();
}

std::optional<PtyExit> awaitDone(FfiPtySession &session) {
  try {
    return tarnwick::test::awaitTask(session.done());
  } catch (const tarnwick::test::TaskTimedOut &) {
    ADD_FAILURE() << "the session never finished; " << describe(session);
  }
  return std::nullopt;
}

bool waitFor(FfiPtySession &session, const std::string &what, const std::function<bool()> &condition) {
  const bool met = tarnwick::test::waitUntil(condition);
  if (!met)
    ADD_FAILURE() << "never saw " << what << "; " << describe(session);
  return met;
}

void OutputLog::listen(PtySession &session) {
  subscription = session.output().listen(
      [this](const QByteArray &chunk) {
        bytes += chunk;
        ++chunks;
      },
      [this] { ++doneCalls; });
}

bool OutputLog::waitFor(const QByteArray &text) {
  return tarnwick::test::waitUntil([&] { return bytes.contains(text); });
}

} // namespace tarnwick::ptyrelay::test
