/*
 * Turns lines of a channel into JSON-RPC calls and replies, and back. An incoming line is parsed,
 * split if it is a batch, and sent either to a registered method, whose answer goes back out, or
 * to the pending request with its id. Each request waits on a one-shot reply that is settled once:
 * by the answer, by the time-out or by the end of the connection. Methods should be registered
 * before `listen`, since a call to an unknown name is answered with an error. Signals and handlers
 * may close or delete the peer, hence the `QPointer` guards.
 */
#include "app/runner/json_rpc_peer.h"

#include "app/runner/runner_logging.h"
#include "core/async/deadline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace tarnwick {

namespace {

QJsonObject errorReply(int code, const QString &message, const QJsonValue &id) {
  QJsonObject error;
  error.insert(QLatin1StringView("code"), code);
  error.insert(QLatin1StringView("message"), message);
  QJsonObject reply;
  reply.insert(QLatin1StringView("jsonrpc"), QLatin1StringView("2.0"));
  reply.insert(QLatin1StringView("error"), error);
  reply.insert(QLatin1StringView("id"), id);
  return reply;
}

// An absent id is undefined and so not valid here; callers tell absent from null with `contains`.
bool isValidId(const QJsonValue &id) { return id.isString() || id.isDouble() || id.isNull(); }

} // namespace

JsonRpcPeer::JsonRpcPeer(LineChannelPtr channel, QObject *parent)
    : QObject(parent), _channel(std::move(channel)) {}

JsonRpcPeer::~JsonRpcPeer() {
  // Nobody may hear `done` from a half-destroyed peer.
  blockSignals(true);
  // Settles the waiting requests while the members still exist. Their coroutines resume later and
  // no longer use the peer.
  close();
}

void JsonRpcPeer::registerMethod(const QString &name, Method method) {
  _methods.insert(name, std::move(method));
}

void JsonRpcPeer::listen() {
  if (_listening || _closed)
    return;
  _listening = true;
  LineChannel *channel = _channel.get();
  QObject::connect(channel, &LineChannel::lineReceived, this,
                   [this](const QByteArray &line) { handleLine(line); });
  QObject::connect(channel, &LineChannel::lineRejected, this, [this](const QString &reason) {
    qCDebug(lcRunner) << reason;
    emit protocolError(reason);
  });
  QObject::connect(channel, &LineChannel::failed, this, [this](const QString &reason) {
    qCDebug(lcRunner) << reason;
    emit protocolError(reason);
  });
  QObject::connect(channel, &LineChannel::closed, this, [this] { finish(); });
  // A channel that ended before the connections were made has already emitted `closed`, so nothing
  // else would end the peer.
  if (!channel->isOpen())
    finish();
}

QCoro::Task<QJsonValue> JsonRpcPeer::sendRequest(QString method, QJsonValue params,
                                                 std::optional<std::chrono::milliseconds> timeout) {
  if (_closed)
    throw JsonRpcClosedException(QStringLiteral("The connection is closed."));
  // The first id is 1, which leaves 0 free to mean "no usable id" in `handleResponse`.
  const qint64 id = ++_nextId;
  OneShot<Reply> reply;
  // Stored before the request is sent, so that even an immediate reply or close finds it. The
  // copies of `reply` share one outcome.
  _pending.emplace(id, reply);
  QJsonObject request;
  request.insert(QLatin1StringView("jsonrpc"), QLatin1StringView("2.0"));
  request.insert(QLatin1StringView("method"), method);
  request.insert(QLatin1StringView("params"), params);
  request.insert(QLatin1StringView("id"), id);
  send(request);
  std::optional<DeadlineTimer> timer;
  if (timeout) {
    timer.emplace();
    // A peer that is gone settled every pending reply first, so a time-out
    // that wins the settle finds the peer alive.
    QObject::connect(&*timer, &DeadlineTimer::expired, &*timer, [this, reply, id] {
      // Only the settle that wins may touch `_pending`. Erasing the entry makes a late reply find
      // nothing, so it is ignored.
      if (reply.settle(Reply{{}, nullptr, true}))
        _pending.erase(id);
    });
    timer->start(*timeout);
  }
  // Nothing below touches the peer: it may be gone by the resumption.
  const Reply outcome = co_await reply;
  if (outcome.timedOut)
    throw TimeoutException(
        QStringLiteral("No reply to \"%1\" within %2 ms.").arg(method).arg(timeout->count()));
  if (outcome.error)
    std::rethrow_exception(outcome.error);
  co_return outcome.result;
}

