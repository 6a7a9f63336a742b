/*
 * Reads the agent server's event stream over HTTP and emits each decoded event as a signal.
 * connectTo waits for the response head, puts the response into a Stream and leaves _pump running
 * detached to feed the decoder. The object and its pump share the Stream: disconnectStream sets
 * stopped and cancels the response, after which the pump ends in silence. Only a stream that ends
 * or breaks by itself gives failed.
 */
#include "app/agent/opencode_sse.h"

#include "core/async/async.h"
#include "app/agent/opencode_client.h"

#include <QPointer>

namespace tarnwick {

struct OpenCodeSse::Stream {
  std::unique_ptr<HttpResponse> response;
  SseDecoder decoder;
  bool stopped = false;
};

OpenCodeSse::OpenCodeSse(std::unique_ptr<HttpClient> http, QObject *parent)
    : QObject(parent), _http(std::move(http)) {}

OpenCodeSse::~OpenCodeSse() {
  disconnectStream();
  _http->close();
}

QCoro::Task<void> OpenCodeSse::connectTo(QUrl baseUrl, QByteArray authorization) {
  disconnectStream();
  if (_disposed)
    throw OpenCodeException(QStringLiteral("The event stream is closed"));
  // Read after disconnectStream, which raises the counter; a different value after the wait means
  // that a later call took over.
  const quint64 attempt = _attempt;
  QPointer<OpenCodeSse> self(this);
  QUrl url = baseUrl;
  url.setPath(QStringLiteral("/event"));
  HttpRequest request(QByteArrayLiteral("GET"), url);
  request.setHeader("Accept", "text/event-stream");
  request.setHeader("Cache-Control", "no-cache");
  if (!authorization.isEmpty())
    request.setHeader("Authorization", authorization);
  auto sending = _http->send(std::move(request));
  auto response = co_await withTimeout(std::move(sending), kConnectTimeout);
  if (!response)
    throw TimeoutException(QStringLiteral("SSE connect failed: no answer in time"));
  const int status = (*response)->statusCode();
  if (status < 200 || status > 299)
    throw OpenCodeException(QStringLiteral("SSE connect failed: HTTP %1").arg(status));
  // A later connect or a disconnect came in between: this stream is not wanted.
  if (!self || self->_disposed || self->_attempt != attempt) {
    (*response)->cancel();
    co_return;
  }
  auto stream = std::make_shared<Stream>();
  stream->response = std::move(*response);
  self->_stream = stream;
  detach(_pump(self, stream), QStringLiteral("OpenCodeSse"));
}

QCoro::Task<void> OpenCodeSse::_pump(QPointer<OpenCodeSse> self, std::shared_ptr<Stream> stream) {
  QString failure = QStringLiteral("SSE stream closed");
  try {
    while (auto piece = co_await stream->response->read()) {
      for (auto &event : stream->decoder.feed(*piece)) {
        // The receiver of the previous event may have disconnected or deleted this object, so both
        // are tested again before each signal.
        if (stream->stopped || !self)
          co_return;
        Q_EMIT self->received(event);
      }
      if (stream->stopped || !self)
        co_return;
    }
  } catch (const std::exception &error) {
    failure = errorText(error);
  }
  if (stream->stopped || !self)
    co_return;
  // Reset before the signal, so isConnected is already false for the receiver and a stream it
  // opens in reply is not dropped here.
  self->_stream.reset();
  Q_EMIT self->failed(failure);
}

void OpenCodeSse::disconnectStream() {
  ++_attempt;
  if (!_stream)
    return;
  _stream->stopped = true;
  _stream->response->cancel();
  _stream.reset();
}

void OpenCodeSse::dispose() {
  _disposed = true;
  disconnectStream();
}

} // namespace tarnwick

#include "moc_opencode_sse.cpp"
