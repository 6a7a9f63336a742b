#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// The providers the user stored credentials for with the agent, from the
// agent's own credential file. Only the top-level keys are read out: the
// credentials themselves are never kept, copied, logged or shown.
class OpenCodeAuthStore {
public:
  static constexpr qint64 kMaxFileBytes = 1024 * 1024;

  // <HOME, else USERPROFILE>/.local/share/opencode/auth.json; none without
  // either variable (a relative path could name another user's file).
  static std::optional<QString> defaultPath();

  OpenCodeAuthStore() : _path(defaultPath()) {}
  explicit OpenCodeAuthStore(std::optional<QString> path) : _path(std::move(path)) {}

  const std::optional<QString> &path() const { return _path; }
  // The file's top-level keys, sorted; empty for a missing, oversized,
  // unreadable or malformed file, or one that is not an object.
  QStringList connectedProviderIds() const;

private:
  std::optional<QString> _path;
};

} // namespace tarnwick