void JsonRpcPeer::close() {
  if (_closed)
    return;
  // When the peer listens, the channel's `closed` already runs `finish`; the call below covers a
  // peer that never listened and otherwise returns at once.
  _channel->close();
  finish();
}

void JsonRpcPeer::finish() {
  if (_closed)
    return;
  // Set before anything is settled or emitted, so that a nested `close` or `finish` returns and
  // `done` comes only once.
  _closed = true;
  QPointer<JsonRpcPeer> self(this);
  // Moved out first, so the loop runs over a local map that nothing else can change, and
  // `pendingRequests` is already 0 when `done` is emitted.
  auto pending = std::move(_pending);
  _pending.clear();
  const auto closed = std::make_exception_ptr(
      JsonRpcClosedException(QStringLiteral("The connection closed before the reply came.")));
  for (auto &[id, reply] : pending)
    reply.settle(Reply{{}, closed});
  if (self)
    emit done();
}

void JsonRpcPeer::send(const QJsonValue &message) {
  if (_closed)
    return;
  // Compact JSON holds no raw line break, as one inside a string is escaped, so each message stays
  // one line of the channel.
  const QByteArray text = message.isArray()
                              ? QJsonDocument(message.toArray()).toJson(QJsonDocument::Compact)
                              : QJsonDocument(message.toObject()).toJson(QJsonDocument::Compact);
  _channel->send(text);
}

void JsonRpcPeer::handleLine(const QByteArray &line) {
  if (_closed)
    return;
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    // Qt takes only an object or an array as a document; a bare scalar is
    // valid JSON and so an invalid request, not a parse error.
    if (const QJsonDocument wrapped = QJsonDocument::fromJson('[' + line + ']');
        wrapped.isArray() && wrapped.array().size() == 1) {
      QPointer<JsonRpcPeer> self(this);
      if (auto reply = handleMessage(wrapped.array().first()); reply && self)
        send(*reply);
      return;
    }
    const QString reason = QStringLiteral("Invalid JSON: %1").arg(parseError.errorString());
    emit protocolError(reason);
    send(errorReply(kParseError, reason, QJsonValue::Null));
    return;
  }
  QPointer<JsonRpcPeer> self(this);
  if (document.isArray()) {
    const QJsonArray batch = document.array();
    if (batch.isEmpty()) {
      send(errorReply(kInvalidRequest, QStringLiteral("An empty batch."), QJsonValue::Null));
      return;
    }
    QJsonArray replies;
    for (const QJsonValue &message : batch) {
      auto reply = handleMessage(message);
      // A handler or a slot may have closed or deleted the peer; the rest of the batch is then
      // dropped, along with the replies gathered so far.
      if (!self || _closed)
        return;
      if (reply)
        replies.append(*reply);
    }
    // Notifications add no reply, so a batch of one request and two notifications is answered with
    // an array of one, and a batch of notifications alone with nothing.
    if (!replies.isEmpty())
      send(replies);
    return;
  }
  if (auto reply = handleMessage(document.object()); reply && self)
    send(*reply);
}

