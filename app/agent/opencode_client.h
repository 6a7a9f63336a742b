#pragma once

#include "core/host/errors.h"
#include "app/platform/http_client.h"
#include "app/util/ordered_json.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// A failed call to the agent server; the message is what the caller shows.
class OpenCodeException : public AppException {
public:
  using AppException::AppException;
};

// The text form of a value read from the agent: text as is, numbers as
// numbers, anything else compact JSON.
QString jsonText(const OrderedJsonValue &value);
// The text form of `object[key]`; none when absent or null.
std::optional<QString> jsonTextOf(const OrderedJsonObject &object, const QString &key);

struct OpenCodeProviderInfo {
  QString id;
  QString name;
  // Model id to model name, in the server's order.
  std::vector<std::pair<QString, QString>> models;
};

struct OpenCodeProviderList {
  std::vector<OpenCodeProviderInfo> all;
  QStringList connected;
};

struct OpenCodeModelEntry {
  QString label;
  QString modelId;
  QString providerId;
  bool operator==(const OpenCodeModelEntry &) const = default;
};

// Request and response calls to a running agent server.
class OpenCodeClient {
public:
  static constexpr std::chrono::milliseconds kCallTimeout{15000};
  static constexpr qsizetype kMaxBodyBytes = 32 * 1024 * 1024;

  explicit OpenCodeClient(std::unique_ptr<HttpClient> http = makeHttpClient());

  const std::optional<QUrl> &baseUrl() const { return _baseUrl; }
  void setBaseUrl(std::optional<QUrl> url) { _baseUrl = std::move(url); }
  // The "Authorization" header of every request; none when empty.
  void setAuthorization(QByteArray value) { _authorization = std::move(value); }

  // GET /provider.
  QCoro::Task<OpenCodeProviderList> listProviders();
  // GET /config/providers: every model of every provider, in order.
  QCoro::Task<std::vector<OpenCodeModelEntry>> listModels();
  // PATCH /config {"model": "<provider>/<model>"}.
  QCoro::Task<void> setDefaultModel(QString providerId, QString modelId);
  void close() { _http->close(); }

private:
  struct Answer {
    int status = 0;
    QByteArray body;
  };
  QCoro::Task<Answer> _call(HttpRequest request);
  QCoro::Task<Answer> _send(HttpRequest request);
  QCoro::Task<OrderedJsonObject> _getObject(QString path);
  QUrl _url(const QString &path) const;

  std::unique_ptr<HttpClient> _http;
  std::optional<QUrl> _baseUrl;
  QByteArray _authorization;
};

} // namespace tarnwick
