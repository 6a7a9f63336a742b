/*
 * Keeps an object's entries in a plain vector and writes a value as compact JSON. set and find
 * scan the entries from the front, so a lookup costs time in line with the number of keys. toJson
 * hands one output buffer down through write, which calls itself for nested arrays and objects.
 */
#include "app/analytics/ordered_json.h"

namespace tarnwick {

void OrderedJsonObject::set(const QString &key, OrderedJsonValue value) {
  for (auto &entry : _entries) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  _entries.emplace_back(key, std::move(value));
}

// The pointer is into the vector: a later set that adds a key may move the entries and leave it
// dangling.
const OrderedJsonValue *OrderedJsonObject::find(const QString &key) const {
  for (const auto &entry : _entries)
    if (entry.first == key)
      return &entry.second;
  return nullptr;
}

// Order counts: a, b and b, a with the same values are not equal.
bool OrderedJsonObject::operator==(const OrderedJsonObject &other) const { return _entries == other._entries; }

namespace {

void writeString(QByteArray &out, const QString &text) {
  out.append('"');
  for (const char c : text.toUtf8()) {
    // Unsigned, because a signed char makes bytes from 0x80 up negative and they would count as
    // below 0x20; this way the bytes of a multi-byte character go out as they are.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out.append("\\\"");
      break;
    case '\\':
      out.append("\\\\");
      break;
    case '\b':
      out.append("\\b");
      break;
    case '\f':
      out.append("\\f");
      break;
    case '\n':
      out.append("\\n");
      break;
    case '\r':
      out.append("\\r");
      break;
    case '\t':
      out.append("\\t");
      break;
    default:
      if (u < 0x20)
        out.append("\\u00").append(QByteArray::number(u, 16).rightJustified(2, '0'));
      else
        out.append(c);
    }
  }
  out.append('"');
}

void write(QByteArray &out, const OrderedJsonValue &value) {
  struct Visitor {
    QByteArray &out;
    void operator()(std::monostate) const { out.append("null"); }
    void operator()(bool b) const { out.append(b ? "true" : "false"); }
    void operator()(std::int64_t i) const { out.append(QByteArray::number(qint64(i))); }
    void operator()(const QString &s) const { writeString(out, s); }
    void operator()(const OrderedJsonArray &array) const {
      out.append('[');
      bool first = true;
      for (const auto &item : array) {
        if (!std::exchange(first, false))
          out.append(',');
        write(out, item);
      }
      out.append(']');
    }
    void operator()(const OrderedJsonObject &object) const {
      out.append('{');
      bool first = true;
      for (const auto &[key, item] : object.entries()) {
        if (!std::exchange(first, false))
          out.append(',');
        writeString(out, key);
        out.append(':');
        write(out, item);
      }
      out.append('}');
    }
  };
  std::visit(Visitor{out}, static_cast<const OrderedJsonValue::Variant &>(value));
}

} // namespace

QByteArray toJson(const OrderedJsonValue &value) {
  QByteArray out;
  write(out, value);
  return out;
}

} // namespace tarnwick
