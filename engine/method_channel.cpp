/*
 * Carries method calls and their answers over a binary messenger. An outgoing call is encoded,
 * sent and awaited through a one-shot that the messenger's reply settles. An incoming one is
 * decoded and handed to the handler with a MethodReply, whose copies share one pending answer.
 * Coroutine handlers are wrapped as plain ones, so both kinds use the same decoding and the same
 * mapping of exceptions to replies.
 */
#include "engine/method_channel.h"

#include "core/async/async.h"
#include "core/async/one_shot.h"
#include "engine/logging_p.h"


namespace tarnwick::engine {

namespace {

// Answers a call whose handler failed with `failure`. Nothing a handler
// throws may reach the event loop.
void answerFailure(const MethodReply &reply, std::exception_ptr failure) {
  try {
    // Rethrowing lets one list of catch clauses serve both kinds of handler. The two specific
    // types derive from std::exception, so they must be caught before it.
    std::rethrow_exception(failure);
  } catch (const PlatformException &e) {
    reply.error(e.code(), e.message(), e.details());
  } catch (const MissingPluginException &) {
    reply.notImplemented();
  } catch (const std::exception &e) {
    reply.error(QStringLiteral("error"), QString::fromUtf8(e.what()));
  } catch (...) {
    reply.error(QStringLiteral("error"), QStringLiteral("unknown failure"));
  }
}

// The parameters are taken by value because they must live in the coroutine's frame: references to
// the caller's objects could dangle after the first suspension.
QCoro::Task<> runAsyncHandler(MethodChannel::AsyncMethodCallHandler handler, MethodCall call,
                              MethodReply reply) {
  try {
    // The handler is called inside the try, so an exception thrown before it even returns a task
    // is answered too.
    QCoro::Task<EncodableValue> running = handler(std::move(call));
    EncodableValue value = co_await running;
    reply.success(std::move(value));
  } catch (...) {
    answerFailure(reply, std::current_exception());
  }
}

} // namespace

PlatformException::PlatformException(QString code, std::optional<QString> message,
                                     EncodableValue details)
    : _code(std::move(code)), _message(std::move(message)), _details(std::move(details)) {
  // Code "busy" with message "try later" gives "PlatformException(busy, try later)"; without a
  // message it gives "PlatformException(busy)".
  QString text = QStringLiteral("PlatformException(") + _code;
  if (_message)
    text += QStringLiteral(", ") + *_message;
  text += QLatin1Char(')');
  _what = text.toUtf8();
}

MissingPluginException::MissingPluginException(QString message)
    : _message(std::move(message)), _what(_message.toUtf8()) {}

MethodReply::MethodReply(BinaryMessenger::BinaryReply reply)
    : _state(std::make_shared<State>(std::move(reply))) {}

MethodReply::State::~State() {
  // An earlier send() has left this empty, so only an unanswered call is answered here.
  if (reply)
    reply(StandardMethodCodec::encodeResponse(MethodResponse::notImplemented()));
}

void MethodReply::send(const MethodResponse &response) const {
  if (!_state->reply)
    return;
  // The reply is moved out before it is called, so a send() made from inside it already finds the
  // call answered.
  const auto reply = std::exchange(_state->reply, nullptr);
  reply(StandardMethodCodec::encodeResponse(response));
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, QString name)
    : _messenger(&messenger), _name(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    _messenger->setMessageHandler(_name, nullptr);
    return;
  }
  _messenger->setMessageHandler(
      _name, [name = _name, handler = std::move(handler)](const QByteArray &message,
                                                          BinaryMessenger::BinaryReply reply) {
        MethodReply methodReply(std::move(reply));
        MethodCall call;
        try {
          call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError &e) {
          qCWarning(engineLog).noquote() << "malformed call on" << name << ":" << e.message();
          methodReply.error(QStringLiteral("malformed_call"), e.message());
          return;
        }
        try {
          handler(call, methodReply);
        } catch (...) {
          answerFailure(methodReply, std::current_exception());
        }
      });
}

void MethodChannel::setAsyncMethodCallHandler(AsyncMethodCallHandler handler) const {
  if (!handler) {
    setMethodCallHandler(nullptr);
    return;
  }
  setMethodCallHandler([handler = std::move(handler)](const MethodCall &call, const MethodReply &reply) {
    // Nobody awaits it; it answers the call whatever happens.
    detach(runAsyncHandler(handler, call, reply), QStringLiteral("method channel handler"));
  });
}

QCoro::Task<MethodResponse> MethodChannel::call(QString method, EncodableValue arguments) const {
  OneShot<std::optional<QByteArray>> reply;
  const MethodCall methodCall{method, std::move(arguments)};
  _messenger->send(_name, StandardMethodCodec::encodeMethodCall(methodCall),
                   [reply](std::optional<QByteArray> bytes) { reply.settle(std::move(bytes)); });
  const std::optional<QByteArray> bytes = co_await reply;
  // No bytes at all means that nobody answered. Bytes that are present but empty go on to
  // decodeResponse, which reads them as not implemented as well.
  if (!bytes)
    co_return MethodResponse::notImplemented();
  co_return StandardMethodCodec::decodeResponse(*bytes);
}

QCoro::Task<EncodableValue> MethodChannel::invokeMethod(QString method, EncodableValue arguments) const {
  // This channel may be a temporary: keep what the error text needs.
  const QString channel = _name;
  QCoro::Task<MethodResponse> pending = call(method, std::move(arguments));
  MethodResponse response = co_await pending;
  switch (response.kind) {
  case MethodResponse::Kind::success:
    co_return std::move(response.value);
  case MethodResponse::Kind::error:
    throw PlatformException(response.code, response.message, response.details);
  case MethodResponse::Kind::notImplemented:
    // Leaves the switch for the throw below it.
    break;
  }
  throw MissingPluginException(QStringLiteral("No implementation found for method %1 on channel %2")
                                   .arg(method, channel));
}

} // namespace tarnwick::engine
