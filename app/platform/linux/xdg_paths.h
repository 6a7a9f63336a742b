#pragma once

// The per-user data folders by the XDG rules: values that are not absolute
// paths are ignored, so a relative HOME or XDG_DATA_HOME never puts files
// (or deletes) under the current folder.

#include "core/host/environment.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// An environment value; missing or empty counts as unset.
std::optional<QString> environmentValue(const Environment &environment, const QString &name);
// HOME when it is an absolute path.
std::optional<QString> xdgHome(const Environment &environment);
// XDG_DATA_HOME when absolute, else HOME/.local/share, else none.
std::optional<QString> xdgDataHome(const Environment &environment);
// XDG_DATA_DIRS (absolute entries only) when set, else /usr/local/share and /usr/share.
QStringList xdgDataDirs(const Environment &environment);

} // namespace tarnwick
