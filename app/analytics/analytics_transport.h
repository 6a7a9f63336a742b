#pragma once

#include "app/util/ordered_json.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace tarnwick {

class HttpClient;

// Delivers one analytics message; may fail, and its caller swallows that.
class AnalyticsTransport {
public:
  virtual ~AnalyticsTransport() = default;
  virtual QCoro::Task<> send(OrderedJsonObject message) = 0;
  // Ends the sends under way now (they fail) and refuses later ones. One
  // whose sends never wait has nothing to end.
  virtual void abort() {}
};

class AnalyticsTimeout : public std::runtime_error {
public:
  AnalyticsTimeout() : std::runtime_error("analytics send timed out") {}
};

// Posts each message as JSON to the service's capture API ("/capture/" on
// the configured host) with the project key first.
class PostHogTransport final : public AnalyticsTransport {
public:
  PostHogTransport(QString projectKey, QUrl host, std::shared_ptr<HttpClient> client,
                   std::chrono::milliseconds timeout = std::chrono::seconds(2));
  ~PostHogTransport() override;

  const QUrl &endpoint() const { return _endpoint; }
  // Throws AnalyticsTimeout when no response arrived in time, HttpError when
  // the request failed. The response's status and body are not looked at.
  QCoro::Task<> send(OrderedJsonObject message) override;
  // Aborts the HTTP client, whose network thread is gone when it returns.
  void abort() override;

private:
  QString _projectKey;
  QUrl _endpoint;
  std::shared_ptr<HttpClient> _client;
  std::chrono::milliseconds _timeout;
};

namespace detail {
// Sends nothing.
class NoopTransport final : public AnalyticsTransport {
public:
  QCoro::Task<> send(OrderedJsonObject) override { co_return; }
};
} // namespace detail

} // namespace tarnwick