std::optional<QJsonValue> JsonRpcPeer::handleMessage(const QJsonValue &value) {
  if (!value.isObject()) {
    emit protocolError(QStringLiteral("A message that is not an object."));
    return errorReply(kInvalidRequest, QStringLiteral("A message must be an object."),
                      QJsonValue::Null);
  }
  const QJsonObject message = value.toObject();
  // Looked at before the reply fields: a message with both `method` and `result` is handled as a
  // call.
  if (message.contains(QLatin1StringView("method")))
    return handleCall(message);
  if (message.contains(QLatin1StringView("id")) &&
      (message.contains(QLatin1StringView("result")) ||
       message.contains(QLatin1StringView("error")))) {
    handleResponse(message);
    return std::nullopt;
  }
  emit protocolError(QStringLiteral("A message that is neither a call nor a reply."));
  const QJsonValue id = message.value(QLatin1StringView("id"));
  return errorReply(kInvalidRequest, QStringLiteral("Not a JSON-RPC 2.0 message."),
                    isValidId(id) ? id : QJsonValue(QJsonValue::Null));
}

std::optional<QJsonValue> JsonRpcPeer::handleCall(const QJsonObject &message) {
  // Presence decides, not the value: `"id":null` is a request and gets a reply, while a missing id
  // makes a notification, which is never answered, not even when it is invalid or fails.
  const bool isRequest = message.contains(QLatin1StringView("id"));
  const QJsonValue id = message.value(QLatin1StringView("id"));
  const QJsonValue method = message.value(QLatin1StringView("method"));
  // A string, so a `jsonrpc` field holding the number 2.0 is refused.
  static const QJsonValue version(QLatin1StringView("2.0"));
  if (message.value(QLatin1StringView("jsonrpc")) != version || !method.isString() ||
      (isRequest && !isValidId(id))) {
    emit protocolError(QStringLiteral("An invalid call."));
    if (!isRequest)
      return std::nullopt;
    return errorReply(kInvalidRequest, QStringLiteral("Not a JSON-RPC 2.0 call."),
                      isValidId(id) ? id : QJsonValue(QJsonValue::Null));
  }
  const auto handler = _methods.constFind(method.toString());
  if (handler == _methods.constEnd()) {
    if (!isRequest)
      return std::nullopt;
    return errorReply(kMethodNotFound,
                      QStringLiteral("Unknown method \"%1\".").arg(method.toString()), id);
  }
  QJsonValue result;
  try {
    // A copy: the handler may register or replace methods.
    const Method run = *handler;
    result = run(message.value(QLatin1StringView("params")));
  } catch (const std::exception &error) {
    qCDebug(lcRunner) << "method" << method.toString() << "failed:" << error.what();
    if (!isRequest)
      return std::nullopt;
    return errorReply(kInternalError, errorText(error), id);
  }
  if (!isRequest)
    return std::nullopt;
  QJsonObject reply;
  reply.insert(QLatin1StringView("jsonrpc"), QLatin1StringView("2.0"));
  // Inserting an undefined value would remove the key and leave a reply with neither result nor
  // error.
  reply.insert(QLatin1StringView("result"),
               result.isUndefined() ? QJsonValue(QJsonValue::Null) : result);
  reply.insert(QLatin1StringView("id"), id);
  return reply;
}

void JsonRpcPeer::handleResponse(const QJsonObject &message) {
  const QJsonValue id = message.value(QLatin1StringView("id"));
  if (!id.isDouble())
    return;
  // A number that is no integer, such as 1.5, converts to 0, which no request has. Unknown,
  // repeated and timed-out ids end here without a signal.
  const auto found = _pending.find(id.toInteger());
  if (found == _pending.end())
    return;
  // Waiters resume from the event loop, so settling cannot drop the peer here.
  const OneShot<Reply> reply = found->second;
  _pending.erase(found);
  // An error wins over a result in the same message. One that is not an object reads as empty and
  // gives code 0 with an empty message.
  if (message.contains(QLatin1StringView("error"))) {
    const QJsonObject object = message.value(QLatin1StringView("error")).toObject();
    const QJsonValue text = object.value(QLatin1StringView("message"));
    reply.settle(Reply{{}, std::make_exception_ptr(JsonRpcException(
                               object.value(QLatin1StringView("code")).toInt(),
                               text.isString() ? text.toString() : QString(),
                               object.value(QLatin1StringView("data"))))});
    return;
  }
  reply.settle(Reply{message.value(QLatin1StringView("result")), nullptr});
}

} // namespace tarnwick

#include "moc_json_rpc_peer.cpp"
