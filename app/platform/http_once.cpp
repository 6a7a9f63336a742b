// HTTP/1.1 over a socket of its own, for requests that must reach the server
// once. Qt's client sends a request again on a new connection when the one
// it used closes in a way it takes for an idle keep-alive connection going
// away; when the answer was already in the socket as it finished writing (a
// loaded machine, a fast server), it reads that answer without marking the
// connection as reading, and a close after part of the body then sends the
// request a second time. Here each exchange writes its request once and the
// connection ends with the response ("Connection: close").
#include "app/platform/http_once_p.h"

#include "core/async/deadline.h"
#include "core/async/one_shot.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <cstring>

namespace tarnwick::detail {

namespace {

constexpr qsizetype kLongestHead = 64 * 1024;

HttpErrorKind kindOf(QAbstractSocket::SocketError error) {
  switch (error) {
  case QAbstractSocket::SslHandshakeFailedError:
  case QAbstractSocket::SslInternalError:
  case QAbstractSocket::SslInvalidUserDataError:
    return HttpErrorKind::tlsHandshake;
  case QAbstractSocket::ConnectionRefusedError:
  case QAbstractSocket::RemoteHostClosedError:
  case QAbstractSocket::HostNotFoundError:
  case QAbstractSocket::NetworkError:
  case QAbstractSocket::SocketTimeoutError:
  case QAbstractSocket::ProxyConnectionRefusedError:
  case QAbstractSocket::ProxyConnectionClosedError:
  case QAbstractSocket::ProxyConnectionTimeoutError:
  case QAbstractSocket::ProxyNotFoundError:
  case QAbstractSocket::TemporaryError:
    return HttpErrorKind::connection;
  default:
    return HttpErrorKind::other;
  }
}

// One request and its response on one connection.
class Exchange : public QObject {
public:
  Exchange(const HttpRequest &request, const QUrl &url, const QSslConfiguration &tls)
      : _url(url), _headRequest(request.method == "HEAD") {
    const bool secure = url.scheme() == QLatin1String("https");
    if (secure) {
      auto *socket = new QSslSocket(this);
      socket->setSslConfiguration(tls);
      connect(socket, &QSslSocket::encrypted, this, [this] { _socket->write(_request); });
      _socket = socket;
    } else {
      _socket = new QTcpSocket(this);
      connect(_socket, &QTcpSocket::connected, this, [this] { _socket->write(_request); });
    }
    // The peer waits while this much is unread: a slow reader holds it back.
    _socket->setReadBufferSize(kHttpReadBufferBytes);
    connect(_socket, &QTcpSocket::readyRead, this, [this] { progressed(); });
    connect(_socket, &QTcpSocket::bytesWritten, this, [this] { progressed(); });
    connect(_socket, &QTcpSocket::disconnected, this, [this] {
      _closed = true;
      wake();
    });
    connect(_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
      // The peer's close ends a body that runs to it; the reader decides.
      if (error == QAbstractSocket::RemoteHostClosedError)
        _closed = true;
      else if (!_failure)
        _failure = HttpError(kindOf(error), _socket->errorString());
      wake();
    });
    if (request.timeout) {
      _limit = *request.timeout;
      connect(&_idle, &DeadlineTimer::expired, this, [this] {
        if (!_failure)
          _failure = HttpError(HttpErrorKind::timeout, QStringLiteral("The request timed out"));
        _socket->abort();
        wake();
      });
    }
    _request = requestText(request, url);
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    if (secure)
      static_cast<QSslSocket *>(_socket)->connectToHostEncrypted(url.host(), port);
    else
      _socket->connectToHost(url.host(), port);
  }

  ~Exchange() override { _socket->abort(); }

  // The caller's cancel: the send throws, the reads answer none.
  void cancel() {
    _cancelled = true;
    _socket->abort();
    wake();
  }
  // The client's abort: the send and the reads throw.
  void abort() {
    _aborted = true;
    _socket->abort();
    wake();
  }

  const QUrl &url() const { return _url; }
  int status() const { return _status; }
  const QByteArray &reason() const { return _reason; }
  const HttpHeaders &headers() const { return _headers; }

  // Waits for the response head; throws HttpError.
  QCoro::Task<void> head() {
    while (true) {
      throwIfEnded(true);
      _in += _socket->readAll();
      const qsizetype end = _in.indexOf("\r\n\r\n");
      if (end >= 0) {
        parseHead(_in.left(end));
        _in.remove(0, end + 4);
        // An interim answer (100 Continue) is followed by the real one.
        if (_status >= 100 && _status < 200)
          continue;
        _idle.stop();
        co_return;
      }
      if (_in.size() > kLongestHead)
        throw HttpError(HttpErrorKind::other, QStringLiteral("The response head is longer than %1 bytes").arg(kLongestHead));
      if (_closed && _socket->bytesAvailable() == 0)
        throw HttpError(HttpErrorKind::connection, QStringLiteral("The connection closed before the response"));
      co_await waitForPeer();
    }
  }

