#pragma once

#include "app/agent/sse_decoder.h"
#include "app/platform/http_client.h"
#include "app/util/ordered_json.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <memory>

namespace tarnwick {

// The agent server's event stream (GET /event) as JSON objects, one signal
// each. Loss of the stream is a `failed` signal; reconnecting is the
// caller's choice.
class OpenCodeSse : public QObject {
  Q_OBJECT

public:
  // The response head must come within this; the body may wait without end.
  static constexpr std::chrono::milliseconds kConnectTimeout{15000};

  explicit OpenCodeSse(std::unique_ptr<HttpClient> http = makeHttpClient(), QObject *parent = nullptr);
  ~OpenCodeSse() override;

  // Replaces any stream by a new one; fails with "SSE connect failed: HTTP
  // <status>" for a status outside 200-299. A non-empty `authorization` goes
  // as the "Authorization" header.
  QCoro::Task<void> connectTo(QUrl baseUrl, QByteArray authorization = {});
  // Stops the current stream; no more signals come from it.
  void disconnectStream();
  // disconnectStream, and no signal ever again.
  void dispose();
  bool isConnected() const { return bool(_stream); }

Q_SIGNALS:
  // One decoded event. A receiver may disconnect or dispose: the rest of
  // what arrived with it is then dropped.
  void received(const tarnwick::OrderedJsonObject &event);
  // The stream broke ("SSE stream closed" when it ended).
  void failed(const QString &message);

private:
  struct Stream;
  static QCoro::Task<void> _pump(QPointer<OpenCodeSse> self, std::shared_ptr<Stream> stream);

  std::unique_ptr<HttpClient> _http;
  std::shared_ptr<Stream> _stream;
  // Raised by every disconnect, so a connect still waiting for its head
  // knows it was overtaken.
  quint64 _attempt = 0;
  bool _disposed = false;
};

} // namespace tarnwick
