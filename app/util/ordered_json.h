#pragma once

#include "core/util/ordered_map.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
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
  using Members = OrderedMap<QString, OrderedJsonValue>;

  void set(const QString &key, OrderedJsonValue value);
  const Members::Entries &entries() const { return _members.entries(); }
  const OrderedJsonValue *find(const QString &key) const { return _members.find(key); }
  bool isEmpty() const { return _members.empty(); }
  bool operator==(const OrderedJsonObject &other) const { return _members == other._members; }

private:
  Members _members;
};

class OrderedJsonValue
    : public std::variant<std::monostate, bool, std::int64_t, double, QString, OrderedJsonArray,
                          OrderedJsonObject> {
public:
  using Variant =
      std::variant<std::monostate, bool, std::int64_t, double, QString, OrderedJsonArray, OrderedJsonObject>;
  using Variant::Variant;
  OrderedJsonValue() = default;
  OrderedJsonValue(int i) : Variant(std::int64_t(i)) {}
  OrderedJsonValue(const char *text) : Variant(QString::fromUtf8(text)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  template <typename T> const T *as() const { return std::get_if<T>(this); }
  // The number as a double, for integers and doubles alike.
  std::optional<double> number() const;
};

// Compact JSON text, UTF-8, keys in their order.
QByteArray toJson(const OrderedJsonValue &value);
// The same with two spaces of indent per level, one member or element per
// line and `"key": value`; empty objects and arrays stay "{}" and "[]". No
// final newline.
QByteArray toIndentedJson(const OrderedJsonValue &value);

// Strict JSON (RFC 8259) that keeps object members in file order; a repeated
// key keeps its first place and takes the last value. Integers that fit 64
// bits are integers, other numbers doubles. None for malformed text, invalid
// UTF-8 or nesting deeper than `maxDepth` levels.
std::optional<OrderedJsonValue> parseOrderedJson(const QByteArray &utf8, int maxDepth = 512);
// The same over text already decoded.
std::optional<OrderedJsonValue> parseOrderedJson(QStringView text, int maxDepth = 512);

} // namespace tarnwick