  // Up to `size` bytes of the body into `data`; none at its end or after a
  // cancel. Throws HttpError.
  QCoro::Task<std::optional<qint64>> readInto(char *data, qint64 size) {
    while (true) {
      if (_cancelled)
        co_return std::nullopt;
      throwIfEnded(false);
      if (_bodyDone)
        co_return std::nullopt;
      if (const std::optional<qint64> n = take(data, size)) {
        if (*n > 0)
          co_return *n;
        continue; // a chunk's frame was taken; look again
      }
      if (_closed && _socket->bytesAvailable() == 0) {
        if (_framing == Framing::close) {
          _bodyDone = true;
          co_return std::nullopt;
        }
        throw HttpError(HttpErrorKind::connection, QStringLiteral("The connection closed before the body ended"));
      }
      // A response let go of meanwhile is seen through the pointer.
      const QPointer<Exchange> self = this;
      co_await waitForPeer();
      if (!self)
        co_return std::nullopt;
    }
  }

private:
  enum class Framing { length, chunked, close };

  static QByteArray requestText(const HttpRequest &request, const QUrl &url) {
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
      target = "/";
    if (url.hasQuery())
      target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
      host = '[' + host + ']';
    if (url.port() != -1)
      host += ':' + QByteArray::number(url.port());
    QByteArray text = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!request.header(QByteArrayLiteral("User-Agent")))
      text += "User-Agent: Mozilla/5.0\r\n";
    for (const auto &[name, value] : request.headers)
      if (name.compare("connection", Qt::CaseInsensitive) != 0 && name.compare("host", Qt::CaseInsensitive) != 0 &&
          name.compare("content-length", Qt::CaseInsensitive) != 0)
        text += name + ": " + value + "\r\n";
    if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH")
      text += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    return text + "Connection: close\r\n\r\n" + request.body;
  }

  void parseHead(const QByteArray &head) {
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray first = lines.value(0).trimmed();
    const QList<QByteArray> parts = first.split(' ');
    bool number = false;
    _status = parts.value(1).toInt(&number);
    if (!first.startsWith("HTTP/1.") || !number)
      throw HttpError(HttpErrorKind::other, QStringLiteral("Not an HTTP response: %1").arg(QString::fromLatin1(first.left(80))));
    _reason = first.mid(first.indexOf(' ', first.indexOf(' ') + 1) + 1);
    if (parts.size() < 3)
      _reason.clear();
    _headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        _headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    const std::optional<QByteArray> encoding = findHeader(_headers, QByteArrayLiteral("transfer-encoding"));
    const std::optional<QByteArray> length = findHeader(_headers, QByteArrayLiteral("content-length"));
    if (_headRequest || _status == 204 || _status == 304 || (_status >= 100 && _status < 200)) {
      _framing = Framing::length;
      _left = 0;
    } else if (encoding && encoding->toLower().contains("chunked")) {
      _framing = Framing::chunked;
      _left = 0;
    } else if (length) {
      _framing = Framing::length;
      _left = length->toLongLong(&number);
      if (!number || _left < 0)
        throw HttpError(HttpErrorKind::other, QStringLiteral("A Content-Length that is no length"));
    } else {
      _framing = Framing::close;
    }
    _bodyDone = _framing == Framing::length && _left == 0;
  }

  // Bytes of the body at hand, into `data`: how many (0 when only a chunk's
  // frame was taken), or none when more must arrive first.
  std::optional<qint64> take(char *data, qint64 size) {
    if (_framing == Framing::chunked && _left == 0) {
      _in += _socket->readAll();
      if (_chunkEnded) { // the CRLF after a chunk's data
        if (_in.size() < 2)
          return std::nullopt;
        _in.remove(0, 2);
        _chunkEnded = false;
      }
      const qsizetype end = _in.indexOf("\r\n");
      if (end < 0)
        return std::nullopt;
      bool number = false;
      const qint64 chunk = _in.left(end).split(';').value(0).trimmed().toLongLong(&number, 16);
      if (!number || chunk < 0)
        throw HttpError(HttpErrorKind::other, QStringLiteral("A broken chunk of the body"));
      if (chunk == 0) {
        // The last chunk; what follows (trailers) is not read.
        _bodyDone = true;
        return qint64(0);
      }
      _in.remove(0, end + 2);
      _left = chunk;
      return qint64(0);
    }
    qint64 room = size;
    if (_framing != Framing::close)
      room = std::min(room, _left);
    qint64 n = 0;
    if (!_in.isEmpty()) {
      n = std::min<qint64>(room, _in.size());
      std::memcpy(data, _in.constData(), size_t(n));
      _in.remove(0, n);
    } else if (_socket->bytesAvailable() > 0) {
      n = _socket->read(data, room);
      if (n < 0)
        throw HttpError(HttpErrorKind::connection, _socket->errorString());
    }
    if (n == 0)
      return std::nullopt;
    if (_framing != Framing::close) {
      _left -= n;
      if (_left == 0) {
        if (_framing == Framing::length)
          _bodyDone = true;
        else
          _chunkEnded = true;
      }
    }
    _idle.stop();
    return n;
  }

