#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick::engine {

// Named binary channels between the host program and the application.
// Messages and replies are bytes; both travel through the event loop, so a
// handler never runs inside the sender's call and a reply never arrives
// inside the handler's.
class BinaryMessenger {
public:
  // The reply to a message: its bytes, or none when the other side has no
  // handler on the channel or the message was dropped undelivered.
  using BinaryReply = std::function<void(std::optional<QByteArray>)>;
  // `reply` answers the message; call it once (later calls are ignored).
  // A reply whose last copy goes away unanswered answers none.
  using BinaryMessageHandler = std::function<void(const QByteArray &message, BinaryReply reply)>;

  virtual ~BinaryMessenger() = default;
  virtual void send(const QString &channel, const QByteArray &message, BinaryReply onReply = {}) = 0;
  // An empty handler removes the channel's handler.
  virtual void setMessageHandler(const QString &channel, BinaryMessageHandler handler) = 0;
};

// One end of a connected pair. Messages queued for an end are dropped when
// the end goes away; their senders are answered none. A sender's `onReply`
// is always called once, from the event loop, even when its own end is gone.
class MessengerEnd final : public BinaryMessenger {
public:
  MessengerEnd() = default;
  void send(const QString &channel, const QByteArray &message, BinaryReply onReply = {}) override;
  void setMessageHandler(const QString &channel, BinaryMessageHandler handler) override;

private:
  friend class MessengerPair;
  void deliver(const QString &channel, const QByteArray &message, BinaryReply reply);

  QObject _context;
  MessengerEnd *_peer = nullptr;
  QHash<QString, BinaryMessageHandler> _handlers;
};

// The messenger the engine gives both sides: what one end sends reaches the
// handlers of the other.
class MessengerPair {
public:
  MessengerPair();
  ~MessengerPair();
  MessengerPair(const MessengerPair &) = delete;
  MessengerPair &operator=(const MessengerPair &) = delete;

  BinaryMessenger &hostEnd() { return _host; }
  BinaryMessenger &appEnd() { return _app; }

private:
  MessengerEnd _host;
  MessengerEnd _app;
};

// The application side's messenger, set by the engine when it starts the
// application. Until then it is an end with nobody on the other side: every
// message is answered "no handler".
BinaryMessenger &defaultBinaryMessenger();
void setDefaultBinaryMessenger(BinaryMessenger *messenger);

} // namespace tarnwick::engine
