// The receive ports' thread-safe core with the real session library posting
// from its own threads. Plain C++ (no Qt on any thread here), so it runs in
// the library's ThreadSanitizer build.
#include "ptyrelay/src/internal/native_port_queues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::ptyrelay {
namespace {

struct Message {
  int64_t kind = 0;
  std::vector<int64_t> integers; // after the kind
  std::string bytes;
};

Message build(const PtyEventValue *values, size_t count) {
  Message message;
  for (size_t i = 0; i < count; ++i) {
    if (values[i].type == PTY_VALUE_INT32 || values[i].type == PTY_VALUE_INT64) {
      if (i == 0)
        message.kind = values[i].integer;
      else
        message.integers.push_back(values[i].integer);
    } else if (values[i].type == PTY_VALUE_BYTES) {
      message.bytes.assign(static_cast<const char *>(values[i].data), values[i].length);
    }
  }
  return message;
}

// Wakes are counted and signalled; the test thread is the receiver.
struct Waker {
  std::mutex lock;
  std::condition_variable woken;
  std::map<int64_t, int> wakes;
  uint64_t count = 0;

  static void wake(void *context, int64_t port) {
    auto *self = static_cast<Waker *>(context);
    std::lock_guard guard(self->lock);
    ++self->wakes[port];
    ++self->count;
    self->woken.notify_all();
  }
  uint64_t seen() {
    std::lock_guard guard(lock);
    return count;
  }
  // Until a wake after `seen()` answered `before` (bounded).
  void waitPast(uint64_t before) {
    std::unique_lock guard(lock);
    woken.wait_for(guard, std::chrono::seconds(30), [&] { return count != before; });
  }
};

using Queues = NativePortQueues<Message, &build>;

Waker &waker() {
  static Waker instance;
  return instance;
}

Queues &libraryQueues() {
  static Queues *queues = [] {
    auto *made = new Queues(&Waker::wake, &waker());
    EXPECT_EQ(pty_init_event_posting(made->posting()), 0);
    return made;
  }();
  return *queues;
}

PtyEventValue int32Value(int64_t value) { return {PTY_VALUE_INT32, 0, value, nullptr, 0}; }
PtyEventValue int64Value(int64_t value) { return {PTY_VALUE_INT64, 0, value, nullptr, 0}; }

bool statsIdle() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    PtyDebugStats stats{};
    pty_debug_get_stats(&stats);
    if (stats.liveSessions == 0 && stats.outputReaderThreads == 0 && stats.inputWriterThreads == 0 &&
        stats.exitWaiterThreads == 0 && stats.closeThreads == 0 && stats.consoleCloseThreads == 0)
      return true;
    // Threads that end post nothing, so this one polls.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(NativePortQueuesTest, PostsFromManyThreadsKeepEachThreadsOrder) {
  Waker local;
  Queues queues(&Waker::wake, &local);
  const int64_t port = queues.open();
  EXPECT_NE(queues.open(), port); // never reused
  constexpr int threads = 4, perThread = 2000;
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        const PtyEventValue values[] = {int32Value(5), int64Value(t * perThread + i)};
        EXPECT_EQ(queues.posting()->post(queues.posting()->context, port, values, 2), 1);
      }
    });
  std::vector<int> next(threads, 0);
  int received = 0;
  while (received < threads * perThread) {
    const uint64_t before = local.seen();
    const auto batch = queues.take(port);
    for (const Message &message : batch) {
      const int t = int(message.integers.at(0) / perThread);
      EXPECT_EQ(message.integers.at(0) % perThread, next[t]++);
      ++received;
    }
    if (batch.empty())
      local.waitPast(before);
  }
  for (auto &poster : posters)
    poster.join();
  EXPECT_GE(local.wakes[port], 1);

  const PtyEventValue one[] = {int32Value(6)};
  queues.close(port);
  EXPECT_EQ(queues.post(port, one, 1), 0);
  EXPECT_EQ(queues.post(port + 100, one, 1), 0);
}

