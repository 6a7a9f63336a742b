/*
 * Translates values, method calls and replies to and from the bytes of the standard codec. Writer
 * and Reader mirror each other: a value is a tag byte followed by its payload, and lists and maps
 * recurse through value(). The Reader moves a position through the message, checks what remains
 * before taking bytes, and throws CodecError on malformed input. The codec functions at the end
 * use one Writer or Reader per message, so several values in a row share one position count.
 */
#include "engine/standard_codec.h"

#include <QStringDecoder>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace tarnwick::engine {

namespace {

// Type tags of the standard codec. Tags of typed numeric lists and of big
// integers are valid elsewhere but carry nothing we use, so they are
// rejected like any unknown tag.
enum Tag : quint8 {
  tagNull = 0,
  tagTrue = 1,
  tagFalse = 2,
  tagInt32 = 3,
  tagInt64 = 4,
  tagFloat64 = 6,
  tagString = 7,
  tagUint8List = 8,
  tagList = 12,
  tagMap = 13,
};

// Deeper nesting than this is refused rather than risking the stack on
// hostile input; no channel of ours nests more than a few levels.
constexpr int maxDepth = 256;

class Writer {
public:
  QByteArray bytes;

  void byte(quint8 value) { bytes.append(char(value)); }
  template <typename T> void little(T value) {
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    bytes.append(raw, sizeof(T));
  }
  // Pads with zero bytes up to a multiple counted from the start of the message, not of the value.
  // Reader::align counts the same way, so anything written ahead of a value shifts both alike.
  void align(int alignment) {
    while (bytes.size() % alignment != 0)
      byte(0);
  }
  // Sizes up to 253 take one byte, since 254 and 255 announce a wider number. So 253 is a single
  // byte, 300 (0x012c) is 254, 0x2c, 0x01, and 70000 is 255 followed by four bytes.
  void size(qsizetype value) {
    if (value < 254) {
      byte(quint8(value));
    } else if (value <= 0xffff) {
      byte(254);
      little<quint16>(quint16(value));
    } else {
      byte(255);
      little<quint32>(quint32(value));
    }
  }
  void blob(const QByteArray &data) {
    size(data.size());
    bytes.append(data);
  }

  void value(const EncodableValue &v) {
    // The cast hands std::visit the plain variant; the type it holds then picks the write
    // overload.
    std::visit([this](const auto &x) { write(x); }, static_cast<const EncodableValue::Variant &>(v));
  }

private:
  void write(std::monostate) { byte(tagNull); }
  void write(bool b) { byte(b ? tagTrue : tagFalse); }
  void write(std::int32_t i) {
    byte(tagInt32);
    little<qint32>(i);
  }
  void write(std::int64_t i) {
    byte(tagInt64);
    little<qint64>(i);
  }
  void write(double d) {
    byte(tagFloat64);
    align(8);
    quint64 raw;
    // The bit pattern is copied rather than converted, so a negative zero, for example, keeps its
    // sign.
    std::memcpy(&raw, &d, sizeof raw);
    little<quint64>(raw);
  }
  void write(const QString &s) {
    byte(tagString);
    blob(s.toUtf8());
  }
  void write(const QByteArray &b) {
    byte(tagUint8List);
    blob(b);
  }
  void write(const EncodableList &list) {
    byte(tagList);
    size(qsizetype(list.size()));
    for (const auto &item : list)
      value(item);
  }
  void write(const EncodableMap &map) {
    byte(tagMap);
    size(qsizetype(map.size()));
    for (const auto &[key, item] : map) {
      // Writes the key with its text tag, which the Reader insists on. Entries come out in the
      // map's key order, not in the order of insertion.
      write(key);
      value(item);
    }
  }
};

class Reader {
public:
  explicit Reader(const QByteArray &bytes) : _bytes(bytes) {}

  bool atEnd() const { return _pos == _bytes.size(); }
  qsizetype remaining() const { return _bytes.size() - _pos; }

