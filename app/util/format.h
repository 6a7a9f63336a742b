#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tarnwick {

// A short decimal size text: "1 bytes", "1.5 kB", "123 MB". Rounding never
// shows a thousand of a unit below TB.
QString formatBytes(int64_t bytes);

// The path with the home folder shown as "~". A home with a backslash is
// compared without regard to letter case.
QString prettyPath(const QString &path);
QString prettyPath(const QString &path, const std::optional<QString> &home);

} // namespace tarnwick
