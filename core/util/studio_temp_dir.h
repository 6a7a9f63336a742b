#pragma once

#include <QString>

#include <optional>

namespace tarnwick {

// The per-user folder for the studio's small run-time files (pid files, the
// owned-runner record). On Windows and macOS the system temporary folder,
// which is the user's own there. On Linux XDG_RUNTIME_DIR when it is an
// absolute path to a real folder of the user closed to others (0700), else
// /tmp/tarnwick-<uid>, created 0700 and used only when it is a real folder
// (no link) of the user closed to others. None when no such folder exists:
// then nothing is written or read.
std::optional<QString> studioTempDir();

namespace detail {

// The Linux rule with its inputs given: `runtimeDir` is XDG_RUNTIME_DIR,
// `fallbackParent` the folder that holds tarnwick-<uid> (/tmp).
std::optional<QString> studioTempDirFrom(const QString &runtimeDir, const QString &fallbackParent);

} // namespace detail

} // namespace tarnwick
