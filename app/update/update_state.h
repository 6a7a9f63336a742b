#pragma once

#include "engine/encodable_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarnwick {

// What the host program's update library reports.
struct UpdateState {
  bool configured = false;
  QString currentVersion;
  QString currentBuild;
  bool automaticallyChecks = false;
  bool translocated = false;
  std::optional<QDateTime> lastCheck;
  std::optional<QString> error;

  // Reads a "getState" reply: each key only with its expected type. Throws
  // FormatException for a "lastCheck" outside the date-time range.
  static UpdateState fromReply(const engine::EncodableValue &reply);

  std::optional<QString> unavailableReason() const;
  QString versionLabel() const;
  bool canCheck() const { return configured && !translocated; }
  UpdateState copyWith(bool automaticallyChecks) const;

  bool operator==(const UpdateState &) const = default;
};

size_t qHash(const UpdateState &state, size_t seed = 0) noexcept;

} // namespace tarnwick
