#pragma once

#include "engine/host/view_controller.h"
#include "engine/method_channel.h"
#include "standins/update_library/update_library.h"
#include "windows_host/compact_window.h"
#include "windows_host/toast_notifications.h"
#include "windows_host/update_bridge.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick::host {

inline const QString hostLifecycleChannelName = QStringLiteral("dev.brevix.tarnwick/lifecycle");

// The studio's one top-level window: hosts the engine's view, owns the host
// ends of the window, notifications and updates channels, and turns a close
// and the end of the session into calls to the application, which decides
// when the studio ends.
class HostWindow : public QWidget {
  Q_OBJECT
public:
  explicit HostWindow(engine::EngineProject project,
                      std::unique_ptr<standins::UpdateLibrary> updateLibrary = standins::makeUpdateLibrary(),
                      UpdateSettings updateSettings = UpdateSettings::ofThisBuild());
  ~HostWindow() override;

  // Starts the engine with the project's application (or `entry`, one in
  // this process), places the window and shows it once the application has
  // handed over its root. None on success, else why it failed.
  std::optional<engine::AppLoadFailure> create(TarnwickAppMain entry = nullptr);

  engine::ViewController *viewController() const { return _viewController; }
  UpdateBridge *updater() const { return _updater.get(); }
  CompactWindow *compactWindow() const { return _compactWindow.get(); }

  // Sends "endSession" and runs the event loop until any reply, or for at
  // most `limit`. Answers whether a reply came. The call is never taken
  // back: a late reply finds nothing waiting.
  bool runEndSessionTeardown(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Closes the window without asking the application; the event loop ends.
  void closeForReal();
  // What ending the event loop means; tests record it instead.
  void setEndEventLoop(std::function<void()> end) { _endEventLoop = std::move(end); }
  // Brings the window forward (a later start of the studio).
  void bringToFront();

signals:
  void firstFrameDrawn();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void releaseChannelObjects();
  // The window, its frame included, at its first place in the primary
  // screen's work area, and its smallest size.
  void placeInWorkArea();
  // Makes the native window, with an alpha channel, if it is not made yet.
  void makeWithAlphaChannel();

  engine::EngineProject _project;
  std::unique_ptr<standins::UpdateLibrary> _updateLibrary;
  UpdateSettings _updateSettings;
  engine::ViewController *_viewController = nullptr; // a child
  std::optional<engine::MethodChannel> _lifecycleChannel;
  std::unique_ptr<UpdateBridge> _updater;
  std::unique_ptr<ToastNotifications> _toasts;
  std::unique_ptr<CompactWindow> _compactWindow;
  bool _closingForReal = false;
  std::function<void()> _endEventLoop;
};

} // namespace tarnwick::host
