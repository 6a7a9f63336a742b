#pragma once

#include "core/util/enum.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// The package managers the studio can name an install command for.
#define TARNWICK_LINUX_PACKAGE_MANAGER(V) V(apt) V(pacman) V(dnf) V(zypper)
TARNWICK_ENUM(LinuxPackageManager, TARNWICK_LINUX_PACKAGE_MANAGER)
QString installPrefix(LinuxPackageManager manager); // "sudo apt install"

// The keys and values of an os-release file; later keys replace earlier ones.
QHash<QString, QString> parseOsRelease(const QString &text);
// The manager of the distribution (ID, then ID_LIKE) of an os-release text.
std::optional<LinuxPackageManager> packageManagerFor(const QString &text);
// The packages that bring the missing commands (xz comes as xz-utils on apt).
QStringList linuxPackageNames(const QStringList &missing, std::optional<LinuxPackageManager> manager);
// The command line that installs them; none without a manager or without
// anything missing.
std::optional<QString> linuxInstallCommand(const QStringList &missing,
                                           std::optional<LinuxPackageManager> manager);

} // namespace tarnwick
