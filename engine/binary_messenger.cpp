#include "engine/binary_messenger.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace tarnwick::engine {

namespace {

// The sender's side of one message: answers once, through the event loop.
// Destroyed unanswered (the message dropped with the end that was to handle
// it, or a handler that let its reply go) it answers none, so a caller never
// waits for ever.
class PendingReply {
public:
  explicit PendingReply(BinaryMessenger::BinaryReply onReply) : _onReply(std::move(onReply)) {}
  PendingReply(const PendingReply &) = delete;
  PendingReply &operator=(const PendingReply &) = delete;
  ~PendingReply() { answer(std::nullopt); }

  void answer(std::optional<QByteArray> bytes) {
    BinaryMessenger::BinaryReply onReply = std::exchange(_onReply, nullptr);
    auto *app = QCoreApplication::instance();
    if (!onReply || !app)
      return;
    QMetaObject::invokeMethod(
        app, [onReply = std::move(onReply), bytes = std::move(bytes)] { onReply(bytes); }, Qt::QueuedConnection);
  }

private:
  BinaryMessenger::BinaryReply _onReply;
};

} // namespace

void MessengerEnd::send(const QString &channel, const QByteArray &message, BinaryReply onReply) {
  // The reply is queued, so it never runs inside the peer's handler.
  BinaryReply reply = [pending = std::make_shared<PendingReply>(std::move(onReply))](
                          std::optional<QByteArray> bytes) { pending->answer(std::move(bytes)); };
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
