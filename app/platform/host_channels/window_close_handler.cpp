/*
 * Answers the host's lifecycle calls by running the application's exit steps. A window close goes
 * through the broker, which may end the event loop; a session end awaits endSessionHandler
 * directly and leaves the broker alone. Both reply with an empty value once the work is done, so
 * the host is not told whether the exit was cancelled.
 */
#include "app/platform/host_channels/window_close_handler.h"

#include "app/platform/host_channels/logging_p.h"
#include "engine/method_channel.h"

namespace tarnwick {

namespace {

QCoro::Task<engine::EncodableValue> handleLifecycleCall(engine::MethodCall call, ExitRequestBroker *broker,
                                                        bool windows) {
  if (call.method == QStringLiteral("endSession")) {
    // No category: the line reads exactly as written.
    if (windows)
      qCInfo(hostChannelsLog).noquote() << "Windows is ending the session: running the exit teardown.";
    else
      qCInfo(hostChannelsLog).noquote() << "The desktop session is ending: running the exit teardown.";
    // Awaits a copy, so replacing the global handler meanwhile does not destroy the one that is
    // running.
    if (const AppExitHandler handler = endSessionHandler)
      co_await handler();
    co_return engine::EncodableValue();
  }
  if (call.method == QStringLiteral("requestExit")) {
    // Repeated close clicks while an exit runs are answered and ignored.
    if (exitRequestRunning)
      co_return engine::EncodableValue();
    // Set before the first co_await, so a second close that arrives during the teardown already
    // sees it.
    exitRequestRunning = true;
    qCInfo(hostChannelsLog).noquote() << "Window closed: running the exit teardown.";
    try {
      co_await broker->requestExit();
    } catch (...) {
      // Cleared before the failure is replied, so a later close tries again.
      exitRequestRunning = false;
      throw;
    }
    // Cleared after a cancelled exit too, so the next close asks again.
    exitRequestRunning = false;
    co_return engine::EncodableValue();
  }
  throw engine::MissingPluginException(QStringLiteral("No handler for ") + call.method);
}

} // namespace

AppExitHandler endSessionHandler;
bool exitRequestRunning = false;

// The handler keeps only a pointer to the broker, which must therefore outlive it; the default one
// is a static.
void installWindowCloseHandler(engine::BinaryMessenger &messenger, ExitRequestBroker &broker, HostPlatform host) {
  engine::MethodChannel(messenger, lifecycleChannelName)
      .setAsyncMethodCallHandler([broker = &broker, windows = host.isWindows()](engine::MethodCall call) {
        return handleLifecycleCall(std::move(call), broker, windows);
      });
}

} // namespace tarnwick
