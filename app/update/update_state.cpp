#include "app/update/update_state.h"

#include "core/host/errors.h"

#include <QHashFunctions>

namespace tarnwick {

namespace {

// Beyond ±8.64e15 ms a date-time cannot be formed.
constexpr std::int64_t kMaxEpochMs = 8640000000000000LL;

bool flag(const engine::EncodableValue &reply, const char *key) {
  const engine::EncodableValue *v = reply.find(QString::fromLatin1(key));
  return v && v->is<bool>() && *v->get<bool>();
}

QString text(const engine::EncodableValue &reply, const char *key) {
  const engine::EncodableValue *v = reply.find(QString::fromLatin1(key));
  return v && v->is<QString>() ? *v->get<QString>() : QString();
}

} // namespace

UpdateState UpdateState::fromReply(const engine::EncodableValue &reply) {
  UpdateState state;
  if (!reply.is<engine::EncodableMap>())
    return state;
  state.configured = flag(reply, "configured");
  state.currentVersion = text(reply, "currentVersion");
  state.currentBuild = text(reply, "currentBuild");
  state.automaticallyChecks = flag(reply, "automaticallyChecks");
  state.translocated = flag(reply, "translocated");
  if (const engine::EncodableValue *v = reply.find(QStringLiteral("lastCheck")); v && !v->is<double>()) {
    if (const auto ms = v->integer()) {
      if (*ms > kMaxEpochMs || *ms < -kMaxEpochMs)
        throw FormatException(QStringLiteral("lastCheck is out of range: ") + QString::number(*ms));
      state.lastCheck = QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
    }
  }
  if (const engine::EncodableValue *v = reply.find(QStringLiteral("error")); v && v->is<QString>())
    state.error = *v->get<QString>();
  return state;
}

std::optional<QString> UpdateState::unavailableReason() const {
  if (configured && !translocated)
    return std::nullopt;
  if (translocated)
    return QStringLiteral("move to Applications first");
  return QStringLiteral("unavailable in this build");
}

QString UpdateState::versionLabel() const {
  if (currentVersion.isEmpty())
    return QStringLiteral("Unknown version");
  if (!currentBuild.isEmpty())
    return QStringLiteral("Version %1 (build %2)").arg(currentVersion, currentBuild);
  return QStringLiteral("Version ") + currentVersion;
}

UpdateState UpdateState::copyWith(bool automatic) const {
  UpdateState copy = *this;
  copy.automaticallyChecks = automatic;
  return copy;
}

size_t qHash(const UpdateState &s, size_t seed) noexcept {
  return qHashMulti(seed, s.configured, s.currentVersion, s.currentBuild, s.automaticallyChecks, s.translocated,
                    s.lastCheck ? s.lastCheck->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
                    s.error.value_or(QString()), s.error.has_value());
}

} // namespace tarnwick
