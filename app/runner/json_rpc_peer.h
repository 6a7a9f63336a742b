#pragma once

// A JSON-RPC 2.0 peer over a line channel: it sends requests and matches the
// replies to them, and answers the other side's requests and notifications
// with registered method handlers, in arrival order.

#include "core/host/errors.h"
#include "app/runner/line_channel.h"
#include "core/async/one_shot.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>

#include <qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>

namespace tarnwick {

// The other side answered a request with a JSON-RPC error.
class JsonRpcException : public AppException {
public:
  JsonRpcException(int code, QString message, QJsonValue data = {})
      : AppException(std::move(message)), _code(code), _data(std::move(data)) {}
  int code() const { return _code; }
  const QJsonValue &data() const { return _data; }

private:
  int _code;
  QJsonValue _data;
};

// The connection ended before the reply to a request came.
class JsonRpcClosedException : public AppException {
public:
  using AppException::AppException;
};

class JsonRpcPeer : public QObject {
  Q_OBJECT
public:
  // Standard error codes of JSON-RPC 2.0.
  static constexpr int kParseError = -32700;
  static constexpr int kInvalidRequest = -32600;
  static constexpr int kMethodNotFound = -32601;
  static constexpr int kInternalError = -32603;

  // Gets the params (undefined when absent) and answers the result of a
  // request; the result of a notification is dropped. A throw answers a
  // request with an error and ends the handling of a notification only.
  using Method = std::function<QJsonValue(const QJsonValue &params)>;

  explicit JsonRpcPeer(LineChannelPtr channel, QObject *parent = nullptr);
  ~JsonRpcPeer() override;

  void registerMethod(const QString &name, Method method);
  // Starts reading the channel.
  void listen();

  // Sends a request and waits for its reply. Throws `JsonRpcException` for an
  // error reply, `JsonRpcClosedException` when the connection ends first
  // (or has ended), and `TimeoutException` once a given time-out has passed
  // (never before); a reply that comes after the time-out is ignored.
  // Requests may overlap: an unanswered one never holds up the others.
  QCoro::Task<QJsonValue> sendRequest(QString method, QJsonValue params,
                                      std::optional<std::chrono::milliseconds> timeout = {});

  // Fails every pending request and closes the channel. Idempotent.
  void close();
  bool isClosed() const { return _closed; }
  qsizetype pendingRequests() const { return qsizetype(_pending.size()); }

signals:
  // The peer stopped listening: the channel ended, by either side or because
  // the incoming stream broke. Emitted once.
  void done();
  // A line that was not a usable message (bad JSON, over-long, not JSON-RPC).
  void protocolError(const QString &reason);

private:
  // How a request ended; `error` is unset for a result.
  struct Reply {
    QJsonValue result;
    std::exception_ptr error;
    bool timedOut = false;
  };

  void handleLine(const QByteArray &line);
  std::optional<QJsonValue> handleMessage(const QJsonValue &message);
  std::optional<QJsonValue> handleCall(const QJsonObject &message);
  void handleResponse(const QJsonObject &message);
  void send(const QJsonValue &message);
  void finish();

  LineChannelPtr _channel;
  QHash<QString, Method> _methods;
  std::unordered_map<qint64, OneShot<Reply>> _pending;
  qint64 _nextId = 0;
  bool _listening = false;
  bool _closed = false;
};

} // namespace tarnwick
