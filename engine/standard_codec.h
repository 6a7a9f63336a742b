#pragma once

#include "engine/encodable_value.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace tarnwick::engine {

// Raised when bytes are not a well-formed encoding (truncated, unknown type
// tag, trailing bytes, non-text map key, ...). Decoding never yields a
// partial or guessed value instead.
class CodecError : public std::exception {
public:
  explicit CodecError(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}
  const QString &message() const { return _message; }
  const char *what() const noexcept override { return _utf8.constData(); }

private:
  QString _message;
  QByteArray _utf8;
};

// The standard message codec: one value per message.
namespace StandardMessageCodec {
QByteArray encode(const EncodableValue &value);
EncodableValue decode(const QByteArray &bytes); // throws CodecError
} // namespace StandardMessageCodec

struct MethodCall {
  QString method;
  EncodableValue arguments;
};

// The outcome of a method call as it crosses the channel.
struct MethodResponse {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::notImplemented;
  EncodableValue value;            // success
  QString code;                    // error
  std::optional<QString> message;  // error
  EncodableValue details;          // error

  static MethodResponse success(EncodableValue value = {});
  static MethodResponse error(QString code, std::optional<QString> message = std::nullopt,
                              EncodableValue details = {});
  static MethodResponse notImplemented();
};

// The standard method codec: a call is the method name followed by its one
// argument; a reply is an envelope (0 + value, or 1 + code, message,
// details); an empty reply means not implemented.
namespace StandardMethodCodec {
QByteArray encodeMethodCall(const MethodCall &call);
MethodCall decodeMethodCall(const QByteArray &bytes); // throws CodecError
QByteArray encodeResponse(const MethodResponse &response);
MethodResponse decodeResponse(const QByteArray &bytes); // throws CodecError
} // namespace StandardMethodCodec

} // namespace tarnwick::engine
