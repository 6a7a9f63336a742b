#pragma once

#include "ptyrelay/src/pty_capabilities.h"
#include "ptyrelay/src/pty_exit.h"
#include "ptyrelay/src/pty_native_error.h"

#include <QByteArray>
#include <QVariant>

#include <cstdint>
#include <variant>

namespace tarnwick::ptyrelay {

struct NativeSpawned {
  PtyCapabilities capabilities;
};
struct NativeSpawnFailed {
  PtyNativeError error;
};
struct NativeOutput {
  QByteArray bytes;
};
struct NativeOutputClosed {};
struct NativeWriteComplete {
  uint64_t token = 0;
};
struct NativeWritable {};
struct NativeInputClosed {
  PtyNativeError error;
};
struct NativeProcessExit {
  PtyExit exit;
};
struct NativeAsyncError {
  PtyNativeError error;
};
struct NativeSessionClosed {};

// One of the library's ten event messages, decoded; alternatives in wire
// order (index + 1 is the kind).
using NativeEvent =
    std::variant<NativeSpawned, NativeSpawnFailed, NativeOutput, NativeOutputClosed,
                 NativeWriteComplete, NativeWritable, NativeInputClosed, NativeProcessExit,
                 NativeAsyncError, NativeSessionClosed>;

// Checks and decodes one message (a list of integers, byte arrays and
// texts); NativeEventFormatError for anything else.
NativeEvent parseNativeEvent(const QVariant &message);

// Whether `message` is a non-empty list whose first element equals 10.
bool isSessionClosedMessage(const QVariant &message);

} // namespace tarnwick::ptyrelay
