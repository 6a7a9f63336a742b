#pragma once

#include "core/async/deadline.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "standins/update_library/update_library.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tarnwick::host {

inline const QString updatesChannelName = QStringLiteral("dev.brevix.tarnwick/updates");

// Build-time update settings.
struct UpdateSettings {
  QString versionText; // "<version>+<build>"
  QString feedUrl;     // empty: no feed
  QString publicKey;   // Ed25519, Base64

  static UpdateSettings ofThisBuild();
};

// The host end of the updates channel over the update library: configures
// it at construction, starts it after the first frame, answers the
// application's calls, and when the library wants the studio to end for an
// update asks the application to prepare and then closes the main window
// (`finish`), after the answer or the deadline, whichever comes first.
class UpdateBridge : public QObject {
  Q_OBJECT
public:
  UpdateBridge(engine::BinaryMessenger &messenger, std::unique_ptr<standins::UpdateLibrary> library,
               UpdateSettings settings, std::function<void()> finish,
               std::chrono::milliseconds relaunchDeadline = std::chrono::seconds(20));
  ~UpdateBridge() override;

  void ensureInitialized();
  engine::EncodableMap buildState() const;

  bool configured() const { return _configured; }
  bool initialized() const { return _initialized; }
  bool sessionBusy() const { return _sessionBusy; }
  bool relaunching() const { return _relaunching; }

  // The library's callbacks (its thread).
  static int updaterCanShutdown();
  static void updaterShutdownRequested();

private:
  void handleMethodCall(const engine::MethodCall &call, const engine::MethodReply &reply);
  void prepareForRelaunch();
  void finishRelaunch();

  engine::BinaryMessenger *_messenger;
  engine::MethodChannel _channel;
  std::unique_ptr<standins::UpdateLibrary> _library;
  std::function<void()> _finish;
  std::chrono::milliseconds _relaunchDeadline;
  DeadlineTimer _relaunchTimer;
  bool _configured = false;
  bool _initialized = false;
  bool _sessionBusy = false;
  bool _relaunching = false;
  QString _error;
  QString _version;
  QString _build;
};

} // namespace tarnwick::host
