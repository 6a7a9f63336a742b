#pragma once

#include "engine/binary_messenger.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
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
  // A forced notification that no desktop service answers (a Linux desktop
  // without one) goes to the in-window fallback instead, when one is set.
  static QCoro::Task<> show(QString body, bool force = false);
  static QCoro::Task<> agentTaskCompleted(std::optional<QString> summary);

  // The window's own way to show a message (the studio sets a toast); an
  // empty function clears it.
  static void setInWindowFallback(std::function<void(QString body)> fallback);
  // Whether a desktop notification service answers; on Windows the host's
  // toasts always do. Tests replace it.
  static void setDesktopAnswers(std::function<QCoro::Task<bool>()> answers);
};

} // namespace tarnwick
