#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace tarnwick::engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<QString, EncodableValue>;

// A value the standard codec carries: null, bool, 32- and 64-bit integers,
// double, text, byte list, list, and map with text keys. The integer widths
// stay apart so a value decodes to the kind it was encoded from.
class EncodableValue
    : public std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString,
                          QByteArray, EncodableList, EncodableMap> {
public:
  using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString,
                               QByteArray, EncodableList, EncodableMap>;
  using Variant::Variant;
  using Variant::operator=;

  EncodableValue() = default;
  EncodableValue(const char *text) : Variant(QString::fromUtf8(text)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  template <typename T> bool is() const { return std::holds_alternative<T>(*this); }
  template <typename T> const T *get() const { return std::get_if<T>(this); }

  // Either integer width, widened.
  std::optional<std::int64_t> integer() const;
  // The text, or none when the value is not text.
  std::optional<QString> text() const;
  // The entry of a map value, or none when this is no map or has no such key.
  const EncodableValue *find(const QString &key) const;

  QString debugString() const;
};

} // namespace tarnwick::engine
