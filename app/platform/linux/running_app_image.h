#pragma once

// Facts about the running copy of the studio: whether it runs as an
// AppImage, its version, and starting another copy once this one ends.

#include "core/host/environment.h"
#include "app/platform/linux/desktop_entry.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace tarnwick {

// The APPIMAGE path when APPIMAGE and APPDIR are set and the executable lies
// strictly inside APPDIR (a stale variable of another AppImage gives none).
std::optional<QString> runningAppImage(const Environment &environment, const QString &executable);

// Starts `path` once this process has ended (polled for at most 30 s). The
// pid and the path reach the script as arguments, never as script text.
bool startAfterExit(const QString &path);
// The same, waiting for process `pid` instead of this one.
bool startAfterExitOf(qint64 pid, const QString &path);

// "version" and "build_number" of data/ui_assets/version.json beside the
// executable; none (logged) when missing or malformed.
QCoro::Task<std::optional<AppVersion>> readRunningVersion(QString executable = QString());

// `a`'s version, with " (build N)" when `b` has the same version text.
QString copyVersionLabel(const AppVersion &a, const AppVersion &b);

QString toString(const AppVersion &version); // "0.4.1+4"

} // namespace tarnwick
