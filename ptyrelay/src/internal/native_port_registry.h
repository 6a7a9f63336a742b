#pragma once

#include "ptyrelay/src/internal/native_port_queues.h"

#include <QVariant>

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>

class QObject;

namespace tarnwick::ptyrelay {

class NativeEventPump;

// One event array as a message: integers (int for 32-bit values, qint64),
// bytes in one QByteArray (handed on without another copy), texts from
// UTF-8. Runs on the posting thread.
QVariant buildNativeMessage(const PtyEventValue *values, size_t count);

// The process-wide posting facility's context. Posts are queued per port by
// the thread-safe core; the first message into an empty queue wakes the
// port's pump on the UI thread through one posted call, and the pump drains
// its queue in order.
class NativePortRegistry {
public:
  // Made at first use, which is on the UI thread; never destroyed, since
  // the library's threads may post at any time.
  static NativePortRegistry &instance();

  const PtyEventPosting *posting() const { return _queues.posting(); }

  int64_t open(std::weak_ptr<NativeEventPump> receiver);
  void close(int64_t port);
  void release(int64_t port);
  std::deque<QVariant> take(int64_t port) { return _queues.take(port); }
  // The test hook: queues a crafted message as if the library had posted it.
  bool inject(int64_t port, QVariant message) { return _queues.push(port, std::move(message)); }
  bool isOpen(int64_t port) { return _queues.isOpen(port); }

private:
  NativePortRegistry();
  static void wake(void *context, int64_t port);
  void deliver(int64_t port);

  NativePortQueues<QVariant, &buildNativeMessage> _queues;
  QObject *_dispatcher;
  std::unordered_map<int64_t, std::weak_ptr<NativeEventPump>> _receivers; // UI thread only
};

} // namespace tarnwick::ptyrelay
