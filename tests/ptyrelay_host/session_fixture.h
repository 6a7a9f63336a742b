// Drives the session library through its C interface, as the application
// does: options record, start, events on a port, exports, release.
#pragma once

#include "ptyrelay_host/ptyrelay.h"
#include "tests/ptyrelay_host/event_sink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ptyrelay::test {

// What to start; turned into a PtySpawnOptions record by `options()`.
struct Spawn {
  std::string executable;
  std::vector<std::string> arguments;
  std::vector<std::string> environment{"PATH=/usr/bin:/bin", "LC_ALL=C"};
  std::optional<std::string> workingDirectory;
  PtySize size{24, 80, 0, 0};
  uint64_t inputQueueCapacity = 1048576;
  uint64_t outputCreditWindow = 262144;

  // The record points into this object and into `storage`.
  PtySpawnOptions options(int64_t port);

private:
  std::vector<const char *> _argv;
  std::vector<const char *> _env;
};

Spawn shell(const std::string &script);
Spawn program(const std::string &executable);

// Starts `spawn` with its events going to `sink`; NULL (and a test failure)
// when the start is refused.
PtySession *startOn(EventSink &sink, Spawn spawn);

class PtySessionTest : public ::testing::Test {
protected:
  void SetUp() override;
  // Checks the sink's event rules and waits for every counter to go back to 0.
  void TearDown() override;

  // Starts and expects success; the session is released by `closeAndRelease`.
  PtySession *start(Spawn spawn);
  // Starts and waits for spawned; answers its pid.
  PtySession *startRunning(Spawn spawn, int64_t *pid = nullptr);
  // Waits for `text` in the output, acknowledging everything it reads.
  bool waitForOutput(PtySession *session, const std::string &text);
  // The first event of `kind`, among those already seen or the next ones
  // (output is acknowledged and collected on the way).
  const Event *waitForKind(PtySession *session, int32_t kind);
  // begin_close, the events up to session closed, release.
  std::vector<Event> closeAndRelease(PtySession *session);
  // Releases the session, waits until it is freed and answers every event
  // not read yet. Each post holds a reference to the session, so this is
  // all there will ever be.
  std::vector<Event> releaseAndDrain(PtySession *session);

  // Keeps an event read while waiting; output is collected and acknowledged.
  void keep(PtySession *session, Event event);

  EventSink sink;
  std::string output; // everything read by waitForOutput
  std::vector<Event> seen;
};

std::vector<int32_t> kindsOf(const std::vector<Event> &events);
const Event *findKind(const std::vector<Event> &events, int32_t kind);
bool statsIdle();

} // namespace ptyrelay::test
