/*
 * Reads the desktop's light or dark preference over the session D-Bus and follows its changes.
 * With the portal source, the constructor runs ask(), which subscribes to the change signal and
 * then starts a coroutine that asks for the current value. The reply and later signals are both
 * decoded by brightnessOf and end in report(), the one place that changes the stored value and
 * emits. Without a bus, or off Linux, a queued call reports light instead.
 */
#include "kest/src/utils/platform_brightness.h"

#include "core/async/async.h"
#include "kest/src/utils/logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>

namespace kest {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal's colour scheme: 1 prefers dark; 0 (no preference), 2
// (prefers light) and anything unexpected are light. `Read` wraps the
// value in one more variant than `ReadOne`.
Brightness brightnessOf(QVariant value) {
  // Peels off however many variants there are, so the replies of both methods and the signal's
  // value share this decoder: a uint 1 inside two variants comes out as uint 1 and gives dark. A
  // string or a signed 1 fails the type check below and gives light.
  while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value.metaType() == QMetaType::fromType<uint>() && value.toUInt() == 1 ? Brightness::dark
                                                                               : Brightness::light;
}

// The reply to `call`, resumed from the event loop.
QCoro::Task<QDBusMessage> send(QDBusConnection bus, QDBusMessage call) {
  tarnwick::OneShot<QDBusMessage> reply;
  // The watcher has no parent; it frees itself in the handler, with deleteLater because its own
  // signal is still being emitted.
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [reply](QDBusPendingCallWatcher *w) {
                     reply.settle(w->reply());
                     w->deleteLater();
                   });
  co_return co_await reply;
}

QDBusMessage settingsCall(const QString &method) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call << kNamespace << kKey;
  return call;
}

QCoro::Task<void> askPortal(QPointer<KestPlatformBrightness> target) {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage reply = co_await send(bus, settingsCall(QStringLiteral("ReadOne")));
  // Portals before version 2 know only the deprecated Read.
  if (reply.type() == QDBusMessage::ErrorMessage &&
      reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))
    reply = co_await send(bus, settingsCall(QStringLiteral("Read")));
  // The object may have been destroyed while a reply was awaited; the QPointer is null then.
  if (!target)
    co_return;
  if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
    qCDebug(kestUtilsLog).noquote() << "The desktop's colour scheme is not known, so it is light:"
                                    << reply.errorName() << reply.errorMessage();
    // A failed question still counts as an answer, so those waiting for ready are not left
    // hanging.
    target->report(Brightness::light);
    co_return;
  }
  target->report(brightnessOf(reply.arguments().constFirst()));
}

} // namespace

KestPlatformBrightness::KestPlatformBrightness(Source source, QObject *parent) : QObject(parent) {
  if (source == Source::portal)
    ask();
}

KestPlatformBrightness::~KestPlatformBrightness() = default;

KestPlatformBrightness *KestPlatformBrightness::instance() {
  // The application owns the instance and deletes it; the QPointer then turns null, so a later
  // call makes a new one instead of returning a dangling pointer.
  static QPointer<KestPlatformBrightness> one;
  if (!one)
    one = new KestPlatformBrightness(Source::portal, QCoreApplication::instance());
  return one;
}

void KestPlatformBrightness::report(Brightness brightness) {
  // Both members are updated before anything is emitted, so a slot that calls brightness() or
  // isReady() sees the new state. A first answer of dark differs from the initial light, yet emits
  // ready alone.
  const bool first = !std::exchange(_ready, true);
  const bool change = std::exchange(_brightness, brightness) != brightness;
  if (first)
    emit ready();
  else if (change)
    emit changed(brightness);
}

void KestPlatformBrightness::ask() {
#ifdef Q_OS_LINUX
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    qCDebug(kestUtilsLog) << "No session bus, so the desktop's colour scheme is light";
    // ask() runs inside the constructor, before anyone can have connected to ready, so the report
    // waits for the event loop. It is dropped if the object is destroyed first.
    QMetaObject::invokeMethod(this, [this] { report(Brightness::light); }, Qt::QueuedConnection);
    return;
  }
  // Subscribed before asking, so a change during the question is not lost.
  bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QDBusMessage)));
  tarnwick::detach(askPortal(this), QStringLiteral("KestPlatformBrightness"));
#else
  QMetaObject::invokeMethod(this, [this] { report(Brightness::light); }, Qt::QueuedConnection);
#endif
}

void KestPlatformBrightness::onSettingChanged(const QDBusMessage &message) {
  const QVariantList args = message.arguments();
  // The signal carries a namespace, a key and a value, and is sent for other settings too. The
  // size is checked first because at() needs a valid index.
  if (args.size() < 3 || args.at(0).toString() != kNamespace || args.at(1).toString() != kKey)
    return;
  report(brightnessOf(args.at(2)));
}

} // namespace kest

#include "moc_platform_brightness.cpp"
