#include "tests/ptyrelay_host/session_fixture.h"

#include "tests/support/test_support.h"

#include <memory>
#include <optional>

namespace ptyrelay::test {
namespace {

using CloseTest = PtySessionTest;

// Closing right after the start: either the bootstrap thread finishes the
// close ("closed during startup") or the child was already resumed; in both
// cases exactly one spawn outcome and session closed last.
TEST_F(CloseTest, BeginCloseDuringStartup) {
  PtySession *session = start(program("cat"));
  pty_session_begin_close(session);
  auto events = sink.until(PTY_EVENT_SESSION_CLOSED);
  ASSERT_TRUE(events.has_value());
  pty_session_release(session);
  if (const Event *failed = findKind(*events, PTY_EVENT_SPAWN_FAILED)) {
    EXPECT_EQ(failed->integers,
              (std::vector<int64_t>{PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_CLOSED, 995}));
    EXPECT_EQ(failed->text, "PTY session closed during startup");
    EXPECT_EQ(findKind(*events, PTY_EVENT_SPAWNED), nullptr);
  } else {
    EXPECT_NE(findKind(*events, PTY_EVENT_SPAWNED), nullptr);
  }
  EXPECT_NE(findKind(*events, PTY_EVENT_OUTPUT_CLOSED), nullptr);
  EXPECT_NE(findKind(*events, PTY_EVENT_INPUT_CLOSED), nullptr);
}

// A running child is ended by the close; every end event comes once, then
// session closed. A second begin_close changes nothing.
TEST_F(CloseTest, BeginCloseOfARunningChild) {
  PtySession *session = startRunning(program("cat"));
  pty_session_begin_close(session);
  pty_session_begin_close(session);
  auto events = sink.until(PTY_EVENT_SESSION_CLOSED);
  ASSERT_TRUE(events.has_value());
  const Event *exit = findKind(*events, PTY_EVENT_PROCESS_EXIT);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->integers, (std::vector<int64_t>{1, 9}));
  EXPECT_NE(findKind(*events, PTY_EVENT_OUTPUT_CLOSED), nullptr);
  EXPECT_NE(findKind(*events, PTY_EVENT_INPUT_CLOSED), nullptr);
  EXPECT_EQ(findKind(*events, PTY_EVENT_ASYNC_ERROR), nullptr);
  PtyError error;
  EXPECT_EQ(pty_session_try_write(session, 1, "x", 1, &error), PTY_WRITE_CLOSED);
  EXPECT_EQ(pty_session_kill(session, &error), 0);
  pty_session_begin_close(session);
  EXPECT_EQ(kindsOf(releaseAndDrain(session)), std::vector<int32_t>{});
  PtyDebugStats stats;
  pty_debug_get_stats(&stats);
  EXPECT_GE(stats.pseudoConsoleCloses, 1u);
  EXPECT_GE(stats.consoleCloseThreadRuns, 1u);
  EXPECT_EQ(stats.pseudoConsoleReleases, 0u);
}

// The child runs and its output arrives before the bootstrap thread posts
// spawned; a close in that gap still ends with session closed as the last
// event, after spawned.
TEST_F(CloseTest, CloseBeforeALateSpawnedPostKeepsSessionClosedLast) {
  tarnwick::test::EnvGuard delay("PTY_TEST_DELAY_SPAWNED_POST", "1");
  PtySession *session = start(shell("printf ready; exec cat"));
  ASSERT_TRUE(waitForOutput(session, "ready"));
  EXPECT_EQ(findKind(seen, PTY_EVENT_SPAWNED), nullptr);
  const auto events = closeAndRelease(session);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, PTY_EVENT_SESSION_CLOSED);
  EXPECT_NE(findKind(events, PTY_EVENT_SPAWNED), nullptr);
}

// A close thread that cannot be made is replaced by the same work on the
// caller's thread: with the workers already done, session closed is posted
// before begin_close returns, also while the bootstrap thread has yet to post
// spawned.
TEST_F(CloseTest, ForcedCloseThreadFailureClosesSynchronously) {
  for (const bool spawnedHeld : {false, true}) {
    SCOPED_TRACE(spawnedHeld ? "spawned held back" : "spawned posted");
    EventSink caseSink;
    std::optional<tarnwick::test::EnvGuard> hold;
    if (spawnedHeld)
      hold.emplace("PTY_TEST_DELAY_SPAWNED_POST", "1");
    tarnwick::test::EnvGuard force("PTY_TEST_FORCE_CLOSE_THREAD_FAILURE", "1");
    PtySession *session = startOn(caseSink, shell("exit 0"));
    ASSERT_NE(session, nullptr);
    std::vector<Event> events;
    while (!findKind(events, PTY_EVENT_PROCESS_EXIT) ||
           (!spawnedHeld && !findKind(events, PTY_EVENT_SPAWNED))) {
      auto event = caseSink.next();
      ASSERT_TRUE(event.has_value());
      events.push_back(std::move(*event));
    }
    ASSERT_TRUE(tarnwick::test::waitUntil([] {
      PtyDebugStats stats;
      pty_debug_get_stats(&stats);
      return stats.outputReaderThreads == 0 && stats.inputWriterThreads == 0 &&
             stats.exitWaiterThreads == 0 && stats.consoleCloseThreads == 0;
    }));
    pty_session_begin_close(session);
    for (auto &event : caseSink.drain())
      events.push_back(std::move(event));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, PTY_EVENT_SESSION_CLOSED);
    EXPECT_NE(findKind(events, PTY_EVENT_SPAWNED), nullptr);
    PtyDebugStats stats;
    pty_debug_get_stats(&stats);
    EXPECT_EQ(stats.closeThreads, 0u);
    pty_session_release(session);
    EXPECT_EQ(caseSink.problems(), std::vector<std::string>{});
  }
}

