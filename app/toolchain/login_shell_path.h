#pragma once

#include "core/host/host_platform.h"
#include "app/platform/windows_system.h"

#include <QProcess>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <optional>

namespace tarnwick {

struct LoginShellOptions {
  // The shell to start instead of SHELL (else /bin/zsh).
  std::optional<QString> shellOverride;
  std::chrono::milliseconds timeout = std::chrono::seconds(5);
  std::optional<HostPlatform> host; // currentHost() when none
  // The Windows services for a Windows host; the host's own when null.
  WindowsSystem *windows = nullptr;
};

// The PATH a fresh terminal would have: on Windows the stored machine and
// user Path, elsewhere what the user's login shell prints once started. None
// when it cannot be told within the time limit. The shell is always ended
// (with everything it started) before this answers.
QCoro::Task<std::optional<QString>> captureLoginShellPath(LoginShellOptions options = {});

// The trimmed text between the first two "__TARNWICK_PATH__" markers, or none
// when there are not two or nothing but blanks lies between them.
std::optional<QString> extractMarkedPath(const QString &text);

namespace detail {

// Starts the child in a session of its own: it cannot take the studio's
// terminal, and its process group can be ended as one.
void startInOwnSession(QProcess &process);
// SIGKILL to the process group that `pid` leads (a no-op for ids that must
// never be signalled). Elsewhere than on Unix nothing happens.
void killProcessGroup(qint64 pid);

} // namespace detail

} // namespace tarnwick
