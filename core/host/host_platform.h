#pragma once

#include "core/host/environment.h"
#include "core/host/host_path.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarnwick {

// Declaration order is fixed: callers compare by index.
enum class HostOs { macos, windows, linux };

QString hostOsName(HostOs os);    // "windows"
QString hostOsToString(HostOs os); // "HostOs.windows"

// Which system the studio runs on and which path rules apply. A value: a
// Windows host can be built and used on any machine.
class HostPlatform {
public:
  explicit HostPlatform(HostOs os, std::shared_ptr<const PathContext> pathContext = nullptr)
      : _os(os), _pathContext(std::move(pathContext)) {}

  HostOs os() const { return _os; }
  bool isWindows() const { return _os == HostOs::windows; }
  const std::shared_ptr<const PathContext> &pathContext() const { return _pathContext; }

  // The path rules: the own context when set, else a shared fallback of the
  // host's style ("C:\" or "/" as current folder).
  const PathContext &path() const;
  QString pathListSeparator() const;

  // The user's home folder, when the environment names an absolute one.
  std::optional<QString> homeFrom(const Environment &environment) const;
  Environment copyEnvironment(const Environment &environment) const;
  Environment essentialEnvironment(const Environment &environment) const;
  QStringList executableNames(const QString &name,
                              const std::optional<QString> &pathExt = std::nullopt) const;

  QString installedExecutableName() const;
  QString dartExecutableName() const;
  QString flutterLauncherName() const;

  bool pathEquals(const QString &a, const QString &b) const;

  // Equal when the systems are equal; the path context plays no part.
  bool operator==(const HostPlatform &other) const { return _os == other._os; }
  QString toString() const; // "HostPlatform(windows)"

private:
  HostOs _os;
  std::shared_ptr<const PathContext> _pathContext;
};

size_t qHash(const HostPlatform &host, size_t seed = 0) noexcept;

// The running system, made at first use and never replaced.
const HostPlatform &currentHost();

// The home folder of the user running the studio, or none.
std::optional<QString> homeDirectory();

} // namespace tarnwick
