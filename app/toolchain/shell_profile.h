#pragma once

#include "core/host/environment.h"
#include "core/host/host_platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarnwick {

// The start-up file that receives the PATH lines of the installed tools: a
// shell profile, or on Windows the registry marker for the user Path. No
// path for a shell the studio does not know: the user adds the lines.
struct ShellProfile {
  std::optional<QString> path;

  // Reads SHELL and ZDOTDIR from `environment` (the process's when none).
  static ShellProfile resolve(const QString &home, const HostPlatform &host,
                              const std::optional<Environment> &environment = std::nullopt);
  // Every profile `resolve` could pick for this home on this host; the files
  // whose recorded lines uninstall may remove.
  static QStringList candidates(const QString &home, const HostPlatform &host,
                                const std::optional<Environment> &environment = std::nullopt);

  bool operator==(const ShellProfile &) const = default;
};

// "$HOME/" and the path below home for a path inside it, else the path.
QString homeRelative(const QString &path, const QString &home, const HostPlatform &host = currentHost());

// The line that puts `bin` in front of PATH, and the one that puts it after.
// The folder is quoted for the shell: within the double quotes `\`, `"`,
// `$` and the backtick are escaped, so the line names exactly the folder.
// None for a folder PATH cannot hold (a ":" or a line break in it).
std::optional<QString> flutterPathLine(const QString &bin, const QString &home,
                                       const HostPlatform &host = currentHost());
std::optional<QString> dartInstallPathLine(const QString &bin, const QString &home,
                                           const HostPlatform &host = currentHost());
// True for a line of one of the two forms above whose folder is quoted safely.
bool isShellPathLine(const QString &line);

// Profile bytes, edited line by line; breaks are CR LF, LF or CR, and the
// lines left untouched keep their bytes and their breaks.
// The text with the line appended unless one equals it.
QByteArray withLine(const QByteArray &text, const QString &line);
// The text without every line equal to it.
QByteArray withoutLine(const QByteArray &text, const QString &line);
// True when a line equals the legacy block's start marker.
bool hasLegacyShellBlock(const QByteArray &text);
// The text without the marker blocks of earlier versions (and the empty line
// before each, and the empty lines at its end); unchanged without a whole
// block.
QByteArray withoutLegacyShellBlock(const QByteArray &text);

using ShellTextTransform = std::function<QByteArray(const QByteArray &)>;
// Rewrites the regular file at `path` (after following its links, dangling
// ones too) with what `transform` makes of its bytes, through a sibling temp
// file renamed over it; its mode stays. A missing file counts as empty when
// `create`, else nothing is done. True when the file changed. Throws
// FileSystemException for anything but a regular file and when reading,
// writing or renaming fails, leaving the file as it was.
bool editShellFile(const QString &path, const ShellTextTransform &transform, bool create = false);
bool appendShellLine(const QString &path, const QString &line);
bool removeShellLine(const QString &path, const QString &line);
// False when the file is missing or cannot be read.
bool fileHasLegacyShellBlock(const QString &path);
bool fileHasShellLine(const QString &path, const QString &line);

// The Windows user Path value with `folder` appended; none for a folder the
// value cannot hold (a ";" or a line break in it).
std::optional<QString> userPathWith(const QString &stored, const QString &folder);
// The value without the entries equal to `folder` (empty entries stay); none
// when there was none.
std::optional<QString> userPathWithout(const QString &stored, const QString &folder,
                                       const HostPlatform &host);

} // namespace tarnwick
