/*
 * Writes and reads JSON while keeping object members in order. Writing visits the value's variant
 * and recurses through arrays and objects, appending UTF-8 to one byte array; a negative indent
 * selects compact text at every level. Reading is a recursive descent over UTF-16 text with one
 * shared position: a rule starts on its first character, moves the position past what it consumed
 * and reports malformed input by returning false. The byte overload decodes first, then both
 * overloads run the same parser.
 */
#include "app/util/ordered_json.h"

#include <QLocale>
#include <QStringDecoder>

#include <cmath>

namespace tarnwick {

void OrderedJsonObject::set(const QString &key, OrderedJsonValue value) { _members.put(key, std::move(value)); }

// Integers above 2^53 in magnitude may lose their lowest digits in the conversion; use
// as<std::int64_t>() where the exact value matters.
std::optional<double> OrderedJsonValue::number() const {
  if (const auto *i = as<std::int64_t>())
    return double(*i);
  if (const auto *d = as<double>())
    return *d;
  return std::nullopt;
}

namespace {

void writeString(QByteArray &out, const QString &text) {
  out.append('"');
  for (const char c : text.toUtf8()) {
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

void writeDouble(QByteArray &out, double d) {
  // JSON has no infinity or NaN, so such a value reads back as null and not as a number.
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  // The shortest text that reads back as the same double: 0.1 stays "0.1", 2.0 gives "2" and gets
  // its ".0" below, and 1e+30 is left alone because its exponent already marks it as a double.
  const QByteArray text = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
  out.append(text);
  // Keeps a whole double a double when it is read back.
  if (!text.contains('.') && !text.contains('e'))
    out.append(".0");
}

void breakLine(QByteArray &out, int level) {
  out.append('\n');
  out.append(QByteArray(2 * level, ' '));
}

// `indent` < 0 writes compact text.
void write(QByteArray &out, const OrderedJsonValue &value, int indent) {
  // `indent` is the level of the value being written: its items go one level deeper and its
  // closing bracket returns to it. For {"a":[1]} from level 0, the key gets 2 spaces, the 1 gets 4
  // and the "]" gets 2.
  struct Visitor {
    QByteArray &out;
    int indent;
    void operator()(std::monostate) const { out.append("null"); }
    void operator()(bool b) const { out.append(b ? "true" : "false"); }
    void operator()(std::int64_t i) const { out.append(QByteArray::number(qint64(i))); }
    void operator()(double d) const { writeDouble(out, d); }
    void operator()(const QString &s) const { writeString(out, s); }
    void operator()(const OrderedJsonArray &array) const {
      out.append('[');
      bool first = true;
      for (const auto &item : array) {
        if (!std::exchange(first, false))
          out.append(',');
        if (indent >= 0)
          breakLine(out, indent + 1);
        write(out, item, indent < 0 ? indent : indent + 1);
      }
      if (indent >= 0 && !array.empty())
        breakLine(out, indent);
      out.append(']');
    }
    void operator()(const OrderedJsonObject &object) const {
      out.append('{');
      bool first = true;
      for (const auto &[key, item] : object.entries()) {
        if (!std::exchange(first, false))
          out.append(',');
        if (indent >= 0)
          breakLine(out, indent + 1);
        writeString(out, key);
        out.append(indent >= 0 ? ": " : ":");
        write(out, item, indent < 0 ? indent : indent + 1);
      }
      if (indent >= 0 && !object.isEmpty())
        breakLine(out, indent);
      out.append('}');
    }
  };
  // The cast hands std::visit the variant base itself, so it does not depend on library support
  // for classes derived from std::variant.
  std::visit(Visitor{out, indent}, static_cast<const OrderedJsonValue::Variant &>(value));
}

// Holds a view, so the text must outlive the parser. Position and depth are not restored after a
// failure, which makes an instance good for one document() call.
class Parser {
public:
  Parser(QStringView text, int maxDepth) : _s(text), _maxDepth(maxDepth) {}

  std::optional<OrderedJsonValue> document() {
    OrderedJsonValue out;
    skipSpace();
    if (!value(out))
      return std::nullopt;
    skipSpace();
    // Anything but whitespace after the value is an error, which rejects "1 2" and also "01",
    // where number() stops after the zero.
    if (_i != _s.size())
      return std::nullopt;
    return out;
  }

private:
  bool atEnd() const { return _i >= _s.size(); }
  // The end reads as NUL, which matches no JSON token, so the rules can test the next character
  // without a bounds check.
  char16_t peek() const { return atEnd() ? u'\0' : _s[_i].unicode(); }
  void skipSpace() {
    while (!atEnd() && (peek() == u' ' || peek() == u'\t' || peek() == u'\n' || peek() == u'\r'))
      ++_i;
  }
  bool literal(QStringView word) {
    if (_s.mid(_i).startsWith(word)) {
      _i += word.size();
      return true;
    }
    return false;
  }

  bool value(OrderedJsonValue &out) {
    switch (peek()) {
    case u'{':
      return object(out);
    case u'[':
      return array(out);
    case u'"': {
      QString text;
      if (!string(text))
        return false;
      out = std::move(text);
      return true;
    }
    case u't':
      // `out` is set before the word is checked; after a false return its content means nothing
      // and callers drop it.
      out = true;
      return literal(u"true");
    case u'f':
      out = false;
      return literal(u"false");
    case u'n':
      out = OrderedJsonValue();
      return literal(u"null");
    default:
      return number(out);
    }
  }

  bool object(OrderedJsonValue &out) {
    // Counts the arrays and objects now open, which bounds the recursion. With a limit of 1, "[1]"
    // parses and "[[1]]" fails. Error returns skip the decrement because they end the whole parse.
    if (++_depth > _maxDepth)
      return false;
    ++_i;
    OrderedJsonObject object;
    skipSpace();
    if (peek() == u'}') {
      ++_i;
    } else {
      for (;;) {
        skipSpace();
        QString key;
        // A comma leads back here, so a trailing one as in {"a":1,} fails for want of a key.
        if (peek() != u'"' || !string(key))
          return false;
        skipSpace();
        if (peek() != u':')
          return false;
        ++_i;
        skipSpace();
        OrderedJsonValue item;
        if (!value(item))
          return false;
        object.set(key, std::move(item));
        skipSpace();
        if (peek() == u',') {
          ++_i;
          continue;
        }
        if (peek() != u'}')
          return false;
        ++_i;
        break;
      }
    }
    --_depth;
    out = std::move(object);
    return true;
  }

  bool array(OrderedJsonValue &out) {
    if (++_depth > _maxDepth)
      return false;
    ++_i;
    OrderedJsonArray array;
    skipSpace();
    if (peek() == u']') {
      ++_i;
    } else {
      for (;;) {
        skipSpace();
        OrderedJsonValue item;
        // In "[1,]" the "]" reaches number(), which finds no digit and fails.
        if (!value(item))
          return false;
        array.push_back(std::move(item));
        skipSpace();
        if (peek() == u',') {
          ++_i;
          continue;
        }
        if (peek() != u']')
          return false;
        ++_i;
        break;
      }
    }
    --_depth;
    out = std::move(array);
    return true;
  }

  bool string(QString &out) {
    ++_i; // opening quote
    while (!atEnd()) {
      const char16_t c = peek();
      ++_i;
      if (c == u'"')
        return true;
      if (c < 0x20)
        return false;
      if (c != u'\\') {
        out.append(QChar(c));
        continue;
      }
      // A backslash at the very end reads NUL here and fails in the default case.
      const char16_t e = peek();
      ++_i;
      switch (e) {
      case u'"':
      case u'\\':
      case u'/':
        out.append(QChar(e));
        break;
      case u'b':
        out.append(u'\b');
        break;
      case u'f':
        out.append(u'\f');
        break;
      case u'n':
        out.append(u'\n');
        break;
      case u'r':
        out.append(u'\r');
        break;
      case u't':
        out.append(u'\t');
        break;
      case u'u': {
        if (_i + 4 > _s.size())
          return false;
        char16_t code = 0;
        for (qsizetype k = _i; k < _i + 4; ++k) {
          const char16_t h = _s[k].unicode();
          const int digit = h >= u'0' && h <= u'9'   ? h - u'0'
                            : h >= u'a' && h <= u'f' ? h - u'a' + 10
                            : h >= u'A' && h <= u'F' ? h - u'A' + 10
                                                     : -1;
          if (digit < 0)
            return false;
          code = char16_t(code * 16 + digit);
        }
        out.append(QChar(code));
        _i += 4;
        break;
      }
      default:
        return false;
      }
    }
    return false;
  }

  bool digits() {
    const qsizetype start = _i;
    while (!atEnd() && peek() >= u'0' && peek() <= u'9')
      ++_i;
    return _i > start;
  }

  bool number(OrderedJsonValue &out) {
    const qsizetype start = _i;
    if (peek() == u'-')
      ++_i;
    if (peek() == u'0')
      ++_i;
    else if (!digits())
      return false;
    bool integral = true;
    if (peek() == u'.') {
      ++_i;
      integral = false;
      if (!digits())
        return false;
    }
    if (peek() == u'e' || peek() == u'E') {
      ++_i;
      integral = false;
      if (peek() == u'+' || peek() == u'-')
        ++_i;
      if (!digits())
        return false;
    }
    const QStringView text = _s.mid(start, _i - start);
    bool ok = false;
    // An integer too large for 64 bits, such as 9223372036854775808, falls through and becomes a
    // double.
    if (integral) {
      const qlonglong i = text.toLongLong(&ok);
      if (ok) {
        out = std::int64_t(i);
        return true;
      }
    }
    const double d = text.toDouble(&ok);
    // An overflow answers infinity with ok false; JSON has no such number.
    if (!ok)
      return false;
    out = d;
    return true;
  }

  QStringView _s;
  qsizetype _i = 0;
  int _maxDepth;
  int _depth = 0;
};

} // namespace

QByteArray toJson(const OrderedJsonValue &value) {
  QByteArray out;
  write(out, value, -1);
  return out;
}

QByteArray toIndentedJson(const OrderedJsonValue &value) {
  QByteArray out;
  write(out, value, 0);
  return out;
}

std::optional<OrderedJsonValue> parseOrderedJson(const QByteArray &utf8, int maxDepth) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  // Naming QString as the type makes the decoding happen on this line; the decoder's result
  // converts lazily, and hasError() must be asked afterwards. The string also has to live until
  // document() returns.
  const QString text = decoder(utf8);
  if (decoder.hasError())
    return std::nullopt;
  return Parser(text, maxDepth).document();
}

std::optional<OrderedJsonValue> parseOrderedJson(QStringView text, int maxDepth) {
  return Parser(text, maxDepth).document();
}

} // namespace tarnwick
