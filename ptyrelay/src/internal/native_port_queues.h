#pragma once

// The thread-safe core of the client's receive ports, plain C++ so that it
// runs in the session library's ThreadSanitizer build. The library's threads
// post event arrays to 64-bit port numbers; each open port keeps its messages
// in order until its receiver takes them on the UI thread.
//
// Ports come from a counter and are never reused. A post to an unknown or
// closed port is refused (0), which makes the library give the client's
// reference back itself. A port whose handle the client released before the
// library's last event (session closed) is retired instead of closed: it
// accepts and drops posts until that event, so a refusal never gives back a
// reference a second time.

#include "ptyrelay_host/ptyrelay.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace tarnwick::ptyrelay {

// `Build` makes one Message from an event array (called on the posting
// thread, outside the lock; it copies everything it keeps). `wake(context,
// port)` is called on the posting thread when a port's queue stops being
// empty.
template <typename Message, Message (*Build)(const PtyEventValue *, size_t)>
class NativePortQueues {
public:
  using Wake = void (*)(void *context, int64_t port);

  NativePortQueues(Wake wake, void *wakeContext) : _wake(wake), _wakeContext(wakeContext) {
    _posting.version = PTY_EVENT_POSTING_VERSION;
    _posting.structSize = sizeof(PtyEventPosting);
    _posting.context = this;
    _posting.post = &NativePortQueues::postThunk;
  }
  NativePortQueues(const NativePortQueues &) = delete;
  NativePortQueues &operator=(const NativePortQueues &) = delete;

  // The facility handed to pty_init_event_posting.
  const PtyEventPosting *posting() const { return &_posting; }

  int64_t open() {
    std::lock_guard lock(_lock);
    const int64_t port = _next++;
    _ports.emplace(port, Port());
    return port;
  }

  // From now on posts to `port` are refused.
  void close(int64_t port) {
    std::deque<Message> dropped;
    std::lock_guard lock(_lock);
    const auto found = _ports.find(port);
    if (found == _ports.end())
      return;
    dropped.swap(found->second.queue);
    _ports.erase(found);
  }

  // The client gave its session reference back: close now when the library
  // has posted its session closed, else accept and drop until it does.
  void release(int64_t port) {
    std::deque<Message> dropped;
    std::lock_guard lock(_lock);
    const auto found = _ports.find(port);
    if (found == _ports.end())
      return;
    dropped.swap(found->second.queue);
    if (found->second.sessionClosedPosted)
      _ports.erase(found);
    else
      found->second.retired = true;
  }

  // Every queued message of `port`, in posting order.
  std::deque<Message> take(int64_t port) {
    std::lock_guard lock(_lock);
    const auto found = _ports.find(port);
    if (found == _ports.end())
      return {};
    return std::exchange(found->second.queue, {});
  }

  int32_t post(int64_t port, const PtyEventValue *values, size_t count) {
    const bool sessionClosed = count > 0 && values[0].type == PTY_VALUE_INT32 &&
                               values[0].integer == PTY_EVENT_SESSION_CLOSED;
    return append(port, Build(values, count), true, sessionClosed) ? 1 : 0;
  }

  // Appends a message made elsewhere (the client's test hook); false for an
  // unknown, closed or retired port.
  bool push(int64_t port, Message message) { return append(port, std::move(message), false, false); }

  bool isOpen(int64_t port) {
    std::lock_guard lock(_lock);
    return _ports.count(port) != 0;
  }

private:
  struct Port {
    std::deque<Message> queue;
    bool sessionClosedPosted = false;
    bool retired = false;
  };

  bool append(int64_t port, Message message, bool fromLibrary, bool sessionClosed) {
    bool wasEmpty;
    {
      std::lock_guard lock(_lock);
      const auto found = _ports.find(port);
      if (found == _ports.end())
        return false;
      if (found->second.retired) {
        if (sessionClosed)
          _ports.erase(found);
        return fromLibrary;
      }
      wasEmpty = found->second.queue.empty();
      found->second.queue.push_back(std::move(message));
      if (sessionClosed)
        found->second.sessionClosedPosted = true;
    }
    if (wasEmpty)
      _wake(_wakeContext, port);
    return true;
  }

  static int32_t postThunk(void *context, int64_t port, const PtyEventValue *values,
                           size_t count) {
    return static_cast<NativePortQueues *>(context)->post(port, values, count);
  }

  Wake _wake;
  void *_wakeContext;
  PtyEventPosting _posting{};
  std::mutex _lock;
  int64_t _next = 1;
  std::unordered_map<int64_t, Port> _ports;
};

} // namespace tarnwick::ptyrelay
