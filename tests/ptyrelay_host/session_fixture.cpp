/*
 * Turns a `Spawn` into the C options record, starts sessions from it and reads their events for
 * the tests. While a test waits, events pass from the sink through `keep`, which acknowledges
 * output, appends it to `output` and files the event in `seen`. `closeAndRelease` and
 * `releaseAndDrain` end a session and hand over the remaining events without filing them. A test
 * has to release what it started, because `TearDown` waits for the library's counters to reach
 * zero.
 */
#include "tests/ptyrelay_host/session_fixture.h"

#include "tests/support/test_support.h"

namespace ptyrelay::test {

// The record borrows its strings and both pointer arrays from this object, so it holds only while
// the `Spawn` lives unchanged and until the next call. The closing null pointers are not counted:
// `{"-c", "true"}` gives `argc` 2 with three entries in `_argv`.
PtySpawnOptions Spawn::options(int64_t port) {
  _argv.clear();
  _env.clear();
  for (const auto &argument : arguments)
    _argv.push_back(argument.c_str());
  _argv.push_back(nullptr);
  for (const auto &entry : environment)
    _env.push_back(entry.c_str());
  _env.push_back(nullptr);
  PtySpawnOptions record{};
  record.executable = executable.c_str();
  record.argv = _argv.data();
  record.argc = static_cast<int32_t>(arguments.size());
  record.env = _env.data();
  record.envc = static_cast<int32_t>(environment.size());
  record.workingDirectory = workingDirectory ? workingDirectory->c_str() : nullptr;
  record.size = size;
  record.inputQueueCapacity = inputQueueCapacity;
  record.outputCreditWindow = outputCreditWindow;
  record.port = port;
  return record;
}

Spawn shell(const std::string &script) {
  Spawn spawn;
  spawn.executable = "/bin/sh";
  spawn.arguments = {"-c", script};
  return spawn;
}

Spawn program(const std::string &executable) {
  Spawn spawn;
  spawn.executable = executable;
  return spawn;
}

std::vector<int32_t> kindsOf(const std::vector<Event> &events) {
  std::vector<int32_t> kinds;
  for (const auto &event : events)
    kinds.push_back(event.kind);
  return kinds;
}

const Event *findKind(const std::vector<Event> &events, int32_t kind) {
  for (const auto &event : events)
    if (event.kind == kind)
      return &event;
  return nullptr;
}

bool statsIdle() {
  PtyDebugStats stats;
  pty_debug_get_stats(&stats);
  return stats.liveSessions == 0 && stats.outputReaderThreads == 0 &&
         stats.inputWriterThreads == 0 && stats.exitWaiterThreads == 0 &&
         stats.closeThreads == 0 && stats.consoleCloseThreads == 0 && stats.inputChunks == 0 &&
         stats.queuedInputBytes == 0 && stats.inFlightInputBytes == 0;
}

void PtySessionTest::SetUp() { installTestPosting(); }

void PtySessionTest::TearDown() {
  EXPECT_TRUE(tarnwick::test::waitUntil(statsIdle)) << "a session or thread was left behind";
  EXPECT_EQ(sink.problems(), std::vector<std::string>{});
}

PtySession *startOn(EventSink &sink, Spawn spawn) {
  const PtySpawnOptions record = spawn.options(sink.port());
  PtySession *session = nullptr;
  PtyError error;
  EXPECT_EQ(pty_session_start(&record, &session, &error), 1) << error.message;
  EXPECT_NE(session, nullptr);
  return session;
}

PtySession *PtySessionTest::start(Spawn spawn) { return startOn(sink, std::move(spawn)); }

void PtySessionTest::keep(PtySession *session, Event event) {
  if (event.kind == PTY_EVENT_OUTPUT) {
    output += event.bytes;
    pty_session_ack_output(session, event.bytes.size());
  }
  seen.push_back(std::move(event));
}

PtySession *PtySessionTest::startRunning(Spawn spawn, int64_t *pid) {
  PtySession *session = start(std::move(spawn));
  auto events = sink.until(PTY_EVENT_SPAWNED);
  EXPECT_TRUE(events.has_value()) << "no spawned event";
  if (events) {
    // Read before the loop below moves the events away.
    if (pid)
      *pid = events->back().integers.at(0);
    for (auto &event : *events)
      keep(session, std::move(event));
  }
  return session;
}

bool PtySessionTest::waitForOutput(PtySession *session, const std::string &text) {
  // Searches all output kept so far, so a text split over two events is found and one that came
  // earlier answers at once.
  while (output.find(text) == std::string::npos) {
    auto event = sink.next();
    if (!event)
      return false;
    keep(session, std::move(*event));
  }
  return true;
}

// The pointer goes into `seen`; the next `keep` may move the vector's storage and leave it
// dangling.
const Event *PtySessionTest::waitForKind(PtySession *session, int32_t kind) {
  for (size_t i = 0;; ++i) {
    for (; i < seen.size(); ++i)
      if (seen[i].kind == kind)
        return &seen[i];
    auto event = sink.next();
    if (!event)
      return nullptr;
    keep(session, std::move(*event));
    // Undoes the loop's `++i`, so the scan goes on at the event just kept: with 3 events seen, `i`
    // is 3, drops to 2 and is 3 again, the new event's index. From 0 it wraps around and back,
    // which is well defined for `size_t`.
    --i;
  }
}

std::vector<Event> PtySessionTest::closeAndRelease(PtySession *session) {
  pty_session_begin_close(session);
  auto events = sink.until(PTY_EVENT_SESSION_CLOSED);
  EXPECT_TRUE(events.has_value()) << "no session closed event";
  pty_session_release(session);
  return events.value_or(std::vector<Event>{});
}

std::vector<Event> PtySessionTest::releaseAndDrain(PtySession *session) {
  pty_session_release(session);
  EXPECT_TRUE(tarnwick::test::waitUntil(statsIdle)) << "the session was not freed";
  return sink.drain();
}

} // namespace ptyrelay::test
