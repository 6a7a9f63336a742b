#include "engine/binary_messenger.h"

#include <QMetaObject>
#include <QPointer>

namespace tarnwick::engine {

void MessengerEnd::send(const QString &channel, const QByteArray &message, BinaryReply onReply) {
  // The reply comes back through this end's queue, so it is dropped when
  // this end is gone and never runs inside the peer's handler.
  BinaryReply reply = [context = QPointer<QObject>(&_context), onReply = std::move(onReply),
                       answered = std::make_shared<bool>(false)](std::optional<QByteArray> bytes) {
    if (*answered)
      return;
    *answered = true;
    if (!onReply || !context)
      return;
    QMetaObject::invokeMethod(
        context, [onReply, bytes = std::move(bytes)] { onReply(bytes); }, Qt::QueuedConnection);
  };
  if (!_peer) {
    reply(std::nullopt);
    return;
  }
  MessengerEnd *peer = _peer;
  QMetaObject::invokeMethod(
      &peer->_context,
      [peer, channel, message, reply = std::move(reply)] { peer->deliver(channel, message, reply); },
      Qt::QueuedConnection);
}

void MessengerEnd::setMessageHandler(const QString &channel, BinaryMessageHandler handler) {
  if (handler)
    _handlers.insert(channel, std::move(handler));
  else
    _handlers.remove(channel);
}

void MessengerEnd::deliver(const QString &channel, const QByteArray &message, BinaryReply reply) {
  const auto it = _handlers.constFind(channel);
  if (it == _handlers.constEnd()) {
    reply(std::nullopt);
    return;
  }
  // A copy: the handler may replace itself while it runs.
  const BinaryMessageHandler handler = it.value();
  handler(message, std::move(reply));
}

MessengerPair::MessengerPair() {
  _host._peer = &_app;
  _app._peer = &_host;
}

MessengerPair::~MessengerPair() {
  _host._peer = nullptr;
  _app._peer = nullptr;
}

namespace {
BinaryMessenger *installedMessenger = nullptr;
} // namespace

BinaryMessenger &defaultBinaryMessenger() {
  if (installedMessenger)
    return *installedMessenger;
  static MessengerEnd unconnected;
  return unconnected;
}

void setDefaultBinaryMessenger(BinaryMessenger *messenger) { installedMessenger = messenger; }

} // namespace tarnwick::engine
