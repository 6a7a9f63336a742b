/*
 * Connects the application's updates channel to the update library and steers the shutdown the
 * library asks for. The constructor configures the library, and ensureInitialized must run before
 * checks or the automatic setting work. A shutdown request is queued from the library's thread to
 * the window thread, where prepareForRelaunch starts a deadline and asks the application; the
 * reply or the deadline, whichever is first, makes finishRelaunch call the finish callback once.
 * The static callbacks find their object through updaterBridge.
 */
#include "windows_host/update_bridge.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>

namespace tarnwick::host {

namespace {

// The bridge the library's thread may post to; set before the library
// starts and cleared after it is cleaned up.
std::atomic<UpdateBridge *> updaterBridge{nullptr};

bool trueAt(const engine::EncodableValue &arguments, const QString &key) {
  const engine::EncodableValue *value = arguments.find(key);
  return value && value->is<bool>() && *value->get<bool>();
}

} // namespace

UpdateSettings UpdateSettings::ofThisBuild() {
  return UpdateSettings{QStringLiteral(TARNWICK_VERSION_TEXT), QStringLiteral(TARNWICK_WINDOWS_UPDATE_FEED),
                        QStringLiteral(TARNWICK_UPDATE_PUBLIC_KEY)};
}

UpdateBridge::UpdateBridge(engine::BinaryMessenger &messenger, std::unique_ptr<standins::UpdateLibrary> library,
                           UpdateSettings settings, std::function<void()> finish,
                           std::chrono::milliseconds relaunchDeadline)
    : _messenger(&messenger), _channel(messenger, updatesChannelName), _library(std::move(library)),
      _finish(std::move(finish)), _relaunchDeadline(relaunchDeadline) {
  // Splits at the first plus: 1.4.0+27 gives version 1.4.0 and build 27; without a plus the build
  // stays empty.
  const qsizetype plus = settings.versionText.indexOf(QLatin1Char('+'));
  _version = plus < 0 ? settings.versionText : settings.versionText.left(plus);
  _build = plus < 0 ? QString() : settings.versionText.mid(plus + 1);

  // Set before the early returns below, so getState can report _error on an unconfigured build.
  _channel.setMethodCallHandler(
      [this](const engine::MethodCall &call, const engine::MethodReply &reply) { handleMethodCall(call, reply); });
  connect(&_relaunchTimer, &DeadlineTimer::expired, this, &UpdateBridge::finishRelaunch);

  if (settings.feedUrl.isEmpty()) {
    _error = QStringLiteral("This build has no update feed.");
    return;
  }
  if (!_library->setEddsaPublicKey(settings.publicKey)) {
    _error = QStringLiteral("This build has no valid update signing key.");
    return;
  }
  _library->setAppcastUrl(settings.feedUrl);
  _library->setAppDetails(QStringLiteral("Brevix"), QStringLiteral("Tarnwick"), _version);
  _library->setAppBuildVersion(_build);
  _library->setCanShutdownCallback(&UpdateBridge::updaterCanShutdown);
  _library->setShutdownRequestCallback(&UpdateBridge::updaterShutdownRequested);
  _configured = true;
}

UpdateBridge::~UpdateBridge() {
  if (_initialized)
    _library->cleanup();
  // Clears the pointer only if it names this bridge; one that was not initialized must not
  // unregister another. The exchange overwrites its expected value on failure, hence the local
  // copy.
  UpdateBridge *self = this;
  updaterBridge.compare_exchange_strong(self, nullptr);
  _channel.setMethodCallHandler(nullptr);
}

void UpdateBridge::ensureInitialized() {
  if (!_configured || _initialized)
    return;
  updaterBridge = this;
  _initialized = true;
  _library->init();
}

int UpdateBridge::updaterCanShutdown() { return 1; }

// With bridge as context, Qt drops the queued call if the bridge is destroyed first. _relaunching
// is tested inside, on the window thread, so it needs no lock.
void UpdateBridge::updaterShutdownRequested() {
  // Only a queued call crosses to the window thread.
  if (UpdateBridge *bridge = updaterBridge.load())
    QMetaObject::invokeMethod(
        bridge, [bridge] {
          if (!bridge->_relaunching)
            bridge->prepareForRelaunch();
        },
        Qt::QueuedConnection);
}

engine::EncodableMap UpdateBridge::buildState() const {
  engine::EncodableMap state;
  state.emplace(QStringLiteral("configured"), _configured);
  state.emplace(QStringLiteral("currentVersion"), _version);
  state.emplace(QStringLiteral("currentBuild"), _build);
  state.emplace(QStringLiteral("translocated"), false);
  if (!_error.isEmpty())
    state.emplace(QStringLiteral("error"), _error);
  // The library is queried only once started. A last check of 1700 goes out as 1700000, seconds to
  // milliseconds; zero or less leaves the key out.
  if (_initialized) {
    state.emplace(QStringLiteral("automaticallyChecks"), _library->automaticCheckForUpdates());
    const std::int64_t lastCheck = _library->lastCheckTime();
    if (lastCheck > 0)
      state.emplace(QStringLiteral("lastCheck"), static_cast<std::int64_t>(lastCheck * 1000));
  }
  return state;
}

void UpdateBridge::handleMethodCall(const engine::MethodCall &call, const engine::MethodReply &reply) {
  if (call.method == QStringLiteral("getState")) {
    reply.success(buildState());
  } else if (call.method == QStringLiteral("setSessionBusy")) {
    _sessionBusy = trueAt(call.arguments, QStringLiteral("busy"));
    reply.success();
  } else if (call.method == QStringLiteral("checkForUpdates")) {
    // A configured bridge that has not been initialized is refused too; its _error is empty, hence
    // the fallback text.
    if (!_initialized) {
      reply.error(QStringLiteral("unavailable"),
                  _error.isEmpty() ? QStringLiteral("Updates are not available in this build.") : _error);
      return;
    }
    _library->checkUpdateWithUi();
    reply.success();
  } else if (call.method == QStringLiteral("setAutomaticallyChecks")) {
    if (!_initialized) {
      reply.error(QStringLiteral("unavailable"), QString());
      return;
    }
    _library->setAutomaticCheckForUpdates(trueAt(call.arguments, QStringLiteral("enabled")));
    reply.success();
  } else {
    reply.notImplemented();
  }
}

void UpdateBridge::prepareForRelaunch() {
  // Started before the send: if the reply came at once, finishRelaunch would stop a timer not yet
  // running, and a later start would leave it ticking.
  _relaunchTimer.start(_relaunchDeadline);
  // Any answer, even none, finishes the relaunch.
  QPointer<UpdateBridge> self(this);
  _messenger->send(updatesChannelName,
                   engine::StandardMethodCodec::encodeMethodCall({QStringLiteral("prepareForRelaunch"), {}}),
                   [self](std::optional<QByteArray>) {
                     if (self)
                       self->finishRelaunch();
                   });
}

// Reached by the reply and by the deadline. The flag is set before _finish runs and is not reset,
// so the later of the two does nothing.
void UpdateBridge::finishRelaunch() {
  if (_relaunching)
    return;
  _relaunching = true;
  _relaunchTimer.stop();
  if (_finish)
    _finish();
}

} // namespace tarnwick::host

#include "moc_update_bridge.cpp"
