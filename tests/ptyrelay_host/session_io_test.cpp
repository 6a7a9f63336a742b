#include "tests/ptyrelay_host/session_fixture.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace ptyrelay::test {
namespace {

using IoTest = PtySessionTest;

// With a window of 4 the reader posts at most 4 bytes until they are
// acknowledged; the child's exit does not push more through.
TEST_F(IoTest, OutputStaysWithinTheCreditWindow) {
  Spawn spawn = shell("printf 0123456789");
  spawn.outputCreditWindow = 4;
  PtySession *session = start(spawn);
  std::string text;
  bool exited = false;
  while (text.size() < 4 || !exited) {
    auto event = sink.next();
    ASSERT_TRUE(event.has_value());
    ASSERT_NE(event->kind, PTY_EVENT_OUTPUT_CLOSED);
    if (event->kind == PTY_EVENT_OUTPUT)
      text += event->bytes;
    exited |= event->kind == PTY_EVENT_PROCESS_EXIT;
    ASSERT_LE(text.size(), 4u);
  }
  // The reader now waits for credit: nothing more is on its way.
  for (const auto &event : sink.drain())
    ASSERT_NE(event.kind, PTY_EVENT_OUTPUT);
  EXPECT_EQ(text, "0123");

  // Each acknowledgement lets exactly that much more through; one larger
  // than what was posted fills the credit only up to the window.
  pty_session_ack_output(session, 2);
  uint64_t unacknowledged = 2;
  while (text.size() < 10) {
    auto event = sink.next();
    ASSERT_TRUE(event.has_value());
    if (event->kind != PTY_EVENT_OUTPUT)
      continue;
    text += event->bytes;
    unacknowledged += event->bytes.size();
    ASSERT_LE(unacknowledged, 4u);
    if (unacknowledged == 4) {
      pty_session_ack_output(session, 1000);
      unacknowledged = 0;
    }
  }
  EXPECT_EQ(text, "0123456789");
  ASSERT_TRUE(sink.until(PTY_EVENT_OUTPUT_CLOSED).has_value());
  closeAndRelease(session);
}

// Output already waiting when credit comes back leaves in one event, although
// the child wrote it in many small pieces and one terminal read holds at most
// a few KiB.
TEST_F(IoTest, WaitingOutputIsGatheredIntoOneEvent) {
  constexpr size_t window = 12288;
  constexpr size_t waiting = 8000;
  std::string expected;
  for (size_t i = 0; expected.size() < window + waiting; ++i) {
    char record[16];
    std::snprintf(record, sizeof record, "%07zu,", i);
    expected += record;
  }
  ASSERT_EQ(expected.size(), window + waiting);
  Spawn spawn = shell("i=0; while [ $i -lt " + std::to_string(expected.size() / 8) +
                      " ]; do printf '%07d,' $i; i=$((i+1)); done");
  spawn.outputCreditWindow = window;
  PtySession *session = start(spawn);
  std::string text;
  bool exited = false;
  while (text.size() < window || !exited) {
    auto event = sink.next();
    ASSERT_TRUE(event.has_value());
    if (event->kind == PTY_EVENT_OUTPUT)
      text += event->bytes;
    exited |= event->kind == PTY_EVENT_PROCESS_EXIT;
    ASSERT_LE(text.size(), window);
  }
  for (const auto &event : sink.drain())
    ASSERT_NE(event.kind, PTY_EVENT_OUTPUT);

  pty_session_ack_output(session, window);
  auto events = sink.until(PTY_EVENT_OUTPUT);
  ASSERT_TRUE(events.has_value());
  ASSERT_EQ(events->back().bytes.size(), waiting);
  text += events->back().bytes;
  EXPECT_EQ(text, expected);
  ASSERT_TRUE(sink.until(PTY_EVENT_OUTPUT_CLOSED).has_value());
  closeAndRelease(session);
}

// After discard no output event follows; output closed still comes.
TEST_F(IoTest, DiscardDropsOutputUntilItsEnd) {
  PtySession *session = startRunning(program("cat"));
  pty_session_discard_output(session);
  PtyError error;
  ASSERT_EQ(pty_session_try_write(session, 5, "dropped\n", 8, &error), PTY_WRITE_ACCEPTED);
  auto events = sink.until(PTY_EVENT_WRITE_COMPLETE);
  ASSERT_TRUE(events.has_value());
  pty_session_ack_output(session, 100);
  auto rest = closeAndRelease(session);
  rest.insert(rest.begin(), events->begin(), events->end());
  EXPECT_EQ(findKind(rest, PTY_EVENT_OUTPUT), nullptr);
  EXPECT_NE(findKind(rest, PTY_EVENT_OUTPUT_CLOSED), nullptr);
}

// `cat` as an echo partner: accepted input is written, completed by token,
// and comes back through the terminal.
TEST_F(IoTest, AcceptedInputIsWrittenAndCompleted) {
  PtySession *session = startRunning(program("cat"));
  PtyError error;
  const std::string line = "ping\n";
  ASSERT_EQ(pty_session_try_write(session, 41, line.data(), line.size(), &error), PTY_WRITE_ACCEPTED);
  ASSERT_EQ(pty_session_try_write(session, 42, line.data(), line.size(), &error), PTY_WRITE_ACCEPTED);
  ASSERT_TRUE(waitForOutput(session, "ping\r\nping\r\nping\r\nping\r\n"));
  std::vector<int64_t> tokens;
  for (const auto &event : seen)
    if (event.kind == PTY_EVENT_WRITE_COMPLETE)
      tokens.push_back(event.integers.at(0));
  while (tokens.size() < 2) {
    auto event = sink.next();
    ASSERT_TRUE(event.has_value());
    if (event->kind == PTY_EVENT_WRITE_COMPLETE)
      tokens.push_back(event->integers.at(0));
  }
  EXPECT_EQ(tokens, (std::vector<int64_t>{41, 42}));

  EXPECT_EQ(pty_session_try_write(session, 1, nullptr, 1, &error), PTY_WRITE_ERROR);
  EXPECT_STREQ(error.message, "invalid PTY input write");
  EXPECT_EQ(pty_session_try_write(session, 1, "x", 0, &error), PTY_WRITE_ERROR);

  auto closing = closeAndRelease(session);
  const Event *inputClosed = findKind(closing, PTY_EVENT_INPUT_CLOSED);
  ASSERT_NE(inputClosed, nullptr);
  EXPECT_EQ(inputClosed->text, "PTY input closed");
}

// A stopped reader holds the writer on its chunk: the queue answers
// backpressured past its capacity, and writable once half of it is free.
TEST_F(IoTest, InputIsBackpressuredPastTheQueueCapacity) {
  Spawn spawn = shell("stty raw -echo; echo ready; exec cat >/dev/null");
  spawn.inputQueueCapacity = 1 << 20;
  int64_t pid = 0;
  PtySession *session = startRunning(spawn, &pid);
  ASSERT_TRUE(waitForOutput(session, "ready"));
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);