  quint8 byte() {
    need(1);
    return quint8(_bytes[_pos++]);
  }
  template <typename T> T little() {
    need(sizeof(T));
    T value = qFromLittleEndian<T>(_bytes.constData() + _pos);
    _pos += sizeof(T);
    return value;
  }
  void align(int alignment) {
    // The outer remainder turns a full step into none: for an alignment of 8, position 5 gives 3
    // and position 8 gives 0 instead of 8.
    const qsizetype padding = (alignment - _pos % alignment) % alignment;
    need(padding);
    _pos += padding;
  }
  qsizetype size() {
    const quint8 first = byte();
    if (first < 254)
      return first;
    if (first == 254)
      return little<quint16>();
    return qsizetype(little<quint32>());
  }
  QByteArray blob() {
    const qsizetype n = size();
    // Checked first because mid() would quietly return fewer bytes than were claimed.
    need(n);
    QByteArray data = _bytes.mid(_pos, n);
    _pos += n;
    return data;
  }
  QString text() {
    const QByteArray raw = blob();
    // A leading U+FEFF is part of the text; a bad sequence is an error, not a
    // replacement character (that would be a wrong value). Stateless: a
    // sequence cut at the text's end counts as bad instead of being held back
    // for input that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    // The decoder does its work when the result is converted to a QString, so hasError() means
    // something only after this line.
    QString decoded = decoder(raw);
    if (decoder.hasError())
      throw CodecError(QStringLiteral("text is not valid UTF-8"));
    return decoded;
  }

  EncodableValue value(int depth = 0) {
    // The outermost value has depth 0, so a value at depth 256 is still read and one at 257 is
    // refused.
    if (depth > maxDepth)
      throw CodecError(QStringLiteral("values nested too deeply"));
    const quint8 tag = byte();
    switch (tag) {
    case tagNull:
      return EncodableValue();
    case tagTrue:
      return EncodableValue(true);
    case tagFalse:
      return EncodableValue(false);
    case tagInt32:
      return EncodableValue(std::int32_t(little<qint32>()));
    case tagInt64:
      return EncodableValue(std::int64_t(little<qint64>()));
    case tagFloat64: {
      align(8);
      const quint64 raw = little<quint64>();
      double d;
      std::memcpy(&d, &raw, sizeof d);
      return EncodableValue(d);
    }
    case tagString:
      return EncodableValue(text());
    case tagUint8List:
      return EncodableValue(blob());
    case tagList: {
      const qsizetype n = size();
      // Every element takes at least one byte: a count beyond the rest is a lie.
      need(n);
      // The count is only claimed: nested lists could each claim the whole
      // rest, so reserve a little and let real elements grow the list.
      EncodableList list;
      list.reserve(size_t(std::min<qsizetype>(n, 64)));
      for (qsizetype i = 0; i < n; ++i)
        list.push_back(value(depth + 1));
      return EncodableValue(std::move(list));
    }
    case tagMap: {
      const qsizetype n = size();
      // An entry needs at least a key tag, a key size and a value tag, so two bytes each is a
      // loose lower bound that still stops an absurd count before the loop.
      need(n * 2);
      EncodableMap map;
      for (qsizetype i = 0; i < n; ++i) {
        // The key's tag is read directly instead of through value(), because no other kind may
        // stand here.
        if (byte() != tagString)
          throw CodecError(QStringLiteral("map key is not text"));
        QString key = text();
        // Key and item are read in separate statements because their order in the bytes matters,
        // while the order in which call arguments are evaluated is not fixed.
        EncodableValue item = value(depth + 1);
        // emplace leaves an existing entry alone and reports false, which makes a repeated key an
        // error instead of a silently lost value.
        if (!map.emplace(std::move(key), std::move(item)).second)
          throw CodecError(QStringLiteral("map key repeated"));
      }
      return EncodableValue(std::move(map));
    }
    default:
      throw CodecError(QStringLiteral("unknown type tag %1").arg(tag));
    }
  }

private:
  void need(qsizetype n) const {
    // A four-byte size can turn negative where qsizetype has 32 bits. Comparing with the
    // remainder, rather than adding n to the position, avoids an overflow.
    if (n < 0 || remaining() < n)
      throw CodecError(QStringLiteral("message truncated"));
  }

  // A reference, not a copy: the message must outlive the Reader.
  const QByteArray &_bytes;
  qsizetype _pos = 0;
};

// Called only once a whole message is read, since bytes left after a nested value or a method name
// are normal.
void expectEnd(const Reader &reader) {
  if (!reader.atEnd())
    throw CodecError(QStringLiteral("trailing bytes after the value"));
}

} // namespace

// Only the two integer kinds count: a bool or a double gives none, even when it holds a whole
// number.
std::optional<std::int64_t> EncodableValue::integer() const {
  if (const auto *i = get<std::int32_t>())
    return *i;
  if (const auto *i = get<std::int64_t>())
    return *i;
  return std::nullopt;
}

std::optional<QString> EncodableValue::text() const {
  if (const auto *s = get<QString>())
    return *s;
  return std::nullopt;
}

const EncodableValue *EncodableValue::find(const QString &key) const {
  const auto *map = get<EncodableMap>();
  if (!map)
    return nullptr;
  const auto it = map->find(key);
  // The pointer leads into this value's own map, so it is good only while this value and that
  // entry exist.
  return it == map->end() ? nullptr : &it->second;
}

