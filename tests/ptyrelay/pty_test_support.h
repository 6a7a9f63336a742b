// Helpers for driving the client against the real session library.
#pragma once

#include "ptyrelay/src/internal/ffi_pty_session.h"
#include "ptyrelay/src/pty.h"
#include "tests/support/await_task.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::ptyrelay::test {

// A child with a small environment, in the test's private folder.
PtySpawnOptions command(const QString &executable, const QStringList &arguments = {});
PtySpawnOptions shell(const QString &script);

std::shared_ptr<FfiPtySession> spawnSession(PtySpawnOptions options);

// The library's counters are all back to zero (waits for them); a failure
// names the counters left.
bool waitForIdleLibrary();

// What a session has reached and holds, and the library's counters, for a
// failure message.
std::string describe(FfiPtySession &session);
// The session's exit once done completes; none, with a failure that says
// what the session had reached, when it does not within the bound.
std::optional<PtyExit> awaitDone(FfiPtySession &session);
// Waits for `condition`; a failure names `what` and the session's state.
bool waitFor(FfiPtySession &session, const std::string &what, const std::function<bool()> &condition);

// Listens to a session's output and keeps everything it reads.
struct OutputLog {
  QByteArray bytes;
  int chunks = 0;
  int doneCalls = 0;
  PtyOutputSubscription subscription;

  void listen(PtySession &session);
  bool waitFor(const QByteArray &text);
};

} // namespace tarnwick::ptyrelay::test
