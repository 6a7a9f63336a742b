#pragma once

// The application's end of the host program's updates channel: the update
// state for the menus and the about dialog, the menu's check and automatic
// switch, the session's busy flag, and the teardown before a relaunch. On
// Linux a LinuxUpdater stands in for the host program.

#include "app/update/session_teardown.h"
#include "app/update/session_views.h"
#include "app/update/update_state.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QObject>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarnwick {

// What the controller needs of the Linux updater.
class LinuxUpdaterView {
public:
  virtual ~LinuxUpdaterView() = default;
  virtual QCoro::Task<UpdateState> state() = 0;
  virtual QCoro::Task<void> setAutomaticallyChecks(bool enabled) = 0;
};

struct UpdateControllerTargets {
  ServerSessionView *process = nullptr;
  AgentServeView *agent = nullptr;
  SessionStopView *cloudPublish = nullptr;
  BrowserQuitView *browser = nullptr;
  LinuxUpdaterView *linuxUpdater = nullptr;
};

class UpdateController : public QObject {
  Q_OBJECT
public:
  static inline const QString kChannel = QStringLiteral("dev.brevix.tarnwick/updates");
  using Settle = std::function<QCoro::Task<void>()>;

  // Answers the controller after its first refresh. `settle` is the pause
  // for local sockets after the teardown (the real one by default).
  static QCoro::Task<std::unique_ptr<UpdateController>> create(engine::BinaryMessenger &messenger,
                                                                UpdateControllerTargets targets,
                                                                Settle settle = {});
  ~UpdateController() override;

  const UpdateState &state() const { return _state; }
  QCoro::Task<void> refresh();
  QCoro::Task<void> checkForUpdates();
  QCoro::Task<void> setAutomaticallyChecks(bool enabled);
  QCoro::Task<void> prepareForRelaunch();
  void dispose();

  std::chrono::milliseconds teardownLimit = std::chrono::seconds(15);

signals:
  void changed();

private:
  UpdateController(engine::BinaryMessenger &messenger, UpdateControllerTargets targets, Settle settle);
  void installHandler();
  void watchSession();
  void syncSessionBusy();
  QCoro::Task<UpdateState> readState();
  void setState(UpdateState state);

  engine::BinaryMessenger *_messenger;
  engine::MethodChannel _channel;
  UpdateControllerTargets _targets;
  Settle _settle;
  UpdateState _state;
  bool _disposed = false;
  bool _lastBusySent = false;
  QObject _listeners;
  std::vector<QMetaObject::Connection> _sessionListeners;
};

} // namespace tarnwick