QString EncodableValue::debugString() const {
  // A map with key a and a list of 1 and true prints as {a: [1, true]}. Quotes inside text are not
  // escaped, and byte lists show only their length.
  struct Visitor {
    QString operator()(std::monostate) const { return QStringLiteral("null"); }
    QString operator()(bool b) const { return b ? QStringLiteral("true") : QStringLiteral("false"); }
    QString operator()(std::int32_t i) const { return QString::number(i); }
    QString operator()(std::int64_t i) const { return QString::number(i); }
    QString operator()(double d) const { return QString::number(d); }
    QString operator()(const QString &s) const { return QLatin1Char('"') + s + QLatin1Char('"'); }
    QString operator()(const QByteArray &b) const { return QStringLiteral("bytes(%1)").arg(b.size()); }
    QString operator()(const EncodableList &l) const {
      QStringList parts;
      for (const auto &item : l)
        parts << item.debugString();
      return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    QString operator()(const EncodableMap &m) const {
      QStringList parts;
      for (const auto &[k, item] : m)
        parts << k + QStringLiteral(": ") + item.debugString();
      return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
  };
  return std::visit(Visitor{}, static_cast<const Variant &>(*this));
}

QByteArray StandardMessageCodec::encode(const EncodableValue &value) {
  Writer writer;
  writer.value(value);
  return writer.bytes;
}

EncodableValue StandardMessageCodec::decode(const QByteArray &bytes) {
  Reader reader(bytes);
  EncodableValue value = reader.value();
  expectEnd(reader);
  return value;
}

MethodResponse MethodResponse::success(EncodableValue value) {
  MethodResponse r;
  r.kind = Kind::success;
  r.value = std::move(value);
  return r;
}

MethodResponse MethodResponse::error(QString code, std::optional<QString> message,
                                     EncodableValue details) {
  MethodResponse r;
  r.kind = Kind::error;
  r.code = std::move(code);
  r.message = std::move(message);
  r.details = std::move(details);
  return r;
}

MethodResponse MethodResponse::notImplemented() { return MethodResponse(); }

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call) {
  Writer writer;
  // Name and arguments follow each other with no envelope. With the name "ab" the first value
  // takes 4 bytes (tag, size, two letters); the tag of a double argument makes 5, so 3 padding
  // bytes come before its 8 bytes.
  writer.value(EncodableValue(call.method));
  writer.value(call.arguments);
  return writer.bytes;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray &bytes) {
  Reader reader(bytes);
  EncodableValue method = reader.value();
  if (!method.is<QString>())
    throw CodecError(QStringLiteral("method name is not text"));
  EncodableValue arguments = reader.value();
  expectEnd(reader);
  return MethodCall{*method.get<QString>(), std::move(arguments)};
}

QByteArray StandardMethodCodec::encodeResponse(const MethodResponse &response) {
  Writer writer;
  switch (response.kind) {
  case MethodResponse::Kind::notImplemented:
    // An empty reply is itself the signal. It can't be confused with a success carrying null,
    // which is two bytes: envelope 0 and the null tag.
    break;
  case MethodResponse::Kind::success:
    writer.byte(0);
    writer.value(response.value);
    break;
  case MethodResponse::Kind::error:
    writer.byte(1);
    writer.value(EncodableValue(response.code));
    // A missing message is written as null, so an error reply always holds three values and
    // details keeps its place.
    writer.value(response.message ? EncodableValue(*response.message) : EncodableValue());
    writer.value(response.details);
    break;
  }
  return writer.bytes;
}

MethodResponse StandardMethodCodec::decodeResponse(const QByteArray &bytes) {
  // Tested before the Reader starts, since reading an envelope from no bytes would throw.
  if (bytes.isEmpty())
    return MethodResponse::notImplemented();
  Reader reader(bytes);
  const quint8 envelope = reader.byte();
  MethodResponse response;
  if (envelope == 0) {
    response = MethodResponse::success(reader.value());
  } else if (envelope == 1) {
    // All three values are read, in the order they were written, before their kinds are checked.
    EncodableValue code = reader.value();
    EncodableValue message = reader.value();
    EncodableValue details = reader.value();
    if (!code.is<QString>())
      throw CodecError(QStringLiteral("error code is not text"));
    if (!message.isNull() && !message.is<QString>())
      throw CodecError(QStringLiteral("error message is not text"));
    // text() gives none for a null message, which restores the missing message of the sender.
    response = MethodResponse::error(*code.get<QString>(), message.text(), std::move(details));
  } else {
    throw CodecError(QStringLiteral("unknown reply envelope %1").arg(envelope));
  }
  expectEnd(reader);
  return response;
}

} // namespace tarnwick::engine