  void throwIfEnded(bool sending) const {
    if (_aborted)
      throw HttpError(HttpErrorKind::cancelled, QStringLiteral("The request was aborted"));
    if (_cancelled && sending)
      throw HttpError(HttpErrorKind::cancelled, QStringLiteral("The request was cancelled"));
    if (_failure)
      throw *_failure;
  }

  // The next event of the connection, under the request's time-out.
  OneShot<void> waitForPeer() {
    if (_limit && !_idle.isActive())
      _idle.start(*_limit);
    _event = OneShot<void>();
    return _event;
  }

  void progressed() {
    if (_idle.isActive())
      _idle.start(*_limit);
    wake();
  }
  void wake() { _event.settle(); }

  QUrl _url;
  bool _headRequest;
  QTcpSocket *_socket = nullptr;
  QByteArray _request;
  std::optional<std::chrono::milliseconds> _limit;
  DeadlineTimer _idle;
  OneShot<void> _event;
  std::optional<HttpError> _failure;
  bool _closed = false;
  bool _cancelled = false;
  bool _aborted = false;

  int _status = 0;
  QByteArray _reason;
  HttpHeaders _headers;
  QByteArray _in; // arrived, not yet taken
  Framing _framing = Framing::close;
  qint64 _left = 0; // of the body (length) or of the chunk (chunked)
  bool _chunkEnded = false;
  bool _bodyDone = false;
};

class OnceResponse final : public HttpResponse {
public:
  explicit OnceResponse(std::unique_ptr<Exchange> exchange) : _exchange(std::move(exchange)) {}

  int statusCode() const override { return _exchange->status(); }
  QByteArray reasonPhrase() const override { return _exchange->reason(); }
  const HttpHeaders &headers() const override { return _exchange->headers(); }
  QUrl url() const override { return _exchange->url(); }

  QCoro::Task<std::optional<QByteArray>> read() override {
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    const std::optional<qint64> n = co_await readInto(piece.data(), piece.size());
    if (!n)
      co_return std::nullopt;
    piece.truncate(*n);
    co_return piece;
  }
  QCoro::Task<std::optional<qint64>> readInto(char *data, qint64 size) override {
    return _exchange->readInto(data, size);
  }
  void cancel() override { _exchange->cancel(); }

private:
  std::unique_ptr<Exchange> _exchange;
};

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

QCoro::Task<std::unique_ptr<HttpResponse>> sendOnce(HttpRequest request, QSslConfiguration tls,
                                                    std::shared_ptr<Exchanges> running) {
  QUrl url = request.url;
  for (int redirects = 0;; ++redirects) {
    auto exchange = std::make_unique<Exchange>(request, url, tls);
    std::erase_if(*running, [](const QPointer<QObject> &e) { return e.isNull(); });
    running->emplace_back(exchange.get());
    if (request.cancel)
      request.cancel->setHook([e = QPointer<Exchange>(exchange.get())] {
        if (e)
          e->cancel();
      });
    co_await exchange->head();
    const std::optional<QByteArray> location = findHeader(exchange->headers(), QByteArrayLiteral("location"));
    if (!request.followRedirects || !isRedirect(exchange->status()) || !location)
      co_return std::make_unique<OnceResponse>(std::move(exchange));
    if (redirects == request.maxRedirects)
      throw HttpError(HttpErrorKind::redirect, QStringLiteral("More than %1 redirects").arg(request.maxRedirects));
    const QUrl next = url.resolved(QUrl::fromEncoded(*location));
    if ((url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) ||
        (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")))
      throw HttpError(HttpErrorKind::redirect,
                      QStringLiteral("An insecure redirect to %1").arg(next.toDisplayString()));
    if (exchange->status() == 303) {
      request.method = QByteArrayLiteral("GET");
      request.body.clear();
    }
    url = next;
  }
}

void abortExchanges(Exchanges &running) {
  for (const QPointer<QObject> &exchange : std::exchange(running, {}))
    if (exchange)
      static_cast<Exchange *>(exchange.data())->abort();
}

} // namespace tarnwick::detail
