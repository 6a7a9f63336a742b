/*
 * Answers the application's "show" calls with desktop notifications over D-Bus. A call passes
 * handleMethodCall, which checks its shape and whether the window is active, then showToast, which
 * asks the server for its capabilities, and last notify, run from that answer's callback. The
 * application's reply does not wait for the server, and D-Bus errors end the path silently.
 */
#include "windows_host/toast_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tarnwick::host {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDesktopEntry = QStringLiteral("dev.brevix.tarnwick");

// Empty when the key is missing or its value is not text, so such a call still shows a
// notification.
QString textAt(const engine::EncodableValue &arguments, const QString &key) {
  const engine::EncodableValue *value = arguments.find(key);
  return value ? value->text().value_or(QString()) : QString();
}

void notify(QDBusConnection bus, const QString &title, const QString &body) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
  // The server expects these types in this order, hence 0u: an unsigned zero asks for a new
  // notification rather than replacing one. The final -1 leaves the display time to the server.
  message << QStringLiteral("Tarnwick") << 0u << kDesktopEntry << title << body << QStringList() << hints
          << -1;
  // Not awaited: the answer tells nothing the studio uses.
  bus.asyncCall(message);
}

} // namespace

// Works in a single pass, so an added ampersand is not escaped again: <b> becomes &lt;b&gt; and
// &lt; becomes &amp;lt;.
QString escapeNotificationMarkup(const QString &text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('&'))
      escaped += QStringLiteral("&amp;");
    else if (c == QLatin1Char('<'))
      escaped += QStringLiteral("&lt;");
    else if (c == QLatin1Char('>'))
      escaped += QStringLiteral("&gt;");
    else
      escaped += c;
  }
  return escaped;
}

ToastNotifications::ToastNotifications(engine::BinaryMessenger &messenger, QWidget *window, QDBusConnection bus)
    : _channel(messenger, hostNotificationsChannelName), _window(window), _bus(std::move(bus)) {
  _channel.setMethodCallHandler(
      [this](const engine::MethodCall &call, const engine::MethodReply &reply) { handleMethodCall(call, reply); });
}

// The handler captures this and must be gone before the object is.
ToastNotifications::~ToastNotifications() { _channel.setMethodCallHandler(nullptr); }

void ToastNotifications::handleMethodCall(const engine::MethodCall &call, const engine::MethodReply &reply) {
  if (call.method != QStringLiteral("show")) {
    reply.notImplemented();
    return;
  }
  if (!call.arguments.is<engine::EncodableMap>()) {
    reply.error(QStringLiteral("bad_arguments"), QStringLiteral("Expected a map."));
    return;
  }
  const engine::EncodableValue *force = call.arguments.find(QStringLiteral("force"));
  const bool forced = force && force->is<bool>() && *force->get<bool>();
  // A destroyed window reads as null and counts as not in front, so the notification is shown.
  const bool foreground = _window && _window->isActiveWindow();
  if (!foreground || forced)
    showToast(textAt(call.arguments, QStringLiteral("title")), textAt(call.arguments, QStringLiteral("body")));
  reply.success();
}

void ToastNotifications::showToast(const QString &title, const QString &body) {
  if (!_bus.isConnected())
    return;
  // The body is escaped only for servers that read it as markup, so a
  // summary's "<a>" or "<img>" stays text there and unchanged elsewhere.
  const QDBusMessage capabilities =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
  // The watcher has no parent and the callback captures copies, not this, so the answer may arrive
  // after this object is gone; the callback itself disposes of the watcher.
  auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(capabilities));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [bus = _bus, title, body](QDBusPendingCallWatcher *finished) {
                     finished->deleteLater();
                     const QDBusPendingReply<QStringList> reply = *finished;
                     if (reply.isError())
                       return; // no server
                     const bool markup = reply.value().contains(QStringLiteral("body-markup"));
                     notify(bus, title, markup ? escapeNotificationMarkup(body) : body);
                   });
}

} // namespace tarnwick::host
