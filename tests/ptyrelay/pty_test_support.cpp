#include "tests/ptyrelay/pty_test_support.h"

#include "ptyrelay/src/internal/ffi_pty_driver.h"
#include "ptyrelay/src/internal/ptyrelay_bindings.h"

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

bool waitForIdleLibrary() {
  return tarnwick::test::waitUntil([] {
    PtyDebugStats stats{};
    FfiPtyDriver::instance().bindings().debugGetStats(&stats);
    return stats.liveSessions == 0 && stats.outputReaderThreads == 0 &&
           stats.inputWriterThreads == 0 && stats.exitWaiterThreads == 0 &&
           stats.closeThreads == 0 && stats.consoleCloseThreads == 0 && stats.inputChunks == 0;
  });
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
