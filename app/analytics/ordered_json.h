#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {

class OrderedJsonValue;
using OrderedJsonArray = std::vector<OrderedJsonValue>;

// A JSON object that keeps its keys in insertion order (QJsonObject sorts
// them). Setting a key that exists replaces its value in place.
class OrderedJsonObject {
public:
  using Entry = std::pair<QString, OrderedJsonValue>;

  void set(const QString &key, OrderedJsonValue value);
  const std::vector<Entry> &entries() const { return _entries; }
  const OrderedJsonValue *find(const QString &key) const;
  bool operator==(const OrderedJsonObject &) const;

private:
  std::vector<Entry> _entries;
};

class OrderedJsonValue
    : public std::variant<std::monostate, bool, std::int64_t, QString, OrderedJsonArray, OrderedJsonObject> {
public:
  using Variant = std::variant<std::monostate, bool, std::int64_t, QString, OrderedJsonArray, OrderedJsonObject>;
  using Variant::Variant;
  OrderedJsonValue() = default;
  OrderedJsonValue(int i) : Variant(std::int64_t(i)) {}
  OrderedJsonValue(const char *text) : Variant(QString::fromUtf8(text)) {}
};

// Compact JSON text, UTF-8, keys in their order.
QByteArray toJson(const OrderedJsonValue &value);

} // namespace tarnwick
