/*
 * Routes posted events by port number to the EventSink registered for that port, which checks
 * their shape and order and queues them for the test. post finds the sink and calls accept, while
 * the test takes events out with next, until or drain. The registry lock is held for the whole of
 * accept, so a sink can't be destroyed in the middle of a delivery; it is taken first, before the
 * sink's own lock. A fault is recorded without dropping the event.
 */
#include "tests/ptyrelay_host/event_sink.h"

#include <atomic>
#include <map>

namespace ptyrelay::test {
namespace {

std::mutex registryLock;
std::map<int64_t, EventSink *> &registry() {
  static std::map<int64_t, EventSink *> sinks;
  return sinks;
}
// Port numbers are not handed out twice, so a late post to a destroyed sink finds nothing instead
// of reaching a newer one.
std::atomic<int64_t> nextPort{1000};

int32_t post(void *, int64_t port, const PtyEventValue *values, size_t count) {
  std::lock_guard lock(registryLock);
  const auto found = registry().find(port);
  if (found == registry().end())
    return 0;
  if (!found->second)
    return 0;
  found->second->accept(values, count);
  return 1;
}

// The element types of each event kind, element 0 included.
std::vector<int32_t> shapeOf(int32_t kind) {
  const int32_t i32 = PTY_VALUE_INT32, i64 = PTY_VALUE_INT64;
  switch (kind) {
  case PTY_EVENT_SPAWNED:
    return {i32, i64, i64};
  case PTY_EVENT_SPAWN_FAILED:
  case PTY_EVENT_INPUT_CLOSED:
  case PTY_EVENT_ASYNC_ERROR:
    return {i32, i32, i32, i64, PTY_VALUE_TEXT};
  case PTY_EVENT_OUTPUT:
    return {i32, PTY_VALUE_BYTES};
  case PTY_EVENT_WRITE_COMPLETE:
    return {i32, i64};
  case PTY_EVENT_PROCESS_EXIT:
    return {i32, i32, i64};
  case PTY_EVENT_OUTPUT_CLOSED:
  case PTY_EVENT_WRITABLE:
  case PTY_EVENT_SESSION_CLOSED:
    return {i32};
  default:
    // An unknown kind gets an empty list, which no event with at least one element can match, so
    // accept reports it as malformed.
    return {};
  }
}

} // namespace

void installTestPosting() {
  static const PtyEventPosting posting{PTY_EVENT_POSTING_VERSION, sizeof(PtyEventPosting),
                                       nullptr, post};
  // The static initialiser runs on the first call alone, so later calls don't set the facility
  // again.
  static const intptr_t result = pty_init_event_posting(&posting);
  (void)result;
}

EventSink::EventSink() : _port(nextPort.fetch_add(1)) {
  std::lock_guard lock(registryLock);
  registry()[_port] = this;
}

EventSink::~EventSink() {
  std::lock_guard lock(registryLock);
  registry().erase(_port);
}

void EventSink::refuse() {
  std::lock_guard lock(registryLock);
  // The null entry keeps the port known but makes post return 0; events already queued can still
  // be read.
  registry()[_port] = nullptr;
}

void EventSink::accept(const PtyEventValue *values, size_t count) {
  Event event;
  std::vector<int32_t> types;
  for (size_t i = 0; i < count; ++i) {
    types.push_back(values[i].type);
    const auto *data = static_cast<const char *>(values[i].data);
    if (i == 0)
      event.kind = static_cast<int32_t>(values[i].integer);
    else if (values[i].type == PTY_VALUE_BYTES)
      event.bytes.assign(data, values[i].length);
    else if (values[i].type == PTY_VALUE_TEXT)
      event.text.assign(data, values[i].length);
    else
      event.integers.push_back(values[i].integer);
  }
  std::lock_guard lock(_lock);
  ++_posts;
  if (count == 0 || types != shapeOf(event.kind))
    _problems.push_back("malformed event of kind " + std::to_string(event.kind));
  if (event.kind == PTY_EVENT_OUTPUT && (event.bytes.empty() || event.bytes.size() > 65536))
    _problems.push_back("output event of " + std::to_string(event.bytes.size()) + " bytes");
  if (_seen[PTY_EVENT_SESSION_CLOSED])
    _problems.push_back("event of kind " + std::to_string(event.kind) + " after session closed");
  // _seen has 11 slots, indexed by kind, so this range check also keeps an unknown kind from
  // reaching outside it.
  if (event.kind >= 1 && event.kind <= 10) {
    const bool once = event.kind == PTY_EVENT_OUTPUT_CLOSED || event.kind == PTY_EVENT_INPUT_CLOSED ||
                      event.kind == PTY_EVENT_PROCESS_EXIT || event.kind == PTY_EVENT_SESSION_CLOSED;
    if (once && _seen[event.kind])
      _problems.push_back("second event of kind " + std::to_string(event.kind));
    if (event.kind == PTY_EVENT_OUTPUT && _seen[PTY_EVENT_OUTPUT_CLOSED])
      _problems.push_back("output after output closed");
    if ((event.kind == PTY_EVENT_SPAWNED || event.kind == PTY_EVENT_SPAWN_FAILED) &&
        (_seen[PTY_EVENT_SPAWNED] || _seen[PTY_EVENT_SPAWN_FAILED]))
      _problems.push_back("second spawn outcome");
    // Counted after the checks, or the first event of a kind would be taken for its own repeat.
    ++_seen[event.kind];
  }
  _queue.push_back(std::move(event));
  _arrived.notify_all();
}

std::optional<Event> EventSink::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_lock);
  if (!_arrived.wait_for(lock, timeout, [&] { return !_queue.empty(); }))
    return std::nullopt;
  Event event = std::move(_queue.front());
  _queue.pop_front();
  return event;
}

std::optional<std::vector<Event>> EventSink::until(int32_t kind, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<Event> events;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // All waits share one deadline. Once it has passed, the clamp to 0 still lets next take an
    // event that is already queued. On a timeout the events collected so far are discarded.
    auto event = next(std::max(left, std::chrono::milliseconds(0)));
    if (!event)
      return std::nullopt;
    events.push_back(std::move(*event));
    if (events.back().kind == kind)
      return events;
  }
}

std::vector<Event> EventSink::drain() {
  std::lock_guard lock(_lock);
  std::vector<Event> events(_queue.begin(), _queue.end());
  _queue.clear();
  return events;
}

std::vector<std::string> EventSink::problems() {
  std::lock_guard lock(_lock);
  return _problems;
}

// Refused posts aren't counted, since they don't reach accept.
uint64_t EventSink::postCount() {
  std::lock_guard lock(_lock);
  return _posts;
}

} // namespace ptyrelay::test
