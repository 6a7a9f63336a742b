#pragma once

#include <QString>

#include <cstdint>
#include <variant>

namespace tarnwick::ptyrelay {

// The child ended with an exit code.
struct PtyExitCode {
  int64_t code = 0;
  bool operator==(const PtyExitCode &) const = default;
};

// The child was ended by a signal.
struct PtySignalExit {
  int64_t signal = 0;
  bool operator==(const PtySignalExit &) const = default;
};

using PtyExit = std::variant<PtyExitCode, PtySignalExit>;

// "PtyExitCode(3)", "PtySignalExit(9)".
QString toString(const PtyExit &exit);

} // namespace tarnwick::ptyrelay
