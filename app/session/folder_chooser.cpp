/*
 * Wraps one method-channel call to the host's file dialog as a function that can be stored and
 * called repeatedly. Each call packs its arguments into a map, awaits the reply and turns it into
 * an optional folder, so callers see a failure as no choice.
 */
#include "app/session/folder_chooser.h"

#include "app/session/logging_p.h"
#include "engine/method_channel.h"

namespace tarnwick {

FolderChooser channelFolderChooser(engine::BinaryMessenger &messenger) {
  // Captured by value because the lambda outlives this call; only the messenger itself has to stay
  // alive.
  engine::BinaryMessenger *to = &messenger;
  return [to](QString confirmLabel, std::optional<QString> initialFolder) -> QCoro::Task<std::optional<QString>> {
    const engine::MethodChannel channel(*to, fileDialogChannelName);
    engine::EncodableMap arguments;
    arguments.emplace(QStringLiteral("confirmButtonText"), std::move(confirmLabel));
    arguments.emplace(QStringLiteral("initialDirectory"),
                      initialFolder ? engine::EncodableValue(*initialFolder) : engine::EncodableValue());
    try {
      QCoro::Task<engine::EncodableValue> reply =
          channel.invokeMethod(QStringLiteral("chooseDirectory"), engine::EncodableValue(std::move(arguments)));
      const engine::EncodableValue chosen = co_await reply;
      co_return chosen.text();
    } catch (const std::exception &error) {
      qCWarning(sessionLog).noquote() << "The folder chooser failed:" << error.what();
    }
    co_return std::nullopt;
  };
}

} // namespace tarnwick