  const std::string tooLong((1 << 20) + 1, 'a');
  const std::string full(1 << 20, 'b');
  PtyError error;
  EXPECT_EQ(pty_session_try_write(session, 1, tooLong.data(), tooLong.size(), &error),
            PTY_WRITE_BACKPRESSURED);
  ASSERT_EQ(pty_session_try_write(session, 2, full.data(), full.size(), &error), PTY_WRITE_ACCEPTED);
  EXPECT_EQ(pty_session_try_write(session, 3, "c", 1, &error), PTY_WRITE_BACKPRESSURED);
  // The writer takes the chunk off the queue and holds it on the stopped
  // reader. The counters are read one by one, so a read while it takes the
  // chunk can count it twice: the check waits until it has.
  PtyDebugStats stats;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pty_debug_get_stats(&stats);
  } while (stats.queuedInputBytes != 0 && std::chrono::steady_clock::now() < bound);
  EXPECT_EQ(stats.queuedInputBytes, 0u);
  EXPECT_EQ(stats.inFlightInputBytes, full.size());

  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
  auto events = sink.until(PTY_EVENT_WRITABLE);
  ASSERT_TRUE(events.has_value());
  EXPECT_EQ(kindsOf(*events), (std::vector<int32_t>{PTY_EVENT_WRITE_COMPLETE, PTY_EVENT_WRITABLE}));
  EXPECT_EQ(events->front().integers.at(0), 2);
  EXPECT_EQ(pty_session_try_write(session, 4, "d", 1, &error), PTY_WRITE_ACCEPTED);
  ASSERT_TRUE(sink.until(PTY_EVENT_WRITE_COMPLETE).has_value());
  auto closing = closeAndRelease(session);
  EXPECT_EQ(findKind(closing, PTY_EVENT_WRITABLE), nullptr);
}

