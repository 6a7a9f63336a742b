/*
 * Shows a message through the host's notification channel, or inside the window when a forced one
 * would find no desktop service. show() first settles that choice by awaiting the desktop check,
 * then either calls the fallback or sends the message to the host, never both. The fallback and
 * the check are process-wide functions that the two setters replace. agentTaskCompleted() only
 * picks the text and passes it to show() unforced, so it never takes the fallback.
 */
#include "app/platform/host_channels/studio_notifications.h"

#include "app/platform/host_channels/logging_p.h"
#include "core/async/async.h"
#include "core/host/host_platform.h"
#include "engine/method_channel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <chrono>

namespace tarnwick {

namespace {

std::function<void(QString)> &inWindowFallback() {
  static std::function<void(QString)> fallback;
  return fallback;
}

// The desktop's notification service answers its capabilities, within a
// bound: a bus without one names no owner at once.
QCoro::Task<bool> notificationServiceAnswers() {
  if (currentHost().isWindows())
    co_return true;
  const QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus there is no one to ask, so the answer is no without waiting.
  if (!bus.isConnected())
    co_return false;
  const QString service = QStringLiteral("org.freedesktop.Notifications");
  const QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                           service, QStringLiteral("GetCapabilities"));
  OneShot<bool> answered;
  // The call gives up after 3000 ms and then finishes with an error, so a silent service counts as
  // none.
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [answered](QDBusPendingCallWatcher *w) {
    // Only success matters; the list of capabilities is not read.
    answered.settle(!w->isError());
    // The watcher has no parent and must free itself, but not while its own signal is still
    // running.
    w->deleteLater();
  });
  co_return co_await answered;
}

std::function<QCoro::Task<bool>()> &desktopAnswers() {
  static std::function<QCoro::Task<bool>()> answers = notificationServiceAnswers;
  return answers;
}

} // namespace

void StudioNotifications::setInWindowFallback(std::function<void(QString body)> fallback) {
  inWindowFallback() = std::move(fallback);
}

void StudioNotifications::setDesktopAnswers(std::function<QCoro::Task<bool>()> answers) {
  // An empty function brings back the real check, so the stored one can always be called.
  desktopAnswers() = answers ? std::move(answers) : notificationServiceAnswers;
}

QCoro::Task<> StudioNotifications::show(QString body, bool force) {
  // An unforced message, or one with no fallback set, skips the check and its possible wait.
  if (force && inWindowFallback()) {
    QCoro::Task<bool> asking = desktopAnswers()();
    if (!co_await asking) {
      qCInfo(hostChannelsLog).noquote() << "No desktop notification service answers, so the window shows:" << body;
      // Taken again: the window may have gone while the bus was asked.
      if (const std::function<void(QString)> fallback = inWindowFallback())
        fallback(std::move(body));
      // Returns even if the fallback has been cleared meanwhile: the message is then only in the
      // log.
      co_return;
    }
  }
  const engine::MethodChannel channel(engine::defaultBinaryMessenger(), notificationsChannelName);
  engine::EncodableMap arguments;
  arguments.emplace(QStringLiteral("title"), QStringLiteral("Tarnwick"));
  arguments.emplace(QStringLiteral("body"), std::move(body));
  arguments.emplace(QStringLiteral("force"), force);
  try {
    QCoro::Task<engine::EncodableValue> reply =
        channel.invokeMethod(QStringLiteral("show"), engine::EncodableValue(std::move(arguments)));
    co_await reply;
  } catch (const engine::PlatformException &) {
    // A notification is a courtesy; the host's refusal fails nothing.
  }
}

QCoro::Task<> StudioNotifications::agentTaskCompleted(std::optional<QString> summary) {
  // A missing or blank summary gets the standard text: "  Done " shows as "Done", while "   "
  // shows as "Agent finished working."
  QString body = summary ? summary->trimmed() : QString();
  if (body.isEmpty())
    body = QStringLiteral("Agent finished working.");
  // A named local: GCC 12 mishandles temporaries built inside co_await.
  co_await show(std::move(body));
}

} // namespace tarnwick