TEST(NativePortQueuesTest, AReleasedPortDropsPostsUntilSessionClosed) {
  Waker local;
  Queues queues(&Waker::wake, &local);
  const PtyEventValue output[] = {int32Value(6)};
  const PtyEventValue closed[] = {int32Value(10)};

  const int64_t early = queues.open();
  queues.release(early);
  EXPECT_EQ(queues.post(early, output, 1), 1);
  EXPECT_TRUE(queues.take(early).empty());
  EXPECT_FALSE(queues.push(early, Message{})); // nothing crafted into a retired port
  EXPECT_EQ(queues.post(early, closed, 1), 1);
  EXPECT_EQ(queues.post(early, output, 1), 0);
  EXPECT_FALSE(queues.isOpen(early));

  const int64_t late = queues.open();
  EXPECT_EQ(queues.post(late, closed, 1), 1);
  queues.release(late);
  EXPECT_FALSE(queues.isOpen(late));
}

// One library session per port, several at once: each port sees its
// session's events in order, spawned once, session closed last.
TEST(NativePortQueuesTest, LibrarySessionsPostInOrderWithSessionClosedLast) {
  Queues &queues = libraryQueues();
  constexpr int sessions = 4;
  const char *argv[] = {"1", "30000", nullptr};
  const char *env[] = {"PATH=/usr/bin:/bin", nullptr};
  struct Run {
    int64_t port = 0;
    PtySession *handle = nullptr;
    std::string output;
    std::vector<int64_t> kinds;
    bool closeRequested = false;
  };
  std::vector<Run> runs(sessions);
  for (Run &run : runs) {
    run.port = queues.open();
    PtySpawnOptions options{};
    options.executable = "/usr/bin/seq";
    options.argv = argv;
    options.argc = 2;
    options.env = env;
    options.envc = 1;
    options.size = PtySize{24, 80, 0, 0};
    options.inputQueueCapacity = 1048576;
    options.outputCreditWindow = 65536;
    options.port = run.port;
    PtyError error{};
    ASSERT_EQ(pty_session_start(&options, &run.handle, &error), 1) << error.message;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto finished = [&] {
    for (const Run &run : runs)
      if (run.kinds.empty() || run.kinds.back() != PTY_EVENT_SESSION_CLOSED)
        return false;
    return true;
  };
  while (!finished() && std::chrono::steady_clock::now() < deadline) {
    const uint64_t before = waker().seen();
    bool any = false;
    for (Run &run : runs) {
      for (const Message &message : queues.take(run.port)) {
        any = true;
        run.kinds.push_back(message.kind);
        if (message.kind == PTY_EVENT_OUTPUT) {
          run.output += message.bytes;
          pty_session_ack_output(run.handle, message.bytes.size());
        }
        // Closing stops the reader, so only after the output's end and the exit.
        const auto seen = [&](int64_t kind) {
          return std::find(run.kinds.begin(), run.kinds.end(), kind) != run.kinds.end();
        };
        if (seen(PTY_EVENT_PROCESS_EXIT) && seen(PTY_EVENT_OUTPUT_CLOSED) && !run.closeRequested) {
          run.closeRequested = true;
          pty_session_begin_close(run.handle);
        }
      }
    }
    if (!any)
      waker().waitPast(before);
  }
  ASSERT_TRUE(finished());
  std::string expected;
  for (int i = 1; i <= 30000; ++i)
    expected += std::to_string(i) + "\r\n";
  for (Run &run : runs) {
    EXPECT_TRUE(run.output == expected) << run.output.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(std::count(run.kinds.begin(), run.kinds.end(), PTY_EVENT_SPAWNED), 1);
    EXPECT_EQ(std::count(run.kinds.begin(), run.kinds.end(), PTY_EVENT_SESSION_CLOSED), 1);
    pty_session_release(run.handle);
    queues.release(run.port);
    EXPECT_FALSE(queues.isOpen(run.port));
  }
  EXPECT_TRUE(statsIdle());
}

// A port closed under a running session refuses its posts; the library then
// closes the session and gives the client's reference back itself.
TEST(NativePortQueuesTest, AClosedPortMakesTheLibraryLetGo) {
  Queues &queues = libraryQueues();
  const int64_t port = queues.open();
  const char *argv[] = {nullptr};
  const char *env[] = {nullptr};
  PtySpawnOptions options{};
  options.executable = "/usr/bin/yes";
  options.argv = argv;
  options.env = env;
  options.size = PtySize{24, 80, 0, 0};
  options.inputQueueCapacity = 1048576;
  options.outputCreditWindow = 65536;
  options.port = port;
  PtySession *handle = nullptr;
  PtyError error{};
  ASSERT_EQ(pty_session_start(&options, &handle, &error), 1) << error.message;
  queues.close(port);
  EXPECT_TRUE(statsIdle());
}

} // namespace
} // namespace tarnwick::ptyrelay
