#pragma once

#include "engine/binary_messenger.h"
#include "engine/standard_codec.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick::engine {

// An error reply of the other side, as seen by the caller.
class PlatformException : public std::exception {
public:
  PlatformException(QString code, std::optional<QString> message = std::nullopt,
                    EncodableValue details = {});
  const QString &code() const { return _code; }
  const std::optional<QString> &message() const { return _message; }
  const EncodableValue &details() const { return _details; }
  const char *what() const noexcept override { return _what.constData(); }

private:
  QString _code;
  std::optional<QString> _message;
  EncodableValue _details;
  QByteArray _what;
};

// The other side has no handler for the channel or the method. A handler
// throws it to answer "not implemented"; a caller receives it for such a
// reply, apart from error replies.
class MissingPluginException : public std::exception {
public:
  explicit MissingPluginException(QString message);
  const QString &message() const { return _message; }
  const char *what() const noexcept override { return _what.constData(); }

private:
  QString _message;
  QByteArray _what;
};

// Answers one incoming call. Copies share the call; the first answer wins.
// When the last copy goes away unanswered the caller gets "not implemented",
// so a host waiting for the reply is never left waiting.
class MethodReply {
public:
  explicit MethodReply(BinaryMessenger::BinaryReply reply);
  void send(const MethodResponse &response) const;
  void success(EncodableValue value = {}) const { send(MethodResponse::success(std::move(value))); }
  void error(QString code, std::optional<QString> message = std::nullopt,
             EncodableValue details = {}) const {
    send(MethodResponse::error(std::move(code), std::move(message), std::move(details)));
  }
  void notImplemented() const { send(MethodResponse::notImplemented()); }

private:
  struct State {
    explicit State(BinaryMessenger::BinaryReply r) : reply(std::move(r)) {}
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State();
    BinaryMessenger::BinaryReply reply;
  };
  std::shared_ptr<State> _state;
};

// A named method channel with the standard method codec. A light value: the
// handler lives in the messenger, so the channel object may go away.
class MethodChannel {
public:
  MethodChannel(BinaryMessenger &messenger, QString name);

  const QString &name() const { return _name; }

  // A handler that throws answers as a coroutine handler's exception does
  // (unless it answered before throwing).
  using MethodCallHandler = std::function<void(const MethodCall &call, const MethodReply &reply)>;
  // A coroutine handler: its value is the success reply; a PlatformException
  // becomes an error reply, a MissingPluginException "not implemented", any
  // other exception an error reply with code "error".
  using AsyncMethodCallHandler = std::function<QCoro::Task<EncodableValue>(MethodCall call)>;

  void setMethodCallHandler(MethodCallHandler handler) const;
  void setAsyncMethodCallHandler(AsyncMethodCallHandler handler) const;

  // Sends a call and awaits its reply. Throws CodecError when the reply's
  // bytes are malformed; a missing handler gives a not-implemented response.
  QCoro::Task<MethodResponse> call(QString method, EncodableValue arguments = {}) const;

  // As `call`, but the success value only: an error reply throws
  // PlatformException, a not-implemented one MissingPluginException.
  QCoro::Task<EncodableValue> invokeMethod(QString method, EncodableValue arguments = {}) const;

private:
  BinaryMessenger *_messenger;
  QString _name;
};

} // namespace tarnwick::engine
