/*
 * Turns a list from the library into one typed event, or throws NativeEventFormatError. The first
 * field is the kind, from 1 to 10; it fixes how many fields there must be, and only then are the
 * rest read by position. Reader does the checks on single fields and puts the offending value into
 * the error text. The functions keep no state between messages, so each message stands or falls
 * alone.
 */
#include "ptyrelay/src/internal/native_event.h"

#include "ptyrelay/src/internal/pty_capabilities_codec.h"
#include "ptyrelay/src/pty_exception.h"

#include <QStringList>

#include <array>

namespace tarnwick::ptyrelay {
namespace {

[[noreturn]] void formatError(const QString &message) { throw NativeEventFormatError(message); }

// Booleans, doubles and numeric strings are refused, though QVariant could convert them to a
// number.
bool isInteger(const QVariant &value) {
  switch (value.typeId()) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
    return true;
  default:
    return false;
  }
}

QString typeNameOf(const QVariant &value) {
  return value.isValid() ? QString::fromLatin1(value.typeName()) : QStringLiteral("null");
}

// Byte arrays appear by size only, which keeps terminal output out of error texts: an output event
// with five bytes reads [3, <5 bytes>].
QString textOf(const QVariant &value) {
  if (value.typeId() == QMetaType::QVariantList) {
    QStringList parts;
    for (const QVariant &element : value.toList())
      parts << textOf(element);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  if (value.typeId() == QMetaType::QByteArray)
    return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
  return value.isValid() ? value.toString() : QStringLiteral("null");
}

// Holds a reference to the message, so it must not outlive the caller's variant.
class Reader {
public:
  explicit Reader(const QVariant &message) : _message(message), _list(message.toList()) {}

  const QVariantList &list() const { return _list; }

  int64_t readInt(qsizetype i) const {
    if (i >= _list.size())
      formatError(QStringLiteral("Native event field %1 is missing from %2-field event (%3)")
                      .arg(i)
                      .arg(_list.size())
                      .arg(textOf(_message)));
    const QVariant &element = _list[i];
    if (!isInteger(element))
      formatError(QStringLiteral("Native event field %1 must be an integer; got %2 (%3)")
                      .arg(i)
                      .arg(typeNameOf(element), textOf(element)));
    return element.toLongLong();
  }

  // Must run before fields are indexed directly, as readError() does with field 4. It reads field
  // 0 itself, so the list must not be empty.
  void expectLength(qsizetype n) const {
    if (_list.size() != n)
      formatError(QStringLiteral("Native event type %1 must contain exactly %2 fields; got %3")
                      .arg(textOf(_list[0]))
                      .arg(n)
                      .arg(_list.size()));
  }

  // Fields 1 to 4 are domain, kind, code and message, the same for event kinds 2, 7 and 9.
  PtyNativeError readError() const {
    const int64_t domain = readInt(1);
    const int64_t kind = readInt(2);
    const int64_t code = readInt(3);
    if (_list[4].typeId() != QMetaType::QString)
      formatError(QStringLiteral("Native error message must be a string"));
    PtyNativeError error;
    error.domain = checkedEnum<PtyErrorDomain>(domain, "error domain");
    error.kind = checkedEnum<PtyErrorKind>(kind, "error kind");
    // The list carries the code as a signed number; the cast restores the upper half of the
    // unsigned range, so -1 becomes 18446744073709551615.
    error.code = static_cast<uint64_t>(code);
    error.message = _list[4].toString();
    return error;
  }

  // [8, 0, 3] gives exit code 3, and [8, 1, 9] gives an exit by signal 9.
  PtyExit readExit() const {
    const int64_t kind = readInt(1);
    const int64_t value = readInt(2);
    if (kind == 0)
      return PtyExitCode{value};
    if (kind == 1)
      return PtySignalExit{value};
    formatError(QStringLiteral("Unknown process exit kind: %1").arg(kind));
  }

private:
  // Numbers in the message start at 1 and enumerators at 0: with three names, 1 to 3 are accepted
  // and become 0 to 2. The enum must therefore count up from 0 without gaps, with one name for
  // each value.
  template <typename E> static E checkedEnum(int64_t value, const char *what) {
    const auto count = static_cast<int64_t>(enumNames<E>().size());
    if (value < 1 || value > count)
      formatError(QStringLiteral("Unknown %1: %2").arg(QLatin1String(what)).arg(value));
    return static_cast<E>(value - 1);
  }

  const QVariant &_message;
  QVariantList _list;
};

// Field counts including the kind itself, indexed by kind - 1. A change to an event's layout must
// be made here and in the switch below.
constexpr std::array<qsizetype, 10> lengths{3, 5, 2, 1, 2, 1, 5, 3, 5, 1};

} // namespace

NativeEvent parseNativeEvent(const QVariant &message) {
  if (message.typeId() != QMetaType::QVariantList || message.toList().isEmpty())
    formatError(QStringLiteral("Native event must be a non-empty list"));
  const Reader reader(message);
  const int64_t kind = reader.readInt(0);
  if (kind < 1 || kind > 10)
    formatError(QStringLiteral("Unknown native event type: %1").arg(kind));
  reader.expectLength(lengths[kind - 1]);
  switch (kind) {
  case 1:
    // Field 1 must be an integer, but its value is not kept.
    reader.readInt(1);
    return NativeSpawned{decodePtyCapabilities(reader.readInt(2))};
  case 2:
    return NativeSpawnFailed{reader.readError()};
  case 3: {
    const QVariant &bytes = reader.list()[1];
    if (bytes.typeId() != QMetaType::QByteArray)
      formatError(QStringLiteral("Native event field 1 must be a byte list; got %1 (%2)")
                      .arg(typeNameOf(bytes), textOf(bytes)));
    return NativeOutput{bytes.toByteArray()};
  }
  case 4:
    return NativeOutputClosed{};
  case 5:
    return NativeWriteComplete{static_cast<uint64_t>(reader.readInt(1))};
  case 6:
    return NativeWritable{};
  case 7:
    return NativeInputClosed{reader.readError()};
  case 8:
    return NativeProcessExit{reader.readExit()};
  case 9:
    return NativeAsyncError{reader.readError()};
  // Only kind 10 gets here, after the range check above.
  default:
    return NativeSessionClosed{};
  }
}

// Does not check the length, so a last event that parseNativeEvent() rejects is still recognised.
bool isSessionClosedMessage(const QVariant &message) {
  if (message.typeId() != QMetaType::QVariantList)
    return false;
  const QVariantList list = message.toList();
  return !list.isEmpty() && isInteger(list[0]) && list[0].toLongLong() == 10;
}

} // namespace tarnwick::ptyrelay
