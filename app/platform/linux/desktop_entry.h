#pragma once

// Text rules of the desktop-menu entry: deriving the studio's entry from the
// one its AppImage carries, escaping, parsing, and rewriting the version
// keys. Pure functions; reading and writing the files is elsewhere.

#include <QMap>
#include <QString>

#include <optional>

namespace tarnwick {

// Version text and build number of a copy of the studio.
struct AppVersion {
  QString version;
  int build = 0;
  bool operator==(const AppVersion &) const = default;
};

inline constexpr auto kDesktopEntryMarkerKey = "X-Tarnwick-AddedBy";
inline constexpr auto kDesktopEntryMarker = "tarnwick";

// The AppImage's own entry with the studio's keys (Exec, TryExec, the
// marker and the version keys) as the last lines of its main group. Throws
// FileSystemException for a path holding a line break or another control
// character, FormatException when the source has no [Desktop Entry].
QString desktopEntryFor(const QString &source, const QString &appImagePath,
                        const std::optional<AppVersion> &version);

// The main group's keys and unescaped values. Never fails.
QMap<QString, QString> parseDesktopEntry(const QString &text);

// The entry with its version keys placed right after the marker line (or
// removed, without a version).
QString rewriteDesktopEntryVersion(const QString &text, const std::optional<AppVersion> &version);

bool isOwnDesktopEntry(const QMap<QString, QString> &entry);

namespace detail {
QString escapeDesktopString(const QString &text);
QString desktopExecArgument(const QString &path);
} // namespace detail

} // namespace tarnwick
