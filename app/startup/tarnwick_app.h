#pragma once

// The studio's root: it owns the long-lived controllers, chooses the first
// screen on every change that can move it, puts the menu bar around all
// content, turns every exit request into one teardown and frees the
// controllers in order when it goes.

#include "app/platform/host_channels/exit_request.h"
#include "app/startup/studio_screens.h"
#include "app/update/session_teardown.h"
#include "core/async/one_shot.h"
#include "core/host/host_platform.h"

#include <QPointer>
#include <QTimer>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kest {
class KestApp;
class KestNavigator;
class KestNavigatorKey;
} // namespace kest

namespace tarnwick {

class AgentController;
class BrevixProcessController;
class CompactWindowChannel;
class ExternalEditorsController;
class LinuxUpdater;
class AddToApplicationsOffer;
class CloudPublishController;
class DesktopIntegrationController;
class LinuxUpdateSchedule;
class LogViewController;
class MacAppMenu;
class PreferencesStore;
class ProjectSession;
class SystemRequirementsController;
class ThemeController;
class ToolchainController;
class UpdateController;
class WindowsAppMenuBar;
namespace preview {
class CompactDialogYield;
class PreviewModeController;
} // namespace preview

// The controllers start-up makes, in the order it makes them.
struct StudioControllers {
  StudioControllers();
  StudioControllers(StudioControllers &&) noexcept;
  StudioControllers &operator=(StudioControllers &&) noexcept;
  ~StudioControllers();

  std::unique_ptr<ThemeController> theme;
  std::unique_ptr<SystemRequirementsController> requirements;
  std::unique_ptr<ToolchainController> toolchain;
  std::unique_ptr<ProjectSession> session;
  std::unique_ptr<BrevixProcessController> process;
  std::unique_ptr<AgentController> agent;
  std::unique_ptr<ExternalEditorsController> editors;
  std::unique_ptr<CloudPublishController> cloudPublish;
  std::unique_ptr<UpdateController> updates;
  std::unique_ptr<preview::PreviewModeController> previewMode;
  std::unique_ptr<LogViewController> logView;
  std::unique_ptr<DesktopIntegrationController> desktopIntegration;
  // Linux only.
  std::unique_ptr<LinuxUpdater> linuxUpdater;

  // Held for the controllers above: the preview mode's window channel, the
  // agent's preferences and the browser's end for the teardown.
  std::unique_ptr<CompactWindowChannel> compactWindow;
  std::shared_ptr<PreferencesStore> agentPreferences;
  std::unique_ptr<BrowserQuitView> browser;

  SessionTeardownTargets teardownTargets() const;
  // Disposes and frees them in the order the root goes: the ten, then the
  // toolchain, the editors and the Linux updater.
  void release();
};

struct TarnwickAppOptions {
  HostPlatform host = currentHost();
  StudioScreens screens;
  // The session teardown and the socket settle of the exit (real by default).
  std::function<QCoro::Task<void>(SessionTeardownTargets, std::chrono::milliseconds)> teardown;
  std::function<QCoro::Task<void>()> settle;
  ExitRequestBroker *broker = nullptr; // exitRequestBroker()
  std::chrono::milliseconds exitTeardownLimit = std::chrono::seconds(6);
  std::chrono::milliseconds laterRequestLimit = std::chrono::seconds(15);
  std::chrono::milliseconds fallbackTeardownLimit = std::chrono::seconds(15);
};

class TarnwickApp : public QWidget {
  Q_OBJECT
public:
  enum class Home { uninstalled, uninstalling, requirements, toolchainSetup, shell };

  TarnwickApp(StudioControllers controllers, TarnwickAppOptions options = {}, QWidget *parent = nullptr);
  ~TarnwickApp() override;

  StudioControllers &controllers() { return _c; }
  kest::KestApp *kestApp() const { return _app; }
  kest::KestNavigatorKey *navigatorKey() const { return _navigatorKey; }
  WindowsAppMenuBar *menuBar() const { return _menuBar; }
  Home home() const { return _home; }
  QWidget *homeWidget() const { return _homeWidget; }

  bool canOpenProjects() const;
  bool onStartPage() const;

  // The one exit handler: the first request runs the teardown, a later one
  // waits for it on Linux (bounded) and is answered at once elsewhere.
  QCoro::Task<AppExitResponse> onExitRequested();
  bool exitTeardownStarted() const { return _exitTeardownStarted; }

  void showNewProjectScreen();
  void showAbout();
  QCoro::Task<void> confirmUninstall();

  // Disposes once; the destructor does it too.
  void dispose();

private:
  Home chooseHome() const;
  QWidget *makeHome(Home home);
  void rebuild();
  QWidget *withWindowsMenu(QWidget *context, QWidget *child);
  kest::KestNavigator *navigator() const;
  void withNavigatorContext(const std::function<void(QWidget *)> &callback);
  void clearPushedRoutes();
  void onSessionChanged();
  void onRequirementsChanged();
  void onToolchainsChanged();
  QCoro::Task<void> showProjectNotices(QString path);
  QCoro::Task<void> awaitProjectReady(QString path);
  void offerAddToApplications();
  QCoro::Task<void> runOffers(QWidget *context);
  QCoro::Task<void> checkForUpdatesIfDue(QWidget *context);
  bool stillOn(const QString &path) const;

  StudioControllers _c;
  TarnwickAppOptions _options;
  kest::KestNavigatorKey *_navigatorKey;
  std::unique_ptr<preview::CompactDialogYield> _compactDialogYield;
  MacAppMenu *_macMenu = nullptr;
  kest::KestApp *_app = nullptr;
  WindowsAppMenuBar *_menuBar = nullptr;
  Home _home = Home::shell;
  QPointer<QWidget> _homeWidget;
  std::optional<UninstallResult> _uninstallResult;
  bool _uninstalling = false;
  bool _exitTeardownStarted = false;
  std::optional<OneShot<AppExitResponse>> _exitTeardown;
  std::optional<QString> _lastProjectPath;
  bool _toolchainReady = false;
  bool _disposed = false;
  std::vector<QMetaObject::Connection> _listeners;
  // The context of the listeners of waits under way: dispose() deletes it,
  // which removes them before the controllers go and ends the waits.
  QObject *_waits = nullptr;
  std::unique_ptr<AddToApplicationsOffer> _addToApplications;
  std::unique_ptr<LinuxUpdateSchedule> _linuxUpdates;
  QTimer *_linuxUpdateTimer = nullptr;
};

} // namespace tarnwick
