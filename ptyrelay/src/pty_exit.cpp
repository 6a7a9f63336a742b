/*
 * Formats either alternative of the exit variant as text; a default-constructed PtyExit gives
 * "PtyExitCode(0)".
 */
#include "ptyrelay/src/pty_exit.h"

namespace tarnwick::ptyrelay {

QString toString(const PtyExit &exit) {
  if (const auto *code = std::get_if<PtyExitCode>(&exit))
    return QStringLiteral("PtyExitCode(%1)").arg(code->code);
  return QStringLiteral("PtySignalExit(%1)").arg(std::get<PtySignalExit>(exit).signal);
}

} // namespace tarnwick::ptyrelay
