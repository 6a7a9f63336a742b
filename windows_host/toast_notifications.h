#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QDBusConnection>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tarnwick::host {

inline const QString hostNotificationsChannelName = QStringLiteral("dev.brevix.tarnwick/notifications");

// The host end of the notifications channel: "show" puts up a desktop
// notification through the session bus's notification server while the
// main window is not the active one, or when forced. A notification is a
// courtesy: it is not awaited and every failure (no bus, no server) is
// swallowed.
class ToastNotifications {
public:
  ToastNotifications(engine::BinaryMessenger &messenger, QWidget *window,
                     QDBusConnection bus = QDBusConnection::sessionBus());
  ~ToastNotifications();

  void showToast(const QString &title, const QString &body);

private:
  void handleMethodCall(const engine::MethodCall &call, const engine::MethodReply &reply);

  engine::MethodChannel _channel;
  QPointer<QWidget> _window;
  QDBusConnection _bus;
};

// `text` with &, < and > written as entities, for servers that read the
// body as markup.
QString escapeNotificationMarkup(const QString &text);

} // namespace tarnwick::host
