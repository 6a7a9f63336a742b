#pragma once

#include "core/util/enum.h"

#include <QString>

#include <cstdint>

struct PtyError;

namespace tarnwick::ptyrelay {

// Mirrors of the library's numeric codes; wire value = position + 1.
#define TARNWICK_PTY_ERROR_DOMAIN(V) V(posix) V(win32) V(hresult) V(internal)
TARNWICK_ENUM(PtyErrorDomain, TARNWICK_PTY_ERROR_DOMAIN)

#define TARNWICK_PTY_ERROR_KIND(V)                                                                 \
  V(invalidArgument)                                                                               \
  V(notFound)                                                                                      \
  V(permissionDenied)                                                                              \
  V(spawnFailed)                                                                                   \
  V(workingDirectoryFailed)                                                                        \
  V(io)                                                                                            \
  V(closed)                                                                                        \
  V(unsupported)                                                                                   \
  V(outOfMemory)                                                                                   \
  V(internal)
TARNWICK_ENUM(PtyErrorKind, TARNWICK_PTY_ERROR_KIND)

// The library's error, decoded.
struct PtyNativeError {
  PtyErrorDomain domain = PtyErrorDomain::internal;
  PtyErrorKind kind = PtyErrorKind::internal;
  uint64_t code = 0;
  QString message;
  bool operator==(const PtyNativeError &) const = default;
};

// The enumeration value of wire number `value` (1..count); a PtyStateError
// "Unknown native enum value: <n>" for anything else.
PtyErrorDomain errorDomainFromWire(int64_t value);
PtyErrorKind errorKindFromWire(int64_t value);

// Decodes a record filled by a failed export. The message is read up to its
// first zero byte (all 256 bytes when there is none), a byte per character.
PtyNativeError readNativeError(const PtyError &record);

} // namespace tarnwick::ptyrelay
