#include "app/analytics/analytics_transport.h"

#include "app/platform/http_client.h"
#include "core/async/async.h"

namespace tarnwick {

namespace {

// Answers once the head of the response is there; the body is not read.
QCoro::Task<> postRequest(std::shared_ptr<HttpClient> client, HttpRequest request) {
  QCoro::Task<std::unique_ptr<HttpResponse>> sending = client->send(std::move(request));
  std::unique_ptr<HttpResponse> response = co_await sending;
  response->cancel();
}

} // namespace

PostHogTransport::PostHogTransport(QString projectKey, QUrl host, std::shared_ptr<HttpClient> client,
                                   std::chrono::milliseconds timeout)
    : _projectKey(std::move(projectKey)), _endpoint(host.resolved(QUrl(QStringLiteral("/capture/")))),
      _client(std::move(client)), _timeout(timeout) {}

PostHogTransport::~PostHogTransport() = default;

void PostHogTransport::abort() { _client->abort(); }

QCoro::Task<> PostHogTransport::send(OrderedJsonObject message) {
  OrderedJsonObject body;
  body.set(QStringLiteral("api_key"), _projectKey);
  for (const auto &[key, value] : message.entries())
    body.set(key, value);

  HttpRequest request(QByteArrayLiteral("POST"), _endpoint);
  request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
  request.body = toJson(body);
  // The request itself gives up a little later, so a silent server holds
  // nothing for long after the send has failed.
  request.timeout = _timeout * 2;

  QCoro::Task<bool> race = withTimeout(postRequest(_client, std::move(request)), _timeout);
  if (!co_await race)
    throw AnalyticsTimeout();
}

} // namespace tarnwick
