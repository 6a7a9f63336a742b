/*
 * Derives the data folders from environment values. Every lookup goes through environmentValue, so
 * an empty variable behaves like a missing one, and paths are cleaned before they are returned.
 */
#include "app/platform/linux/xdg_paths.h"

#include <QDir>

namespace tarnwick {

std::optional<QString> environmentValue(const Environment &environment, const QString &name) {
  const std::optional<QString> value = environment.get(name);
  if (!value || value->isEmpty())
    return std::nullopt;
  return value;
}

std::optional<QString> xdgHome(const Environment &environment) {
  const auto home = environmentValue(environment, QStringLiteral("HOME"));
  if (!home || !QDir::isAbsolutePath(*home))
    return std::nullopt;
  return QDir::cleanPath(*home);
}

std::optional<QString> xdgDataHome(const Environment &environment) {
  const auto data = environmentValue(environment, QStringLiteral("XDG_DATA_HOME"));
  if (data && QDir::isAbsolutePath(*data))
    return QDir::cleanPath(*data);
  // A relative XDG_DATA_HOME lands here too, just like an unset one.
  if (const auto home = xdgHome(environment))
    return *home + QStringLiteral("/.local/share");
  return std::nullopt;
}

QStringList xdgDataDirs(const Environment &environment) {
  const auto dirs = environmentValue(environment, QStringLiteral("XDG_DATA_DIRS"));
  const QStringList candidates =
      dirs ? dirs->split(QLatin1Char(':')) : QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
  QStringList out;
  // "/a::b:/c/" gives /a and /c. A variable that is set but holds no absolute entry gives an empty
  // list, not the default folders.
  for (const QString &dir : candidates)
    if (!dir.isEmpty() && QDir::isAbsolutePath(dir))
      out << QDir::cleanPath(dir);
  return out;
}

} // namespace tarnwick
