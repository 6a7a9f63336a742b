#pragma once

#include "ptyrelay_host/ptyrelay.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

namespace tarnwick::ptyrelay {

// The library's exports, looked up by name once each at first use.
class PtyrelayBindings {
public:
  // Loads the library at `path`; PtyLibraryUnavailable when it cannot be
  // loaded.
  explicit PtyrelayBindings(const QString &path);

  const QString &path() const { return _path; }

  intptr_t initEventPosting(const ::PtyEventPosting *posting);
  int32_t start(const ::PtySpawnOptions *options, ::PtySession **session, ::PtyError *error);
  int64_t pid(::PtySession *session);
  int32_t tryWrite(::PtySession *session, uint64_t token, const void *bytes, uint64_t length,
                   ::PtyError *error);
  void ackOutput(::PtySession *session, uint64_t count);
  int32_t resize(::PtySession *session, ::PtySize size, ::PtyError *error);
  int32_t kill(::PtySession *session, ::PtyError *error);
  int32_t sendSignal(::PtySession *session, int32_t signal, ::PtyError *error);
  void discardOutput(::PtySession *session);
  void beginClose(::PtySession *session);
  void release(::PtySession *session);
  void abandon(::PtySession *session);
  void debugGetStats(::PtyDebugStats *stats);

private:
  // The export `name` (one of the library's), resolved at its first use;
  // PtyArgumentError on "symbolName" when the library lacks it.
  template <typename Fn> Fn resolve(Fn &slot, const char *name);

  QString _path;
  std::unique_ptr<QLibrary> _library;
  decltype(&pty_init_event_posting) _init = nullptr;
  decltype(&pty_session_start) _start = nullptr;
  decltype(&pty_session_pid) _pid = nullptr;
  decltype(&pty_session_try_write) _tryWrite = nullptr;
  decltype(&pty_session_ack_output) _ackOutput = nullptr;
  decltype(&pty_session_resize) _resize = nullptr;
  decltype(&pty_session_kill) _kill = nullptr;
  decltype(&pty_session_send_signal) _sendSignal = nullptr;
  decltype(&pty_session_discard_output) _discardOutput = nullptr;
  decltype(&pty_session_begin_close) _beginClose = nullptr;
  decltype(&pty_session_release) _release = nullptr;
  decltype(&pty_session_abandon) _abandon = nullptr;
  decltype(&pty_debug_get_stats) _debugGetStats = nullptr;
};

// "libptyrelay.so" ("ptyrelay.dll" on Windows).
QString ptyrelayLibraryName();

// Where the library is looked for, in order: PTYRELAY_LIBRARY when set and
// not empty (alone), else the library beside the application's own shared
// library, then beside the executable.
QStringList ptyrelayLibraryCandidates();

// The first candidate that exists (the first one when none does).
QString openPtyLibraryPath();

} // namespace tarnwick::ptyrelay