// A resize reaches the child's terminal; invalid sizes are refused even on a
// closed session.
TEST_F(IoTest, ResizeReachesTheTerminal) {
  Spawn spawn = shell("stty size; read line; stty size");
  spawn.size = PtySize{24, 80, 0, 0};
  PtySession *session = startRunning(spawn);
  ASSERT_TRUE(waitForOutput(session, "24 80"));
  PtyError error;
  ASSERT_EQ(pty_session_resize(session, PtySize{30, 100, 0, 0}, &error), 1) << error.message;
  EXPECT_EQ(pty_session_resize(session, PtySize{0, 100, 0, 0}, &error), 0);
  EXPECT_STREQ(error.message, "invalid Windows PTY size");
  EXPECT_EQ(pty_session_resize(session, PtySize{10, 10, 70000, 0}, &error), 0);
  ASSERT_EQ(pty_session_try_write(session, 1, "\n", 1, &error), PTY_WRITE_ACCEPTED);
  ASSERT_TRUE(waitForOutput(session, "30 100"));
  ASSERT_NE(waitForKind(session, PTY_EVENT_PROCESS_EXIT), nullptr);
  closeAndRelease(session);
}

TEST_F(IoTest, ResizeOfAClosingSessionIsRefused) {
  PtySession *session = startRunning(program("cat"));
  pty_session_begin_close(session);
  PtyError error;
  EXPECT_EQ(pty_session_resize(session, PtySize{30, 100, 0, 0}, &error), 0);
  EXPECT_EQ(error.kind, PTY_ERROR_CLOSED);
  EXPECT_EQ(error.code, 995u);
  EXPECT_STREQ(error.message, "PTY session is closed");
  ASSERT_TRUE(sink.until(PTY_EVENT_SESSION_CLOSED).has_value());
  EXPECT_EQ(pty_session_resize(session, PtySize{0, 1, 0, 0}, &error), 0);
  EXPECT_STREQ(error.message, "invalid Windows PTY size");
  pty_session_release(session);
}

// Kill ends the child (signal 9); after the exit it changes nothing, during
// a close it is refused.
TEST_F(IoTest, KillEndsTheChild) {
  PtySession *session = startRunning(program("cat"));
  PtyError error;
  ASSERT_EQ(pty_session_kill(session, &error), 1) << error.message;
  auto events = sink.until(PTY_EVENT_PROCESS_EXIT);
  ASSERT_TRUE(events.has_value());
  EXPECT_EQ(events->back().integers, (std::vector<int64_t>{1, 9}));
  EXPECT_EQ(findKind(*events, PTY_EVENT_ASYNC_ERROR), nullptr);
  EXPECT_EQ(pty_session_kill(session, &error), 1);
  pty_session_begin_close(session);
  EXPECT_EQ(pty_session_kill(session, &error), 0);
  EXPECT_EQ(error.code, 995u);
  auto rest = sink.until(PTY_EVENT_SESSION_CLOSED);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(findKind(*rest, PTY_EVENT_PROCESS_EXIT), nullptr);
  EXPECT_EQ(findKind(*rest, PTY_EVENT_ASYNC_ERROR), nullptr);
  pty_session_release(session);
}

// send_signal reaches the terminal's foreground process group.
TEST_F(IoTest, SendSignalReachesTheForegroundGroup) {
  PtySession *session = startRunning(shell("trap 'echo got-term; exit 7' TERM; echo ready; "
                                           "while :; do sleep 1 & wait $!; done"));
  ASSERT_TRUE(waitForOutput(session, "ready"));
  PtyError error;
  EXPECT_EQ(pty_session_send_signal(session, 0, 0, &error), 0);
  EXPECT_EQ(error.kind, PTY_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(pty_session_send_signal(session, SIGTERM, 0, &error), 1) << error.message;
  ASSERT_TRUE(waitForOutput(session, "got-term"));
  const Event *exit = waitForKind(session, PTY_EVENT_PROCESS_EXIT);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->integers, (std::vector<int64_t>{0, 7}));
  EXPECT_EQ(pty_session_send_signal(session, SIGINT, 0, &error), 1);
  pty_session_begin_close(session);
  EXPECT_EQ(pty_session_send_signal(session, SIGINT, 0, &error), 0);
  EXPECT_EQ(error.code, 995u);
  ASSERT_TRUE(sink.until(PTY_EVENT_SESSION_CLOSED).has_value());
  pty_session_release(session);
}

} // namespace
} // namespace ptyrelay::test
