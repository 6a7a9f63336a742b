#pragma once

#include "ptyrelay/src/internal/native_event.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <deque>
#include <memory>

namespace tarnwick::ptyrelay {

// The pump's sink: the session state.
class NativeEventHandler {
public:
  virtual ~NativeEventHandler() = default;
  virtual void handleNativeEvent(const NativeEvent &event) = 0;
  virtual void handleProtocolError(const QString &message, bool wasSessionClosed) = 0;
};

// Receives one session's messages on its port, decodes them and hands them
// to the handler, in posting order, on the UI thread.
class NativeEventPump : public std::enable_shared_from_this<NativeEventPump> {
public:
  // Opens a fresh port.
  static std::shared_ptr<NativeEventPump> open();
  ~NativeEventPump();

  int64_t port() const { return _port; }

  // Once; `owner` (the session) is held strongly while a message is handled.
  // PtyStateError "Native event pump is already attached" otherwise.
  void attach(NativeEventHandler *handler, std::weak_ptr<void> owner);
  // Stops handing messages on (idempotent).
  void close();
  // The session's handle was given back: the port closes once the library's
  // last event is in. Abandoned: it closes now (the library posts nothing
  // more). Both imply close().
  void released();
  void abandoned();

  // Takes the port's queued messages and handles them; the registry calls it.
  void drain();

private:
  NativeEventPump() = default;
  void handleMessage(const QVariant &message);

  int64_t _port = 0;
  NativeEventHandler *_handler = nullptr;
  std::weak_ptr<void> _owner;
  std::deque<QVariant> _pending;
  bool _attached = false;
  bool _closed = false;
  bool _portDone = false;
  bool _draining = false;
};

} // namespace tarnwick::ptyrelay
