#include "app/analytics/analytics_transport.h"

#include "app/platform/http_client.h"
#include "app/platform/one_shot.h"

#include <QTimer>

#include <exception>

namespace tarnwick {

namespace {

// The head of the response, or its failure: whichever comes first of that
// and the time limit settles the race.
using Outcome = std::exception_ptr; // null: a response arrived

QCoro::Task<> postRequest(std::shared_ptr<HttpClient> client, HttpRequest request, OneShot<Outcome> race) {
  try {
    QCoro::Task<std::unique_ptr<HttpResponse>> sending = client->send(std::move(request));
    std::unique_ptr<HttpResponse> response = co_await sending;
    response->cancel();
    race.settle(nullptr);
  } catch (...) {
    race.settle(std::current_exception());
  }
}

} // namespace

PostHogTransport::PostHogTransport(QString projectKey, QUrl host, std::shared_ptr<HttpClient> client,
                                   std::chrono::milliseconds timeout)
    : _projectKey(std::move(projectKey)), _endpoint(host.resolved(QUrl(QStringLiteral("/capture/")))),
      _client(std::move(client)), _timeout(timeout) {}

PostHogTransport::~PostHogTransport() = default;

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

  OneShot<Outcome> race;
  postRequest(_client, std::move(request), race);
  if (!race.settled())
    QTimer::singleShot(_timeout, [race] { race.settle(std::make_exception_ptr(AnalyticsTimeout())); });
  const Outcome failure = co_await race;
  if (failure)
    std::rethrow_exception(failure);
}

} // namespace tarnwick
