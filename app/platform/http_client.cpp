#include "app/platform/http_client.h"
#include "app/platform/http_once_p.h"

#include "core/async/one_shot.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cstring>

namespace tarnwick {

std::optional<QByteArray> findHeader(const HttpHeaders &headers, const QByteArray &name) {
  for (const auto &[key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  return std::nullopt;
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value) {
  headers.removeIf([&](const HttpHeader &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
  headers.append({name, value});
}

QCoro::Task<QByteArray> HttpResponse::readAll() {
  QByteArray all;
  while (auto piece = co_await read())
    all += *piece;
  co_return all;
}

QCoro::Task<std::optional<qint64>> HttpResponse::readInto(char *data, qint64 size) {
  while (_unreadAt == _unread.size()) {
    std::optional<QByteArray> piece = co_await read();
    if (!piece)
      co_return std::nullopt;
    _unread = std::move(*piece);
    _unreadAt = 0;
  }
  const qint64 n = std::min<qint64>(size, _unread.size() - _unreadAt);
  std::memcpy(data, _unread.constData() + _unreadAt, size_t(n));
  _unreadAt += n;
  co_return n;
}

namespace {

// Qt's transfer timer is a coarse one, which may fire up to 5 % before its
// interval, and its millisecond clock rounds that down further: asking for
// 20/19 of the limit and two milliseconds more makes it never end early.
std::chrono::milliseconds transferTimeoutFor(std::chrono::milliseconds limit) {
  return std::chrono::milliseconds((std::max<qint64>(1, limit.count()) * 20 + 18) / 19 + 2);
}

// Follows one QNetworkReply: wakes the awaiting coroutine on every bit of
// progress. Qt's transfer time-out aborts a reply that makes none.
class ReplyWatch : public QObject {
public:
  ReplyWatch(QNetworkReply *reply, std::shared_ptr<QNetworkAccessManager> manager,
             bool limited, int redirectsAllowed)
      : _reply(reply), _manager(std::move(manager)), _redirectsLeft(redirectsAllowed), _limited(limited) {
    const auto onProgress = [this] { wake(); };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, onProgress] {
      // The head of a redirect that Qt goes on to follow is not the answer.
      if (hasStatus() && !(isFollowedRedirect() && _redirectsLeft > 0))
        _headReady = true;
      onProgress();
    });
    connect(reply, &QNetworkReply::redirected, this, [this] { --_redirectsLeft; });
    connect(reply, &QNetworkReply::readyRead, this, onProgress);
    connect(reply, &QNetworkReply::finished, this, onProgress);
  }

  ~ReplyWatch() override {
    if (_reply) {
      disconnect(_reply, nullptr, this, nullptr);
      if (!_reply->isFinished())
        _reply->abort();
      _reply->deleteLater();
    }
  }

  QNetworkReply *reply() const { return _reply; }
  bool gone() const { return !_reply; }
  bool finished() const { return !_reply || _reply->isFinished(); }
  bool headReady() const {
    return _headReady || finished() ||
           (_reply && _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
            _reply->bytesAvailable() > 0);
  }
  bool hasStatus() const {
    return _reply && _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  }

  // The transport failure of a finished reply, when it has one.
  std::optional<HttpError> failure() const {
    if (_aborted)
      return HttpError(HttpErrorKind::cancelled, QStringLiteral("The request was aborted"));
    if (!_reply)
      return HttpError(HttpErrorKind::closed, QStringLiteral("The connection was closed"));
    const auto code = _reply->error();
    if (code == QNetworkReply::NoError)
      return std::nullopt;
    if (_cancelled)
      return HttpError(HttpErrorKind::cancelled, QStringLiteral("The request was cancelled"));
    // Only we and the transfer time-out abort a reply.
    if (_limited && code == QNetworkReply::OperationCanceledError)
      return HttpError(HttpErrorKind::timeout, QStringLiteral("The request timed out"));
    // Qt reports an HTTP error status (404, 500, ...) as an error too; it is
    // the peer's answer, not a failure of the transfer.
    if (hasStatus() && isStatusError(code, statusCode()))
      return std::nullopt;
    return HttpError(kindOf(code), _reply->errorString());
  }

  void markCancelled() {
    _cancelled = true;
    if (_reply && !_reply->isFinished())
      _reply->abort();
  }
  bool cancelled() const { return _cancelled; }

  // The client's abort: ends the reply and lets go of the manager, which
  // the client then deletes (the reply with it).
  void abort() {
    _aborted = true;
    if (_reply && !_reply->isFinished())
      _reply->abort();
    _manager.reset();
  }
  bool aborted() const { return _aborted; }

  // Awaited between checks of the reply's state: settled by the next bit of
  // progress, so the awaiting coroutine resumes from the event loop, never
  // inside one of the reply's signals (the resumed code may delete the
  // reply). A watch destroyed meanwhile is seen through a QPointer.
  OneShot<void> progressed() {
    _progress = OneShot<void>();
    return _progress;
  }

private:
public:
  bool isFollowedRedirect() const {
    static const QList<int> redirects{301, 302, 303, 305, 307, 308};
    return redirects.contains(_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) &&
           _reply->hasRawHeader("Location");
  }

private:
  int statusCode() const {
    return _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  }

  // Whether `code` is only Qt's name for an error status of the answer.
  static bool isStatusError(QNetworkReply::NetworkError code, int status) {
    if (status < 400)
      return false;
    return (code >= QNetworkReply::ContentAccessDenied &&
            code <= QNetworkReply::UnknownContentError) ||
           (code >= QNetworkReply::InternalServerError &&
            code <= QNetworkReply::UnknownServerError) ||
           // 400 and 418, and 407 from the server itself
           code == QNetworkReply::ProtocolInvalidOperationError ||
           code == QNetworkReply::ProxyAuthenticationRequiredError;
  }

  static HttpErrorKind kindOf(QNetworkReply::NetworkError code) {
    switch (code) {
    case QNetworkReply::SslHandshakeFailedError:
      return HttpErrorKind::tlsHandshake;
    case QNetworkReply::TimeoutError:
      return HttpErrorKind::timeout;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
      return HttpErrorKind::redirect;
    case QNetworkReply::OperationCanceledError:
      return HttpErrorKind::cancelled;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
      return HttpErrorKind::connection;
    default:
      return HttpErrorKind::other;
    }
  }

  void wake() { _progress.settle(); }

  QPointer<QNetworkReply> _reply;
  // Keeps the connection pool alive while this reply runs, even after the
  // client was closed.
  std::shared_ptr<QNetworkAccessManager> _manager;
  int _redirectsLeft; // 0 when redirects are not followed
  bool _limited; // a transfer time-out is set
  bool _headReady = false;
  bool _cancelled = false;
  bool _aborted = false;
  OneShot<void> _progress;
};


class DefaultHttpResponse final : public HttpResponse {
public:
  explicit DefaultHttpResponse(std::unique_ptr<ReplyWatch> watch) : _watch(std::move(watch)) {
    QNetworkReply *reply = _watch->reply();
    _status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    _reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &pair : reply->rawHeaderPairs())
      _headers.append({pair.first, pair.second});
    _url = reply->url();
  }

  int statusCode() const override { return _status; }
  QByteArray reasonPhrase() const override { return _reason; }
  const HttpHeaders &headers() const override { return _headers; }
  QUrl url() const override { return _url; }

  QCoro::Task<std::optional<QByteArray>> read() override {
    QNetworkReply *reply = co_await available();
    if (!reply)
      co_return std::nullopt;
    co_return reply->readAll();
  }

  // Straight from Qt's buffer into `data`.
  QCoro::Task<std::optional<qint64>> readInto(char *data, qint64 size) override {
    QNetworkReply *reply = co_await available();
    if (!reply)
      co_return std::nullopt;
    const qint64 n = reply->read(data, size);
    if (n <= 0)
      throw HttpError(HttpErrorKind::other, reply->errorString());
    co_return n;
  }

  void cancel() override { _watch->markCancelled(); }

private:
  // The reply once it holds unread bytes, or nullptr at the body's end.
  QCoro::Task<QNetworkReply *> available() {
    while (true) {
      if (_watch->aborted())
        throw *_watch->failure();
      if (_watch->cancelled() || _watch->gone())
        co_return nullptr;
      QNetworkReply *reply = _watch->reply();
      if (reply->bytesAvailable() > 0)
        co_return reply;
      if (reply->isFinished()) {
        if (auto failure = _watch->failure())
          throw *failure;
        co_return nullptr;
      }
      QPointer<ReplyWatch> watch = _watch.get();
      OneShot<void> progress = watch->progressed();
      co_await progress;
      if (!watch)
        co_return nullptr;
    }
  }

  std::unique_ptr<ReplyWatch> _watch;
  int _status = 0;
  QByteArray _reason;
  HttpHeaders _headers;
  QUrl _url;
};

} // namespace

void HttpCancel::cancel() {
  _cancelled = true;
  if (_hook)
    _hook();
}

void HttpCancel::setHook(std::function<void()> hook) {
  _hook = std::move(hook);
  if (_cancelled && _hook)
    _hook();
}

DefaultHttpClient::DefaultHttpClient(QSslConfiguration tls)
    : _tls(std::move(tls)),
      // Deleted through the event loop: a reply may still be inside one of
      // its signals when the last owner lets go.
      _manager(new QNetworkAccessManager(), [](QNetworkAccessManager *m) { m->deleteLater(); }),
      _pool(_manager.get()) {}

DefaultHttpClient::~DefaultHttpClient() = default;

void DefaultHttpClient::close() { _manager.reset(); }

void DefaultHttpClient::abort() {
  _manager.reset();
  for (const QPointer<QObject> &watch : std::exchange(_replies, {}))
    if (watch)
      static_cast<ReplyWatch *>(watch.data())->abort();
  detail::abortExchanges(*_exchanges);
  // No one holds the manager any more and its deletion is posted; it goes
  // now instead, and its destructor ends the network thread, so nothing
  // waits for an event loop that may not run again.
  delete _pool.data();
}

QCoro::Task<std::unique_ptr<HttpResponse>> DefaultHttpClient::send(HttpRequest request) {
  if (!_manager)
    throw HttpError(HttpErrorKind::closed, QStringLiteral("The HTTP client is closed"));
  if (request.once)
    co_return co_await detail::sendOnce(std::move(request), _tls, _exchanges);
  QNetworkRequest req(request.url);
  for (const auto &[name, value] : request.headers)
    req.setRawHeader(name, value);
  if (!request.persistentConnection)
    req.setRawHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
  req.setMaximumRedirectsAllowed(request.maxRedirects);
  req.setSslConfiguration(_tls);
  if (request.timeout)
    req.setTransferTimeout(int(transferTimeoutFor(*request.timeout).count()));

  QNetworkReply *reply = request.body.isEmpty()
                             ? _manager->sendCustomRequest(req, request.method)
                             : _manager->sendCustomRequest(req, request.method, request.body);
  // Every body is read piece by piece: without a bound Qt would take in all
  // that the peer sends, however slowly the reader goes.
  reply->setReadBufferSize(kHttpReadBufferBytes);
  auto watch = std::make_unique<ReplyWatch>(reply, _manager, request.timeout.has_value(),
                                            request.followRedirects ? request.maxRedirects : 0);
  std::erase_if(_replies, [](const QPointer<QObject> &running) { return running.isNull(); });
  _replies.emplace_back(watch.get());
  if (request.cancel)
    request.cancel->setHook([running = QPointer<ReplyWatch>(watch.get())] {
      if (running)
        running->markCancelled();
    });
  while (!watch->headReady()) {
    OneShot<void> progress = watch->progressed();
    co_await progress;
  }
  if (!watch->hasStatus()) {
    if (auto failure = watch->failure())
      throw *failure;
    throw HttpError(HttpErrorKind::other, QStringLiteral("No response from %1").arg(request.url.host()));
  }
  // Qt stops following once the allowance is used up and would hand over
  // the last redirect as if it were the answer.
  if (request.followRedirects && watch->isFollowedRedirect())
    throw HttpError(HttpErrorKind::redirect,
                    QStringLiteral("More than %1 redirects").arg(request.maxRedirects));
  co_return std::make_unique<DefaultHttpResponse>(std::move(watch));
}

namespace {

HttpClientFactory &ambientFactory() {
  static HttpClientFactory factory;
  return factory;
}

} // namespace

AmbientHttpClientOverride::AmbientHttpClientOverride(HttpClientFactory factory)
    : _previous(std::exchange(ambientFactory(), std::move(factory))) {}

AmbientHttpClientOverride::~AmbientHttpClientOverride() { ambientFactory() = std::move(_previous); }

bool AmbientHttpClientOverride::installed() { return bool(ambientFactory()); }

std::unique_ptr<HttpClient> ambientHttpClient() {
  if (const auto &factory = ambientFactory())
    return factory();
  return nullptr;
}

std::unique_ptr<HttpClient> makeHttpClient() {
  if (auto client = ambientHttpClient())
    return client;
  return std::make_unique<DefaultHttpClient>();
}

} // namespace tarnwick
