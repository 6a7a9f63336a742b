#pragma once

#include "engine/binary_messenger.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tarnwick {

// Application to host: "show" a desktop notification.
inline const QString notificationsChannelName = QStringLiteral("dev.brevix.tarnwick/notifications");

// Desktop notifications through the host program. The host shows one only
// while the studio is in the background, unless it is forced.
class StudioNotifications {
public:
  // An error reply of the host is ignored; any other failure (no handler on
  // the host's side, a malformed reply) reaches the caller.
  static QCoro::Task<> show(QString body, bool force = false);
  static QCoro::Task<> agentTaskCompleted(std::optional<QString> summary);
};

} // namespace tarnwick
