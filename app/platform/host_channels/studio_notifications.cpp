#include "app/platform/host_channels/studio_notifications.h"

#include "engine/method_channel.h"

namespace tarnwick {

QCoro::Task<> StudioNotifications::show(QString body, bool force) {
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
  QString body = summary ? summary->trimmed() : QString();
  if (body.isEmpty())
    body = QStringLiteral("Agent finished working.");
  // A named local: GCC 12 mishandles temporaries built inside co_await.
  co_await show(std::move(body));
}

} // namespace tarnwick
