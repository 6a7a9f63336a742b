// Output and input flow control, and malformed messages through the real
// pump of a live session.
#include "tests/ptyrelay/pty_test_support.h"

#include "ptyrelay/src/pty_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarnwick::ptyrelay::test {
namespace {

using tarnwick::test::awaitTask;
using tarnwick::test::waitUntil;

constexpr uint64_t window = 262144;

// Whether `bytes` are the lines "1" to "count", in order.
bool isCountUpTo(const QByteArray &bytes, int count) {
  const QList<QByteArray> lines = bytes.split('\n');
  if (lines.size() != count + 1 || !lines.last().isEmpty())
    return false;
  for (int i = 0; i < count; ++i)
    if (lines[i].trimmed().toInt() != i + 1)
      return false;
  return true;
}

QString failureOf(QCoro::Task<PtyExit> task) {
  try {
    awaitTask(std::move(task));
  } catch (const std::exception &error) {
    return errorText(error);
  }
  return {};
}

class PtyFlowTest : public ::testing::Test {
protected:
  void TearDown() override { EXPECT_TRUE(waitForIdleLibrary()); }
};

TEST_F(PtyFlowTest, APausedListenerHoldsTheLibraryAtItsWindowAndResumesInOrder) {
  auto session = spawnSession(command("/usr/bin/seq", {"1", "200000"}));
  OutputLog log;
  log.subscription = session->output().listen([&](const QByteArray &chunk) {
    log.bytes += chunk;
    if (++log.chunks == 1)
      log.subscription.pause();
  });
  uint64_t mostQueued = 0;
  // Delivery starts a turn after listen, so a window may already be queued
  // before the listener pauses: both are waited for.
  const bool filled = waitFor(*session, "the first chunk delivered and a window queued behind the pause", [&] {
    mostQueued = std::max(mostQueued, session->state().output().queuedBytes());
    return log.chunks == 1 && mostQueued >= window;
  });
  // A paused stream keeps its session alive: never leave one behind.
  if (!filled)
    log.subscription.cancel();
  ASSERT_TRUE(filled) << "at most " << mostQueued << " bytes were queued, " << log.chunks << " chunks delivered";
  EXPECT_EQ(mostQueued, window);
  EXPECT_EQ(log.chunks, 1);
  log.subscription.resume();
  EXPECT_EQ(awaitDone(*session), PtyExit(PtyExitCode{0}));
  log.bytes.replace("\r\n", "\n");
  EXPECT_TRUE(isCountUpTo(log.bytes, 200000));
  awaitTask(session->close());
}

TEST_F(PtyFlowTest, CancellingDropsTheRestAndDoneStillCompletes) {
  auto session = spawnSession(command("/usr/bin/seq", {"1", "200000"}));
  OutputLog log;
  log.subscription = session->output().listen(
      [&](const QByteArray &) {
        ++log.chunks;
        log.subscription.cancel();
      },
      [&] { ++log.doneCalls; });
  EXPECT_EQ(awaitDone(*session), PtyExit(PtyExitCode{0}));
  EXPECT_EQ(log.chunks, 1);
  EXPECT_EQ(log.doneCalls, 0);
  awaitTask(session->close());
}

TEST_F(PtyFlowTest, AThrowingListenerStillGivesItsCreditBack) {
  auto session = spawnSession(command("/usr/bin/seq", {"1", "100000"}));
  qsizetype delivered = 0;
  auto subscription = session->output().listen([&](const QByteArray &chunk) {
    delivered += chunk.size();
    throw std::runtime_error("listener fault");
  });
  EXPECT_EQ(awaitDone(*session), PtyExit(PtyExitCode{0}));
  EXPECT_GT(delivered, qsizetype(window)); // more than one window was acknowledged
  EXPECT_THROW(session->output().listen([](const QByteArray &) {}), PtyStateError);
  awaitTask(session->close());
}

TEST_F(PtyFlowTest, UnreadOutputKeepsDonePendingUntilListened) {
  auto session = spawnSession(command("/bin/echo", {"late"}));
  ASSERT_TRUE(waitUntil([&] { return session->state().exit().settled(); }));
  EXPECT_FALSE(session->state().done().settled());
  OutputLog log;
  log.listen(*session);
  EXPECT_EQ(awaitDone(*session), PtyExit(PtyExitCode{0}));
  EXPECT_TRUE(log.bytes.contains("late"));
  awaitTask(session->close());
}

TEST_F(PtyFlowTest, AListenedSessionLivesOnWithoutItsOwner) {
  OutputLog log;
  {
    auto session = spawnSession(shell("echo first; echo second"));
    log.listen(*session);
  }
  EXPECT_TRUE(waitUntil([&] { return log.doneCalls == 1; }));
  EXPECT_TRUE(log.bytes.contains("second"));
}

TEST_F(PtyFlowTest, WritesAreLimitedPerCallAndInFlight) {
  auto session = spawnSession(command("/bin/sleep", {"100"})); // never reads
  PtyInput &input = session->input();
  EXPECT_EQ(input.tryWrite(QByteArray()), PtyWriteResult::accepted);
  try {
    input.tryWrite(QByteArray(65537, 'x'));
    ADD_FAILURE() << "accepted 65537 bytes";
  } catch (const PtyArgumentError &error) {
    EXPECT_EQ(errorText(error), "Invalid argument (data.length): tryWrite accepts at most 65536 bytes: 65537");
  }
  // Completions arrive through the event loop, so nothing completes between
  // these calls.
  input.tryWrite(QByteArray(65535, 'a'));
  for (int i = 0; i < 15; ++i)
    ASSERT_EQ(input.tryWrite(QByteArray(65536, 'a')), PtyWriteResult::accepted);
  EXPECT_EQ(session->state().input().inFlightBytes(), 1048576u - 1);
  EXPECT_EQ(input.tryWrite(QByteArray(2, 'b')), PtyWriteResult::backpressured);
  EXPECT_EQ(input.tryWrite(QByteArray(1, 'b')), PtyWriteResult::accepted);
  awaitTask(session->close());
  EXPECT_EQ(input.tryWrite("after close"), PtyWriteResult::closed);
}

TEST_F(PtyFlowTest, CompletedWritesLeaveNothingInFlight) {
  auto session = spawnSession(command("/bin/cat"));
  OutputLog log;
  log.listen(*session);
  ASSERT_EQ(session->input().tryWrite("ping\n"), PtyWriteResult::accepted);
  EXPECT_TRUE(log.waitFor("ping"));
  EXPECT_TRUE(waitUntil([&] { return session->state().input().inFlightBytes() == 0; }));
  // Input closed by the library: later writes answer closed at once.
  ASSERT_TRUE(session->injectMessage(QVariantList{7, 4, 7, qint64(0), QStringLiteral("PTY input closed")}));
  EXPECT_TRUE(waitUntil([&] { return session->state().input().isClosed(); }));
  EXPECT_EQ(session->input().tryWrite("more\n"), PtyWriteResult::closed);
  awaitTask(session->close());
}

TEST_F(PtyFlowTest, SeveralSessionsStreamInOrderAtOnce) {
  std::vector<std::shared_ptr<FfiPtySession>> sessions;
  std::vector<OutputLog> logs(4);
  for (int i = 0; i < 4; ++i) {
    sessions.push_back(spawnSession(command("/usr/bin/seq", {"1", "100000"})));
    logs[i].listen(*sessions[i]);
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(awaitDone(*sessions[i]), PtyExit(PtyExitCode{0}));
    awaitTask(sessions[i]->close());
    EXPECT_EQ(logs[i].doneCalls, 1);
    logs[i].bytes.replace("\r\n", "\n");
    EXPECT_TRUE(isCountUpTo(logs[i].bytes, 100000)) << i;
  }
}

TEST_F(PtyFlowTest, MalformedMessagesFailTheSessionAndCloseIt) {
  using L = QVariantList;
  struct Case {
    std::vector<QVariant> messages;
    QString failure;
  };
  const std::vector<Case> cases = {
      {{L{3, QVariant(L{1, 2})}}, "Bad state: Native event field 1 must be a byte list; got QVariantList ([1, 2])"},
      {{L{8, 2, 0}}, "Bad state: Unknown process exit kind: 2"},
      {{L{7, 2, 11, 0, QStringLiteral("x")}}, "Bad state: Unknown error kind: 11"},
      // A malformed session closed still lets close() finish, also as a
      // second protocol error.
      {{L{10, 0}}, "Bad state: Native event type 10 must contain exactly 1 fields; got 2"},
      {{L{11}, L{10, 0}}, "Bad state: Unknown native event type: 11"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.failure.toStdString());
    auto session = spawnSession(command("/bin/cat"));
    OutputLog log;
    log.listen(*session);
    for (const QVariant &message : c.messages)
      ASSERT_TRUE(session->injectMessage(message));
    EXPECT_EQ(failureOf(session->done()), c.failure);
    EXPECT_EQ(session->input().tryWrite("x"), PtyWriteResult::closed);
    awaitTask(session->close());
    EXPECT_EQ(log.doneCalls, 1);
  }
}

TEST_F(PtyFlowTest, OutputClosedTwiceIsAppliedOnce) {
  auto session = spawnSession(command("/bin/cat"));
  OutputLog log;
  log.listen(*session);
  ASSERT_TRUE(session->injectMessage(QVariantList{4}));
  ASSERT_TRUE(session->injectMessage(QVariantList{4}));
  EXPECT_TRUE(waitUntil([&] { return log.doneCalls == 1; }));
  session->kill();
  EXPECT_EQ(awaitDone(*session), PtyExit(PtySignalExit{9}));
  awaitTask(session->close());
  EXPECT_EQ(log.doneCalls, 1);
}

} // namespace
} // namespace tarnwick::ptyrelay::test
