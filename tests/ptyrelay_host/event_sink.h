// A test posting facility for the session library: each EventSink is one port
// whose posted events queue up for the test, checked against the event table
// (element counts and types) as they arrive.
#pragma once

#include "ptyrelay_host/ptyrelay.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ptyrelay::test {

struct Event {
  int32_t kind = 0;
  std::vector<int64_t> integers; // elements after the kind that are integers
  std::string bytes;             // output
  std::string text;              // error message
  int32_t errorDomain() const { return static_cast<int32_t>(integers.at(0)); }
  int32_t errorKind() const { return static_cast<int32_t>(integers.at(1)); }
  uint64_t errorCode() const { return static_cast<uint64_t>(integers.at(2)); }
};

// Hands the library the test facility (once per process).
void installTestPosting();

class EventSink {
public:
  EventSink();
  ~EventSink();
  EventSink(const EventSink &) = delete;
  EventSink &operator=(const EventSink &) = delete;

  int64_t port() const { return _port; }
  // From now on every post to this port is refused.
  void refuse();

  // The next event, waiting at most `timeout`.
  std::optional<Event> next(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Events up to and including the first of `kind` (none when it never came).
  std::optional<std::vector<Event>> until(int32_t kind,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Every event already queued, without waiting.
  std::vector<Event> drain();

  // Shape and order faults seen so far (malformed events, events after
  // session closed, repeated once-only events).
  std::vector<std::string> problems();
  uint64_t postCount();

  void accept(const PtyEventValue *values, size_t count); // called by the facility

private:
  int64_t _port;
  std::mutex _lock;
  std::condition_variable _arrived;
  std::deque<Event> _queue;
  std::vector<std::string> _problems;
  std::vector<int> _seen = std::vector<int>(11, 0);
  uint64_t _posts = 0;
  bool _refusing = false;
};

} // namespace ptyrelay::test
