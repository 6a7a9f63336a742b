#pragma once

#include "core/host/host_platform.h"
#include "app/platform/http_error.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace tarnwick {

using HttpHeader = std::pair<QByteArray, QByteArray>;
using HttpHeaders = QList<HttpHeader>;

// The value of the first header called `name` (letter case ignored).
std::optional<QByteArray> findHeader(const HttpHeaders &headers, const QByteArray &name);

// Ends a request from outside, whatever it is waiting for: its send (the
// connection, the response head) throws HttpError (cancelled) and its
// body's reads answer none, at once. One per request.
class HttpCancel {
public:
  void cancel();
  bool cancelled() const { return _cancelled; }
  // Set by the client that sends the request; run by cancel(), at once when
  // it was already cancelled.
  void setHook(std::function<void()> hook);

private:
  bool _cancelled = false;
  std::function<void()> _hook;
};

// One request. A request is a value: sending does not consume it, so a copy
// can be sent again.
struct HttpRequest {
  QByteArray method = QByteArrayLiteral("GET");
  QUrl url;
  HttpHeaders headers;
  QByteArray body;
  bool followRedirects = true;
  int maxRedirects = 5;
  bool persistentConnection = true;
  // The longest wait without progress, for the response head and for each
  // piece of the body; none waits without bound.
  std::optional<std::chrono::milliseconds> timeout;
  // Absent: the request ends only by itself or by HttpResponse::cancel.
  std::shared_ptr<HttpCancel> cancel;
  // Sent once, on a connection of its own that ends with the response, and
  // never sent again by the client: Qt's sends a request a second time when
  // a connection closes in a way it takes for an idle one going away, on a
  // loaded machine also after part of the answer had come. For a request
  // whose every sending the server counts (a download's attempt).
  bool once = false;

  HttpRequest() = default;
  HttpRequest(QByteArray method, QUrl url) : method(std::move(method)), url(std::move(url)) {}

  // Replaces every header called `name` (letter case ignored) by one.
  void setHeader(const QByteArray &name, const QByteArray &value);
  std::optional<QByteArray> header(const QByteArray &name) const {
    return findHeader(headers, name);
  }
};

// The most of a body that Qt holds unread: beyond it the connection waits
// for the reader, so a slow reader does not grow memory. Qt's network thread
// stops at the limit until the reader has taken the buffer, so a limit near
// the size of one read leaves the two threads taking turns.
constexpr qint64 kHttpReadBufferBytes = 4 * 1024 * 1024;

// A response whose head has arrived; the body is read piece by piece.
class HttpResponse {
public:
  virtual ~HttpResponse() = default;

  virtual int statusCode() const = 0;
  virtual QByteArray reasonPhrase() const = 0;
  virtual const HttpHeaders &headers() const = 0;
  // The address the response came from (after redirects).
  virtual QUrl url() const = 0;
  std::optional<QByteArray> header(const QByteArray &name) const {
    return findHeader(headers(), name);
  }

  // The next piece of the body, or none at its end (and after `cancel`).
  // A failure while reading throws HttpError.
  virtual QCoro::Task<std::optional<QByteArray>> read() = 0;
  // The same into `data`, which has room for `size` (above 0) bytes: how
  // many it took (at least one), or none at the end. Spares the allocation
  // and copy of a piece; a body is read through one of the two, not both.
  virtual QCoro::Task<std::optional<qint64>> readInto(char *data, qint64 size);
  // Stops receiving the body; later reads answer none.
  virtual void cancel() = 0;

  // The rest of the body.
  QCoro::Task<QByteArray> readAll();

private:
  // What readInto() took from read() and has not handed over yet.
  QByteArray _unread;
  qsizetype _unreadAt = 0;
};

class HttpClient {
public:
  virtual ~HttpClient() = default;
  // Answers once the response head has arrived; throws HttpError.
  virtual QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request) = 0;
  // Refuses new requests. Requests already running complete normally; the
  // connections go away with the last of them.
  virtual void close() = 0;
  // Refuses new requests and ends the running ones now: their sends and
  // reads throw HttpError (cancelled), and the connections, with Qt's
  // network thread, are gone when it returns. For the end of the process,
  // where nothing may wait on a silent peer.
  virtual void abort() = 0;
};

// The client over Qt Network. Each client has its own connection pool and
// TLS configuration.
class DefaultHttpClient final : public HttpClient {
public:
  explicit DefaultHttpClient(QSslConfiguration tls = QSslConfiguration::defaultConfiguration());
  ~DefaultHttpClient() override;

  QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request) override;
  void close() override;
  void abort() override;
  bool isClosed() const { return !_manager; }

private:
  QSslConfiguration _tls;
  std::shared_ptr<QNetworkAccessManager> _manager;
  // The manager itself, which outlives _manager while replies run.
  QPointer<QNetworkAccessManager> _pool;
  // The watches of the replies sent (they are QObjects private to the
  // client's source), for abort(); one whose reply was let go is null.
  std::vector<QPointer<QObject>> _replies;
  // The same for the requests sent once, which a send may still add to
  // after the client is gone.
  std::shared_ptr<std::vector<QPointer<QObject>>> _exchanges = std::make_shared<std::vector<QPointer<QObject>>>();
};

using HttpClientFactory = std::function<std::unique_ptr<HttpClient>()>;

// The process-wide override of the client that code makes for itself (the
// ambient client): tests install a factory for the guard's lifetime. Guards
// nest; the innermost wins.
class AmbientHttpClientOverride {
public:
  explicit AmbientHttpClientOverride(HttpClientFactory factory);
  ~AmbientHttpClientOverride();
  AmbientHttpClientOverride(const AmbientHttpClientOverride &) = delete;
  AmbientHttpClientOverride &operator=(const AmbientHttpClientOverride &) = delete;

  static bool installed();

private:
  HttpClientFactory _previous;
};

// A client from the ambient override when one is installed, else nullptr.
std::unique_ptr<HttpClient> ambientHttpClient();
// The ambient client when an override is installed, else a new default client.
std::unique_ptr<HttpClient> makeHttpClient();

// The client for downloads and release look-ups: on Windows one that
// recovers missing trust roots (WindowsRootsClient), elsewhere
// makeHttpClient(). The caller owns it and closes it.
std::unique_ptr<HttpClient> studioHttpClient(const HostPlatform &host = currentHost());

} // namespace tarnwick
