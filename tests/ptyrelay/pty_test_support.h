// Helpers for driving the client against the real session library.
#pragma once

#include "ptyrelay/src/internal/ffi_pty_session.h"
#include "ptyrelay/src/pty.h"
#include "tests/support/await_task.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

namespace tarnwick::ptyrelay::test {

// A child with a small environment, in the test's private folder.
PtySpawnOptions command(const QString &executable, const QStringList &arguments = {});
PtySpawnOptions shell(const QString &script);

std::shared_ptr<FfiPtySession> spawnSession(PtySpawnOptions options);

// The library's counters are all back to zero (waits for them).
bool waitForIdleLibrary();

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
