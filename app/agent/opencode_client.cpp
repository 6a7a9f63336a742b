/*
 * Talks JSON over HTTP to the agent server and turns its answers into plain lists. Reads go
 * through _getObject, which checks the status and insists on a JSON object; setDefaultModel builds
 * its own PATCH and checks the status itself. Both use _call, which limits the time of the
 * exchange, and through it _send, which adds the authorization and collects the body. A base
 * address must be set first, or _url throws. Failed calls reach the caller as exceptions, while
 * entries of an unexpected shape in a good answer are skipped or filled with defaults.
 */
#include "app/agent/opencode_client.h"

#include "core/async/async.h"

namespace tarnwick {

QString jsonText(const OrderedJsonValue &value) {
  if (const auto *text = value.as<QString>())
    return *text;
  if (const auto *integer = value.as<std::int64_t>())
    return QString::number(*integer);
  // Whatever is neither a string nor a 64-bit integer is written as JSON, so a null would give
  // "null"; jsonTextOf filters null out before it gets here.
  return QString::fromUtf8(toJson(value));
}

std::optional<QString> jsonTextOf(const OrderedJsonObject &object, const QString &key) {
  const OrderedJsonValue *value = object.find(key);
  if (!value || value->isNull())
    return std::nullopt;
  return jsonText(*value);
}

namespace {

// Each key of `models` with the value's "name" when it has one.
std::vector<std::pair<QString, QString>> modelsOf(const OrderedJsonObject &models) {
  std::vector<std::pair<QString, QString>> out;
  for (const auto &[id, value] : models.entries()) {
    QString name = id;
    if (const auto *object = value.as<OrderedJsonObject>()) {
      // A missing or null name leaves the id as the name.
      if (auto given = jsonTextOf(*object, QStringLiteral("name")))
        name = *given;
    }
    out.emplace_back(id, name);
  }
  return out;
}

} // namespace

OpenCodeClient::OpenCodeClient(std::unique_ptr<HttpClient> http) : _http(std::move(http)) {}

QUrl OpenCodeClient::_url(const QString &path) const {
  if (!_baseUrl)
    throw OpenCodeException(QStringLiteral("OpenCodeClient is not attached to a server"));
  QUrl url = *_baseUrl;
  // setPath replaces any path the base address has; the rest of the address is kept.
  url.setPath(path);
  return url;
}

QCoro::Task<OpenCodeClient::Answer> OpenCodeClient::_send(HttpRequest request) {
  request.timeout = kCallTimeout;
  if (!_authorization.isEmpty())
    request.setHeader("Authorization", _authorization);
  auto response = co_await _http->send(std::move(request));
  Answer answer;
  answer.status = response->statusCode();
  while (auto piece = co_await response->read()) {
    // Tested before the append, so the collected body never grows past kMaxBodyBytes; one of
    // exactly 32 MiB still passes.
    if (answer.body.size() + piece->size() > kMaxBodyBytes) {
      response->cancel();
      throw OpenCodeException(QStringLiteral("The agent server's answer is too large"));
    }
    answer.body.append(*piece);
  }
  co_return answer;
}

QCoro::Task<OpenCodeClient::Answer> OpenCodeClient::_call(HttpRequest request) {
  auto sending = _send(std::move(request));
  // This limit spans the head and the body together, so a server that sends its body in a slow
  // trickle is given up after 15 seconds too.
  auto answer = co_await withTimeout(std::move(sending), kCallTimeout);
  if (!answer)
    throw TimeoutException(QStringLiteral("The agent server did not answer in time"));
  co_return std::move(*answer);
}

QCoro::Task<OrderedJsonObject> OpenCodeClient::_getObject(QString path) {
  HttpRequest request(QByteArrayLiteral("GET"), _url(path));
  request.setHeader("Accept", "application/json");
  const Answer answer = co_await _call(std::move(request));
  if (answer.status < 200 || answer.status > 299)
    throw OpenCodeException(QStringLiteral("HTTP %1: %2")
                                .arg(answer.status)
                                .arg(QString::fromUtf8(answer.body)));
  // An empty body with a good status counts as an empty object; the list calls then find no keys
  // and return empty lists.
  if (answer.body.isEmpty())
    co_return OrderedJsonObject();
  auto value = parseOrderedJson(answer.body);
  auto *object = value ? std::get_if<OrderedJsonObject>(&*value) : nullptr;
  if (!object)
    throw OpenCodeException(QStringLiteral("Expected JSON object"));
  co_return std::move(*object);
}

QCoro::Task<OpenCodeProviderList> OpenCodeClient::listProviders() {
  const OrderedJsonObject root = co_await _getObject(QStringLiteral("/provider"));
  OpenCodeProviderList list;
  if (const auto *all = root.find(QStringLiteral("all"))) {
    if (const auto *entries = all->as<OrderedJsonArray>()) {
      for (const auto &entry : *entries) {
        const auto *object = entry.as<OrderedJsonObject>();
        if (!object)
          continue;
        OpenCodeProviderInfo info;
        info.id = jsonTextOf(*object, QStringLiteral("id")).value_or(QString());
        // Without a name the id stands in; without an id as well both stay empty and the entry is
        // still listed.
        info.name = jsonTextOf(*object, QStringLiteral("name")).value_or(info.id);
        if (const auto *models = object->find(QStringLiteral("models"))) {
          if (const auto *modelObject = models->as<OrderedJsonObject>())
            info.models = modelsOf(*modelObject);
        }
        // A provider whose models are missing or not an object stays in this list with no models,
        // whereas listModels leaves it out.
        list.all.push_back(std::move(info));
      }
    }
  }
  if (const auto *connected = root.find(QStringLiteral("connected"))) {
    if (const auto *entries = connected->as<OrderedJsonArray>()) {
      for (const auto &entry : *entries)
        list.connected.append(jsonText(entry));
    }
  }
  co_return list;
}

QCoro::Task<std::vector<OpenCodeModelEntry>> OpenCodeClient::listModels() {
  const OrderedJsonObject root = co_await _getObject(QStringLiteral("/config/providers"));
  std::vector<OpenCodeModelEntry> out;
  const auto *providers = root.find(QStringLiteral("providers"));
  const auto *entries = providers ? providers->as<OrderedJsonArray>() : nullptr;
  if (!entries)
    co_return out;
  for (const auto &entry : *entries) {
    const auto *object = entry.as<OrderedJsonObject>();
    if (!object)
      continue;
    const auto *models = object->find(QStringLiteral("models"));
    const auto *modelObject = models ? models->as<OrderedJsonObject>() : nullptr;
    if (!modelObject)
      continue;
    const QString providerId = jsonTextOf(*object, QStringLiteral("id")).value_or(QString());
    const QString providerName = jsonTextOf(*object, QStringLiteral("name")).value_or(providerId);
    // A provider named "P" with a model named "M" gives the label "P / M"; the two ids travel
    // beside it because setDefaultModel takes ids, not names.
    for (const auto &[modelId, modelName] : modelsOf(*modelObject))
      out.push_back({providerName + QStringLiteral(" / ") + modelName, modelId, providerId});
  }
  co_return out;
}

QCoro::Task<void> OpenCodeClient::setDefaultModel(QString providerId, QString modelId) {
  HttpRequest request(QByteArrayLiteral("PATCH"), _url(QStringLiteral("/config")));
  request.setHeader("Content-Type", "application/json");
  OrderedJsonObject body;
  body.set(QStringLiteral("model"), providerId + u'/' + modelId);
  request.body = toJson(OrderedJsonValue(std::move(body)));
  const Answer answer = co_await _call(std::move(request));
  if (answer.status < 200 || answer.status > 299)
    throw OpenCodeException(QStringLiteral("setDefaultModel failed: %1 %2")
                                .arg(answer.status)
                                .arg(QString::fromUtf8(answer.body)));
}

} // namespace tarnwick
