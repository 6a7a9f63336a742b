/*
 * Turns the library's numeric error record into a PtyNativeError, throwing PtyStateError when a
 * domain or kind number has no enumerator.
 */
#include "ptyrelay/src/pty_native_error.h"

#include "ptyrelay/src/pty_exception.h"
#include "ptyrelay_host/ptyrelay.h"

#include <cstring>

namespace tarnwick::ptyrelay {
namespace {

// Wire numbers start at 1 and enumerators at 0. For the four domains, 1 gives posix, 4 gives
// internal, and 0 or 5 throws.
template <typename E> E fromWire(int64_t value) {
  const auto count = static_cast<int64_t>(enumNames<E>().size());
  if (value < 1 || value > count)
    throw PtyStateError(QStringLiteral("Unknown native enum value: %1").arg(value));
  return static_cast<E>(value - 1);
}

} // namespace

PtyErrorDomain errorDomainFromWire(int64_t value) { return fromWire<PtyErrorDomain>(value); }
PtyErrorKind errorKindFromWire(int64_t value) { return fromWire<PtyErrorKind>(value); }

PtyNativeError readNativeError(const PtyError &record) {
  // The search is bounded by the array size, so a message without a terminator is never read past
  // its end.
  const auto *end = static_cast<const char *>(std::memchr(record.message, 0, sizeof record.message));
  const qsizetype length = end ? end - record.message : qsizetype(sizeof record.message);
  PtyNativeError error;
  error.message = QString::fromLatin1(record.message, length);
  error.domain = errorDomainFromWire(record.domain);
  error.kind = errorKindFromWire(record.kind);
  error.code = record.code;
  return error;
}

} // namespace tarnwick::ptyrelay
