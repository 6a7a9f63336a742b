/*
 * Carries one session's messages from its port to its handler. The registry calls drain(), which
 * moves them into _pending and, once attached, decodes and delivers them one by one. A session
 * ends the pump with released() or abandoned(), and the destructor closes the port if neither was
 * called.
 */
#include "ptyrelay/src/internal/native_event_pump.h"

#include "ptyrelay/src/internal/native_port_registry.h"
#include "ptyrelay/src/pty_exception.h"

#include <QCoreApplication>

namespace tarnwick::ptyrelay {

std::shared_ptr<NativeEventPump> NativeEventPump::open() {
  std::shared_ptr<NativeEventPump> pump(new NativeEventPump);
  // The registry needs a weak pointer to the pump, so the pump exists before its port.
  pump->_port = NativePortRegistry::instance().open(pump);
  return pump;
}

NativeEventPump::~NativeEventPump() {
  if (!_portDone)
    NativePortRegistry::instance().close(_port);
}

void NativeEventPump::attach(NativeEventHandler *handler, std::weak_ptr<void> owner) {
  if (_attached || _closed)
    throw PtyStateError(QStringLiteral("Native event pump is already attached"));
  _attached = true;
  _handler = handler;
  _owner = std::move(owner);
  // Messages that arrived before the handler wait in _pending.
  std::weak_ptr<NativeEventPump> weak = weak_from_this();
  // An earlier drain() may have emptied the port already, and no new wake would come for those
  // messages. Queued, so that no event reaches the handler inside attach().
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak] {
        if (const auto self = weak.lock())
          self->drain();
      },
      Qt::QueuedConnection);
}

void NativeEventPump::close() {
  _closed = true;
  _handler = nullptr;
  _owner.reset();
}

void NativeEventPump::released() {
  close();
  // The port is given up once, by whichever of released() and abandoned() comes first.
  if (std::exchange(_portDone, true))
    return;
  NativePortRegistry::instance().release(_port);
}

void NativeEventPump::abandoned() {
  close();
  if (std::exchange(_portDone, true))
    return;
  NativePortRegistry::instance().close(_port);
}

void NativeEventPump::drain() {
  for (QVariant &message : NativePortRegistry::instance().take(_port))
    _pending.push_back(std::move(message));
  // Before attach the messages wait; inside a handler's nested event loop the
  // outer drain goes on with them, in order.
  if (_draining || !_attached)
    return;
  // A handler may drop the last outside reference to the pump while the loop still uses it.
  const auto keep = shared_from_this();
  _draining = true;
  while (!_pending.empty()) {
    const QVariant message = std::move(_pending.front());
    _pending.pop_front();
    handleMessage(message);
  }
  _draining = false;
}

void NativeEventPump::handleMessage(const QVariant &message) {
  if (_closed)
    return;
  // The handler is a raw pointer; holding the owner keeps it valid during the call. Without an
  // owner the message is dropped.
  const auto owner = _owner.lock();
  if (!owner)
    return;
  std::optional<NativeEvent> event;
  try {
    event = parseNativeEvent(message);
  } catch (const NativeEventFormatError &error) {
    if (_handler)
      _handler->handleProtocolError(error.message(), isSessionClosedMessage(message));
    return;
  }
  if (_handler)
    _handler->handleNativeEvent(*event);
  // After the handler has seen the event; anything still pending is then dropped.
  if (std::holds_alternative<NativeSessionClosed>(*event))
    close();
}

} // namespace tarnwick::ptyrelay
