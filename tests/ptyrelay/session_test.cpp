// Sessions of real children through the real session library.
#include "tests/ptyrelay/pty_test_support.h"

#include "ptyrelay/src/internal/native_port_registry.h"
#include "ptyrelay/src/pty_exception.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace tarnwick::ptyrelay::test {
namespace {

using tarnwick::test::awaitTask;
using tarnwick::test::waitUntil;

bool processGone(int64_t pid) { return ::kill(pid_t(pid), 0) != 0; }

QString thrown(const std::shared_ptr<FfiPtySession> &session,
               const std::function<void(PtySession &)> &operation) {
  try {
    operation(*session);
  } catch (const std::exception &error) {
    return errorText(error);
  }
  return {};
}

class PtySessionTest : public ::testing::Test {
protected:
  void TearDown() override { EXPECT_TRUE(waitForIdleLibrary()); }
};

TEST_F(PtySessionTest, ChildrenRunToTheirExit) {
  struct Case {
    PtySpawnOptions options;
    QByteArray output;
    PtyExit exit;
  };
  const std::vector<Case> cases = {
      {command("/bin/echo", {"hello", "pty"}), "hello pty", PtyExitCode{0}},
      {shell("echo out; exit 3"), "out", PtyExitCode{3}},
      {shell("printf '%s|%s' \"$LC_ALL\" \"$(pwd)\""), "C|" + tarnwick::test::testRoot().toUtf8(),
       PtyExitCode{0}},
  };
  for (const Case &c : cases) {
    auto session = spawnSession(c.options);
    EXPECT_GT(session->pid(), 0);
    OutputLog log;
    log.listen(*session);
    EXPECT_EQ(awaitTask(session->done()), c.exit);
    EXPECT_TRUE(log.bytes.contains(c.output)) << log.bytes.toStdString();
    EXPECT_EQ(log.doneCalls, 1);
    awaitTask(session->close());
  }
}

TEST_F(PtySessionTest, AnEmptyEnvironmentGivesTheChildNoVariables) {
  PtySpawnOptions options = command("/usr/bin/env");
  options.environment = PtyReplacedEnvironment();
  auto session = spawnSession(options);
  OutputLog log;
  log.listen(*session);
  EXPECT_EQ(awaitTask(session->done()), PtyExit(PtyExitCode{0}));
  EXPECT_EQ(log.bytes, QByteArray());
  awaitTask(session->close());
}

TEST_F(PtySessionTest, SpawnFailuresCarryTheLibraryRecord) {
  PtySpawnOptions missing = command("/nonexistent/program");
  PtySpawnOptions badFolder = command("/bin/true");
  badFolder.workingDirectory = tarnwick::test::testRoot() + "/missing";
  PtySpawnOptions refused = command("/bin/true");
  refused.inputQueueCapacity = 0;
  struct Case {
    PtySpawnOptions options;
    QString text;
    PtyErrorKind kind;
  };
  const std::vector<Case> cases = {
      {missing, "PtySpawnException: PTY process failed to spawn", PtyErrorKind::notFound},
      {badFolder, "PtySpawnException: PTY process failed to spawn", PtyErrorKind::workingDirectoryFailed},
      {refused, "PtySpawnException: Starting PTY session failed", PtyErrorKind::invalidArgument},
  };
  for (const Case &c : cases) {
    try {
      spawnSession(c.options);
      ADD_FAILURE() << "spawned " << c.options.executable.toStdString();
    } catch (const PtySpawnException &error) {
      EXPECT_EQ(errorText(error), c.text);
      ASSERT_TRUE(error.nativeError().has_value());
      EXPECT_EQ(error.nativeError()->kind, c.kind);
      EXPECT_FALSE(error.nativeError()->message.isEmpty());
    }
  }
}

TEST_F(PtySessionTest, ResizeKillAndPid) {
  auto session = spawnSession(shell("read x; stty size; read y"));
  OutputLog log;
  log.listen(*session);
  EXPECT_EQ(thrown(session, [](PtySession &s) { s.resize(PtySize{0, 24}); }),
            "Invalid argument (columns): must be between 1 and 32767: 0");
  session->resize(PtySize{100, 40});
  ASSERT_EQ(session->input().tryWrite("\n"), PtyWriteResult::accepted);
  ASSERT_TRUE(log.waitFor("40 100"));
  const int64_t pid = session->pid();
  session->kill();
  EXPECT_EQ(awaitTask(session->done()), PtyExit(PtySignalExit{9}));
  EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
  awaitTask(session->close());
  for (const auto &operation : std::vector<std::function<void(PtySession &)>>{
           [](PtySession &s) { s.pid(); }, [](PtySession &s) { s.kill(); },
           [](PtySession &s) { s.resize(PtySize{80, 24}); },
           [](PtySession &s) { s.sendSignal(PosixSignal::int_); }})
    EXPECT_EQ(thrown(session, operation), "PtyClosedException: PTY session is closed");
}

TEST_F(PtySessionTest, InterruptReachesTheForegroundProcess) {
  auto session = spawnSession(shell("trap 'echo interrupted; exit 7' INT; echo ready; while :; do sleep 1; done"));
  OutputLog log;
  log.listen(*session);
  ASSERT_TRUE(log.waitFor("ready"));
  session->sendSignal(PosixSignal::int_);
  EXPECT_EQ(awaitTask(session->done()), PtyExit(PtyExitCode{7}));
  EXPECT_TRUE(log.bytes.contains("interrupted"));
  awaitTask(session->close());
}

TEST_F(PtySessionTest, CloseTwiceReleasesOnceAndEndsTheChild) {
  auto session = spawnSession(command("/bin/cat"));
  const int64_t pid = session->pid();
  auto first = session->close();
  auto second = session->close();
  awaitTask(std::move(second));
  awaitTask(std::move(first));
  awaitTask(session->close());
  EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
  EXPECT_EQ(session->input().tryWrite("late"), PtyWriteResult::closed);
}

TEST_F(PtySessionTest, DroppingAnUnclosedSessionEndsItsChild) {
  auto session = spawnSession(command("/usr/bin/yes"));
  const int64_t pid = session->pid();
  // Unread output holds the library's whole window.
  ASSERT_TRUE(waitUntil([&] { return session->state().output().queuedBytes() == 262144; }));
  const int64_t port = session->port();
  session.reset();
  EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
  EXPECT_TRUE(waitForIdleLibrary());
  EXPECT_FALSE(NativePortRegistry::instance().isOpen(port));
}

} // namespace
} // namespace tarnwick::ptyrelay::test