TEST_F(CloseTest, ForcedFailureSetToZeroHasNoEffect) {
  tarnwick::test::EnvGuard force("PTY_TEST_FORCE_CLOSE_THREAD_FAILURE", "0");
  PtySession *session = startRunning(program("cat"));
  const auto events = closeAndRelease(session);
  EXPECT_NE(findKind(events, PTY_EVENT_PROCESS_EXIT), nullptr);
}

// Abandon gives the application's reference up at once: nothing more is
// posted, and the session is freed when its threads end.
class AbandonTest : public PtySessionTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(AbandonTest, AbandonOfAnUnreleasedSession) {
  tarnwick::test::EnvGuard guard("PTY_TEST_FORCE_CLOSE_THREAD_FAILURE", GetParam());
  PtySession *session = startRunning(program("cat"));
  sink.drain();
  const uint64_t before = sink.postCount();
  pty_session_abandon(session);
  ASSERT_TRUE(tarnwick::test::waitUntil(statsIdle));
  EXPECT_EQ(sink.postCount(), before);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCloseThread, AbandonTest, ::testing::Values("", "1"));

// Several sessions at once, each in a different stage when it is closed or
// abandoned: every one ends and nothing is left behind.
TEST_F(CloseTest, ManySessionsCloseIndependently) {
  constexpr int count = 8;
  std::vector<std::unique_ptr<EventSink>> sinks;
  std::vector<PtySession *> sessions;
  for (int i = 0; i < count; ++i) {
    sinks.push_back(std::make_unique<EventSink>());
    sessions.push_back(startOn(*sinks.back(), program("cat")));
    ASSERT_NE(sessions.back(), nullptr);
  }
  PtyError error;
  for (int i = 0; i < count; ++i) {
    if (i % 4 == 0)
      continue; // closed while still starting
    ASSERT_TRUE(sinks[i]->until(PTY_EVENT_SPAWNED).has_value());
    EXPECT_EQ(pty_session_try_write(sessions[i], i, "line\n", 5, &error), PTY_WRITE_ACCEPTED);
  }
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0)
      pty_session_begin_close(sessions[i]);
    else
      pty_session_abandon(sessions[i]);
  }
  for (int i = 0; i < count; i += 2) {
    ASSERT_TRUE(sinks[i]->until(PTY_EVENT_SESSION_CLOSED).has_value());
    pty_session_release(sessions[i]);
  }
  ASSERT_TRUE(tarnwick::test::waitUntil(statsIdle));
  for (auto &each : sinks)
    EXPECT_EQ(each->problems(), std::vector<std::string>{});
}

// A refused post means the application is gone: the library closes the
// session and gives the application's reference back itself.
TEST_F(CloseTest, RefusedPostClosesAndFreesTheSession) {
  PtySession *session = startRunning(program("cat"));
  sink.refuse();
  PtyError error;
  ASSERT_EQ(pty_session_try_write(session, 9, "echo me\n", 8, &error), PTY_WRITE_ACCEPTED);
  ASSERT_TRUE(tarnwick::test::waitUntil(statsIdle));
}

// With the release function forced off the console is closed on its thread
// after the exit (this backend has none in any case).
TEST_F(CloseTest, ConsoleIsClosedAfterTheExit) {
  tarnwick::test::EnvGuard force("PTY_TEST_FORCE_PSEUDO_CONSOLE_CLOSE_WORKER", "1");
  PtyDebugStats before;
  pty_debug_get_stats(&before);
  PtySession *session = startRunning(shell("exit 0"));
  ASSERT_NE(waitForKind(session, PTY_EVENT_PROCESS_EXIT), nullptr);
  ASSERT_TRUE(tarnwick::test::waitUntil([&] {
    PtyDebugStats stats;
    pty_debug_get_stats(&stats);
    return stats.consoleCloseThreadRuns == before.consoleCloseThreadRuns + 1;
  }));
  PtyError error;
  EXPECT_EQ(pty_session_resize(session, PtySize{30, 100, 0, 0}, &error), 0);
  EXPECT_EQ(error.code, 995u);
  closeAndRelease(session);
  PtyDebugStats after;
  pty_debug_get_stats(&after);
  EXPECT_EQ(after.pseudoConsoleCloses, before.pseudoConsoleCloses + 1);
}

} // namespace
} // namespace ptyrelay::test
