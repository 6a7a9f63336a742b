/*
 * Brings messages from the library's threads to the pump that owns the port. The posting thread
 * builds the message and stores it in _queues, which has its own lock; a queued call then runs
 * deliver() on the dispatcher's thread. _receivers has no lock, so opening, closing and releasing
 * ports belong on that same thread.
 */
#include "ptyrelay/src/internal/native_port_registry.h"

#include "ptyrelay/src/internal/native_event_pump.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace tarnwick::ptyrelay {

// Runs on the posting thread. Bytes and text are copied, so the message does not depend on the
// library's buffers afterwards.
QVariant buildNativeMessage(const PtyEventValue *values, size_t count) {
  QVariantList message;
  message.reserve(qsizetype(count));
  for (size_t i = 0; i < count; ++i) {
    const PtyEventValue &value = values[i];
    const auto *data = static_cast<const char *>(value.data);
    const auto length = qsizetype(value.length);
    switch (value.type) {
    case PTY_VALUE_INT32:
      message.append(QVariant(int(value.integer)));
      break;
    case PTY_VALUE_BYTES:
      message.append(QVariant(QByteArray(data, length)));
      break;
    case PTY_VALUE_TEXT:
      message.append(QVariant(QString::fromUtf8(data, length)));
      break;
    default: // int64, and anything unknown as the integer it carries
      message.append(QVariant(qint64(value.integer)));
      break;
    }
  }
  return QVariant(std::move(message));
}

NativePortRegistry &NativePortRegistry::instance() {
  // Not deleted, so it is still there for posts and pump destructors during exit. The first call
  // must come from the UI thread, because the dispatcher belongs to the thread that creates it.
  static NativePortRegistry *registry = new NativePortRegistry;
  return *registry;
}

NativePortRegistry::NativePortRegistry() : _queues(&NativePortRegistry::wake, this), _dispatcher(new QObject) {}

// Called when an empty queue gets a message: three quick posts may cause one wake, and one drain()
// takes all three.
void NativePortRegistry::wake(void *context, int64_t port) {
  auto *self = static_cast<NativePortRegistry *>(context);
  QMetaObject::invokeMethod(
      self->_dispatcher, [self, port] { self->deliver(port); }, Qt::QueuedConnection);
}

int64_t NativePortRegistry::open(std::weak_ptr<NativeEventPump> receiver) {
  const int64_t port = _queues.open();
  _receivers.emplace(port, std::move(receiver));
  return port;
}

void NativePortRegistry::close(int64_t port) {
  _receivers.erase(port);
  _queues.close(port);
}

void NativePortRegistry::release(int64_t port) {
  _receivers.erase(port);
  _queues.release(port);
}

// The port may have been closed or its pump destroyed while this call was queued.
void NativePortRegistry::deliver(int64_t port) {
  const auto found = _receivers.find(port);
  if (found == _receivers.end())
    return;
  if (const auto pump = found->second.lock())
    pump->drain();
}

} // namespace tarnwick::ptyrelay
