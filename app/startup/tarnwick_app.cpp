/*
 * Owns the controllers and shows the studio around them: their state picks one home page, and a
 * navigator carries what is pushed over it. Controller changes reach handlers that rebuild the app
 * or, after the frame, clear the pushed pages. Long actions run as detached coroutines; after a
 * wait they must check that the root still exists and is not disposed before they touch its
 * members, because dispose() empties the controller struct. Exit requests share one teardown, and
 * the controllers are freed only after that one, or a teardown of dispose()'s own, has ended.
 */
#include "app/startup/tarnwick_app.h"

#include "app/agent/agent_controller.h"
#include "app/analytics/app_analytics.h"
#include "app/cloud/cloud_publish.h"
#include "app/dev_server/brevix_process_controller.h"
#include "app/platform/host_channels/compact_window.h"
#include "app/platform/linux/desktop_integration_controller.h"
#include "app/platform/host_channels/process_exit.h"
#include "app/platform/host_channels/studio_notifications.h"
#include "app/platform/host_channels/window_close_handler.h"
#include "app/menu/macos_app_menu.h"
#include "app/menu/windows_app_menu.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/platform/system_requirements/system_requirements.h"
#include "app/preview/compact_dialog_yield.h"
#include "app/preview/preview_mode_controller.h"
#include "app/editors/external_editors.h"
#include "app/session/project_session.h"
#include "app/startup/logging_p.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/toolchain/toolchain_controller.h"
#include "app/ui/server_log/log_view_controller.h"
#include "app/ui/server_log/migration_commands.h"
#include "app/uninstall/uninstaller.h"
#include "app/ui/desktop_integration/desktop_integration_commands.h"
#include "app/update/linux/linux_updater.h"
#include "app/update/linux/ui/linux_update_commands.h"
#include "app/update/update_controller.h"
#include "app/widgets/nothing_pushed.h"
#include "core/async/async.h"
#include "core/host/errors.h"
#include "kest/src/app/app.h"
#include "kest/src/utils/text.h"
#include "kest/src/components/toaster.h"
#include "kest/src/utils/clock.h"

#include <QVBoxLayout>

namespace tarnwick {

// The special members are defined here, where the headers of the owned types are included: a
// unique_ptr needs the complete type to destroy its object.
StudioControllers::StudioControllers() = default;
StudioControllers::StudioControllers(StudioControllers &&) noexcept = default;
StudioControllers &StudioControllers::operator=(StudioControllers &&) noexcept = default;
// In a struct that was moved from or already released the pointers are null, so this second
// release() finds nothing to do.
StudioControllers::~StudioControllers() { release(); }

// Borrowed pointers, valid until release(). A teardown that uses them must end before the
// controllers are freed.
SessionTeardownTargets StudioControllers::teardownTargets() const {
  return {.browser = browser.get(), .process = process.get(), .agent = agent.get(), .cloudPublish = cloudPublish.get()};
}

// Works in two passes: updates, agent, process and cloudPublish are all disposed before any of
// them is destroyed, so each can still reach the others while it stops. Then users go before what
// they use: the agent before its preferences, the process before the session, the preview mode
// before its window channel. The null checks let it run on a struct that start-up filled only in
// part.
void StudioControllers::release() {
  if (updates)
    updates->dispose();
  if (agent)
    agent->dispose();
  if (process)
    process->dispose();
  if (cloudPublish)
    cloudPublish->dispose();
  updates.reset();
  agent.reset();
  agentPreferences.reset();
  process.reset();
  cloudPublish.reset();
  session.reset();
  theme.reset();
  previewMode.reset();
  compactWindow.reset();
  logView.reset();
  if (desktopIntegration)
    desktopIntegration->dispose();
  desktopIntegration.reset();
  requirements.reset();
  browser.reset();
  // Never disposed: they live for the whole process and go last.
  toolchain.reset();
  editors.reset();
  linuxUpdater.reset();
}

namespace {

// Wraps a shot as a Task, the form in which withTimeout gets it below.
QCoro::Task<void> awaitShot(OneShot<AppExitResponse> shot) { co_await shot; }

// The exit handler's body. A free coroutine with the root as a parameter:
// a capturing lambda coroutine would read its captures from a closure that
// a new handler may already have replaced.
QCoro::Task<AppExitResponse> askRoot(QPointer<TarnwickApp> root) {
  // With the root gone there is nobody left to ask, so the exit goes ahead.
  if (!root)
    co_return AppExitResponse::exit;
  QCoro::Task<AppExitResponse> answer = root->onExitRequested();
  co_return co_await std::move(answer);
}

// The first exit request's teardown. It holds no pointer to the root, so
// the root may go while it runs; the controllers stay until it settles.
QCoro::Task<void> runExitTeardown(TarnwickAppOptions options, SessionTeardownTargets targets,
                                  OneShot<AppExitResponse> done) {
  // The two steps have separate try blocks so that a failed teardown still settles the sockets,
  // and so that neither failure skips the last line.
  try {
    QCoro::Task<void> teardown = options.teardown(targets, options.exitTeardownLimit);
    co_await std::move(teardown);
  } catch (...) {
    qCDebug(startupLog).noquote() << "exit teardown failed: " + errorText(std::current_exception());
  }
  try {
    QCoro::Task<void> settle = options.settle();
    co_await std::move(settle);
  } catch (...) {
    qCDebug(startupLog).noquote() << "exit settle failed: " + errorText(std::current_exception());
  }
  // Has to be reached on every path: the first exit request and releaseAfterTeardown both wait for
  // this shot without a time limit.
  done.settle(AppExitResponse::exit);
}

// Frees the controllers only once no stop can resume on one of them: after
// the exit teardown, or after a teardown of its own.
QCoro::Task<void> releaseAfterTeardown(std::unique_ptr<StudioControllers> controllers,
                                       std::optional<OneShot<AppExitResponse>> exitTeardown,
                                       TarnwickAppOptions options) {
  // The shot is a copy that shares its state with the one runExitTeardown settles. Waiting on it
  // avoids a second teardown of the same targets.
  if (exitTeardown) {
    co_await *exitTeardown;
  } else {
    // No exit was requested, for instance when the root is simply destroyed. This teardown has its
    // own limit, and an error is only logged so that the release below still happens.
    try {
      QCoro::Task<void> teardown = options.teardown(controllers->teardownTargets(), options.fallbackTeardownLimit);
      co_await std::move(teardown);
    } catch (...) {
      qCDebug(startupLog).noquote() << "teardown failed: " + errorText(std::current_exception());
    }
  }
  controllers->release();
}

} // namespace

// Needs the controllers that start-up creates on every host; linuxUpdater may be null. The hooks
// missing from the options are filled in first, then the listeners are connected, and the app
// widget comes last because it takes the first home, the navigator key and the observer.
TarnwickApp::TarnwickApp(StudioControllers controllers, TarnwickAppOptions options, QWidget *parent)
    : QWidget(parent), _c(std::move(controllers)), _options(std::move(options)),
      _navigatorKey(new kest::KestNavigatorKey(this)), _waits(new QObject(this)) {
  if (!_options.teardown)
    _options.teardown = [](SessionTeardownTargets targets, std::chrono::milliseconds limit) {
      return teardownSession(targets, limit);
    };
  if (!_options.settle) {
    // Captures a copy of the host and not `this`: runExitTeardown calls this from its own copy of
    // the options, possibly after the root is gone.
    const HostPlatform host = _options.host;
    _options.settle = [host] { return settleAfUnixSockets(host); };
  }
  if (!_options.broker)
    _options.broker = &exitRequestBroker();
  _compactDialogYield = std::make_unique<preview::CompactDialogYield>(*_c.previewMode);

  // The macOS menu's listeners, then this root's.
  _macMenu = new MacAppMenu(_c.agent.get(), _c.logView.get(), _c.process.get(), _c.session.get(), _c.theme.get(),
                            this);
  // The baseline for onToolchainsChanged, which acts only when this value flips.
  _toolchainReady = !_c.toolchain->needsSetup();
  _listeners.push_back(connect(_c.toolchain.get(), &ToolchainController::changed, this, [this] {
    onToolchainsChanged();
    rebuild();
  }));
  _listeners.push_back(connect(_c.requirements.get(), &SystemRequirementsController::changed, this, [this] {
    onRequirementsChanged();
    rebuild();
  }));
  // Seeds the comparison in onSessionChanged, so a project that is already open now does not count
  // as newly opened.
  _lastProjectPath = _c.session->projectPath();
  _listeners.push_back(
      connect(_c.session.get(), &ProjectSession::changed, this, [this] { onSessionChanged(); }));
  _listeners.push_back(connect(_c.theme.get(), &ThemeController::changed, this, [this] { rebuild(); }));
  _listeners.push_back(
      connect(_c.previewMode.get(), &preview::PreviewModeController::changed, this, [this] { rebuild(); }));

  // The broker can call after the root is gone, so both handlers hold a guarded pointer that
  // askRoot tests.
  QPointer<TarnwickApp> self(this);
  _options.broker->setExitHandler([self] { return askRoot(self); });
  endSessionHandler = [self] { return askRoot(self); };
  _macMenu->sync();
  // Deferred because the navigator does not exist yet at this point. If the studio cannot open
  // projects now, the requirements and toolchain handlers make the offer later.
  if (canOpenProjects())
    kest::afterFrame(this, [this] { offerAddToApplications(); });
  if (_c.linuxUpdater) {
    _linuxUpdates = std::make_unique<LinuxUpdateSchedule>(*_c.linuxUpdater);
    _linuxUpdateTimer = new QTimer(this);
    _linuxUpdateTimer->setInterval(std::chrono::hours(1));
    // The hourly tick only asks; checkIfDue on the schedule decides whether a check takes place.
    connect(_linuxUpdateTimer, &QTimer::timeout, this, [this] {
      withNavigatorContext([this](QWidget *context) {
        detach(checkForUpdatesIfDue(context), QStringLiteral("automatic update check"));
      });
    });
    _linuxUpdateTimer->start();
  }

  // Stored as well as used, because rebuild() compares the next choice with it.
  _home = chooseHome();
  kest::KestApp::Options app;
  app.theme = buildLightTheme();
  app.darkTheme = buildDarkTheme();
  app.themeMode = _c.theme->mode();
  app.navigatorKey = _navigatorKey;
  app.home = makeHome(_home);
  app.navigatorObservers = {_compactDialogYield.get()};
  // The in-window menu bar therefore appears on Linux as well as Windows; macOS uses the menu made
  // above.
  if (_options.host.os() != HostOs::macos)
    app.builder = [this](QWidget *context, QWidget *child) { return withWindowsMenu(context, child); };
  app.title = QStringLiteral("Tarnwick");
  // The same rule as in rebuild(): the background is overridden only while the window is compact.
  if (_c.previewMode->compactWindow())
    app.backgroundColor = kest::Color(0x00000000);
  _app = new kest::KestApp(std::move(app), this);
  // A message meant for the desktop that no notification service shows
  // appears as a toast in the window instead.
  StudioNotifications::setInWindowFallback([self = QPointer<TarnwickApp>(this)](QString body) {
    if (!self || !self->_homeWidget)
      return;
    // The toaster is looked up from the current home page; without one the message is dropped.
    if (kest::KestToaster *toaster = kest::KestToaster::maybeOf(self->_homeWidget))
      toaster->show(new kest::KestToast(new kest::KestText({.text = std::move(body)})));
  });
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_app);
  setWindowTitle(QStringLiteral("Tarnwick"));
  setAccessibleName(QStringLiteral("Tarnwick"));
  // The window's first focus is its first screen's, which the navigator
  // gave the screen (or its dialog) as it pushed it; the root holds no
  // control and never takes the focus, not even by a click on empty space.
  setFocusPolicy(Qt::NoFocus);

  detach(_c.toolchain->collectGarbage(), QStringLiteral("toolchain garbage collection"));
}

// Runs while the members still exist. After an explicit dispose() it returns at once.
TarnwickApp::~TarnwickApp() { dispose(); }

// Reads the controllers unchecked, so it must not be called after dispose().
bool TarnwickApp::canOpenProjects() const { return !_c.toolchain->needsSetup() && !_c.requirements->blocksLaunch(); }

// The disposed flag has to be tested first, since the controller pointers are null after
// dispose(). The Linux offers use this as their condition for still being welcome: no project, no
// blocking page and nothing pushed over the home.
bool TarnwickApp::onStartPage() const {
  return !_disposed && !_c.session->projectPath() && !_c.requirements->blocksLaunch() &&
         !_c.toolchain->needsSetup() && !_uninstallResult && nothingPushedOver(_navigatorKey);
}

// The order is the priority. While an uninstall runs, the toolchain may start to need setup;
// _uninstalling is tested earlier, so the answer stays Home::uninstalling and the setup page does
// not replace the progress page.
TarnwickApp::Home TarnwickApp::chooseHome() const {
  if (_uninstallResult)
    return Home::uninstalled;
  if (_uninstalling)
    return Home::uninstalling;
  if (_c.requirements->blocksLaunch())
    return Home::requirements;
  if (_c.toolchain->needsSetup())
    return Home::toolchainSetup;
  return Home::shell;
}

// Does not return null: a factory that is unset or gives nothing leads to a blank widget. The page
// is also kept in _homeWidget for rebuild() and the toast fallback.
QWidget *TarnwickApp::makeHome(Home home) {
  const StudioScreens &s = _options.screens;
  QWidget *page = nullptr;
  switch (home) {
  case Home::uninstalled:
    // The result can be dereferenced because chooseHome() picks this row only when it is set.
    page = s.uninstalled ? s.uninstalled(*_uninstallResult) : nullptr;
    break;
  case Home::uninstalling:
    page = s.uninstalling ? s.uninstalling() : nullptr;
    break;
  case Home::requirements:
    page = s.requirements ? s.requirements(*_c.requirements) : nullptr;
    break;
  case Home::toolchainSetup:
    page = s.toolchainSetup ? s.toolchainSetup(*_c.toolchain) : nullptr;
    break;
  case Home::shell:
    page = s.shell ? s.shell(_c) : nullptr;
    break;
  }
  if (!page)
    page = new QWidget;
  _homeWidget = page;
  return page;
}

// Re-reads the app's props; the home is replaced only when its row
// changed, so the shell keeps its state.
void TarnwickApp::rebuild() {
  if (_disposed || !_app)
    return;
  _app->setThemeMode(_c.theme->mode());
  _app->setBackgroundColor(_c.previewMode->compactWindow() ? std::optional<kest::Color>(kest::Color(0x00000000))
                                                           : std::nullopt);
  const Home next = chooseHome();
  // If the requirements stop blocking while tools are missing, the row goes from requirements to
  // toolchainSetup and a new page is made. A theme change leaves the row, and so the page, as it
  // was.
  if (next != _home || !_homeWidget) {
    _home = next;
    _app->setHome(makeHome(next));
  }
  // Null on macOS, where no builder is installed.
  if (_menuBar)
    _menuBar->redraw();
}

// The app's builder calls this to wrap the page in the menu bar. The callbacks read the
// controllers when they are invoked, so they depend on dispose() deleting the app before it
// empties the struct.
QWidget *TarnwickApp::withWindowsMenu(QWidget *context, QWidget *child) {
  WindowsAppMenuBarArgs args;
  args.platform = _options.host;
  args.session = _c.session.get();
  args.process = _c.process.get();
  args.agent = _c.agent.get();
  args.theme = _c.theme.get();
  args.logView = _c.logView.get();
  args.onNewProject = [this] { showNewProjectScreen(); };
  // Without a Linux updater the update controller does the check itself. With one, the check needs
  // a context for its dialogs and gets a callback that refreshes the update controller's state.
  args.onCheckForUpdates = [this] {
    if (!_c.linuxUpdater) {
      detach(_c.updates->checkForUpdates(), QStringLiteral("check for updates"));
      return;
    }
    withNavigatorContext([this](QWidget *context) {
      UpdateController *updates = _c.updates.get();
      detach(checkForUpdatesOnLinux(context, *_c.linuxUpdater, [updates] { return updates->refresh(); }),
             QStringLiteral("check for updates"));
    });
  };
  args.onUninstall = [this] { detach(confirmUninstall(), QStringLiteral("uninstall")); };
  args.onAbout = [this] { showAbout(); };
  args.canCheckForUpdates = [this] { return _c.updates->state().canCheck(); };
  args.updatesUnavailableReason = [this] { return _c.updates->state().unavailableReason(); };
  args.onAutomaticallyChecksChanged = [this](bool value) {
    detach(_c.updates->setAutomaticallyChecks(value), QStringLiteral("automatic update checks"));
  };
  args.automaticallyChecks = [this] { return _c.updates->state().automaticallyChecks; };
  args.canOpenProjects = [this] { return canOpenProjects(); };
  args.onCreateAndApplyMigrations = [this] {
    withNavigatorContext([this](QWidget *context) {
      detach(createAndApplyMigrations(context, *_c.process), QStringLiteral("create and apply migrations"));
    });
  };
  args.onCreateRepairMigration = [this] {
    withNavigatorContext([this](QWidget *context) {
      detach(createRepairMigration(context, *_c.process), QStringLiteral("create repair migration"));
    });
  };
  // The controllers whose state the callbacks here read: canOpenProjects uses requirements and
  // toolchain, isCompactWindow the preview mode, the update entries updates, and the applications
  // entries desktopIntegration.
  args.listenables = {_c.updates.get(), _c.requirements.get(), _c.toolchain.get(), _c.previewMode.get(),
                      _c.desktopIntegration.get()};
  args.isCompactWindow = [this] { return _c.previewMode->compactWindow(); };
  args.desktopIntegrationStatus = [this] {
    return _c.desktopIntegration ? _c.desktopIntegration->status() : DesktopIntegrationStatus::unavailable;
  };
  args.onAddToApplications = [this] {
    if (_c.desktopIntegration)
      withNavigatorContext([this](QWidget *context) {
        detach(addToApplications(context, *_c.desktopIntegration), QStringLiteral("add to applications"));
      });
  };
  args.onRemoveFromApplications = [this] {
    if (_c.desktopIntegration)
      withNavigatorContext([this](QWidget *context) {
        detach(removeFromApplications(context, *_c.desktopIntegration), QStringLiteral("remove from applications"));
      });
  };
  // Made under the root, so its theme is there from the start.
  _menuBar = new WindowsAppMenuBar(std::move(args), child, context);
  return _menuBar;
}

kest::KestNavigator *TarnwickApp::navigator() const { return _app ? _app->navigator() : nullptr; }

// Passes the navigator itself as the context. Before the app exists and after dispose() the
// callback is silently not run.
void TarnwickApp::withNavigatorContext(const std::function<void(QWidget *)> &callback) {
  if (kest::KestNavigator *nav = navigator())
    callback(nav);
}

// Keeps the first route, which is the home page.
void TarnwickApp::clearPushedRoutes() {
  if (kest::KestNavigator *nav = navigator())
    nav->popUntilFirst();
}

void TarnwickApp::showNewProjectScreen() {
  if (_disposed || !_options.screens.showNewProjectScreen)
    return;
  withNavigatorContext(
      [this](QWidget *context) { _options.screens.showNewProjectScreen(context, *_c.session, *_c.toolchain); });
}

void TarnwickApp::showAbout() {
  if (_disposed || !_options.screens.showAbout)
    return;
  withNavigatorContext(
      [this](QWidget *context) { _options.screens.showAbout(context, _c.updates->state().versionLabel()); });
}

// The session also signals changes that leave the path alone, and those end at the comparison.
// Going from project A to none expands the window and clears the pushed pages but shows no
// notices; going from A to B also reports an opened project and starts the notices for B.
void TarnwickApp::onSessionChanged() {
  const std::optional<QString> path = _c.session->projectPath();
  if (path == _lastProjectPath)
    return;
  _lastProjectPath = path;
  if (path) {
    appAnalytics().projectOpened();
    _c.logView->projectOpened();
  }
  _c.previewMode->expand();
  // The path is captured by value, so the notices belong to the project of this change even if the
  // session moves on before the frame ends.
  kest::afterFrame(this, [this, path] {
    if (_disposed || !navigator())
      return;
    clearPushedRoutes();
    if (path)
      detach(showProjectNotices(*path), QStringLiteral("project notices"));
  });
}

// The flag comes first because the session pointer is null after dispose().
bool TarnwickApp::stillOn(const QString &path) const { return !_disposed && _c.session->projectPath() == path; }

// Shows the first notice, waits for the preview, then shows the second. The user may switch
// projects or close the studio during each wait, so the guarded pointer is tested before
// stillOn(), which reads members. The path is taken by value to live as long as the coroutine.
QCoro::Task<void> TarnwickApp::showProjectNotices(QString path) {
  QPointer<TarnwickApp> self(this);
  if (kest::KestNavigator *nav = navigator(); nav && _options.screens.projectStartupNotice) {
    QCoro::Task<void> notice = _options.screens.projectStartupNotice(nav, *_c.process);
    co_await std::move(notice);
  }
  if (!self || !self->stillOn(path))
    co_return;
  QCoro::Task<void> ready = awaitProjectReady(path);
  co_await std::move(ready);
  if (!self || !self->stillOn(path))
    co_return;
  if (kest::KestNavigator *nav = navigator(); nav && _options.screens.projectStartedNotice) {
    QCoro::Task<void> notice = _options.screens.projectStartedNotice(nav, *_c.editors);
    co_await std::move(notice);
  }
}

// Waits without a time-out: the flow ends when the preview is ready or the
// project changed.
QCoro::Task<void> TarnwickApp::awaitProjectReady(QString path) {
  // Needed because a preview that is ready already may not signal another change to wake the wait.
  if (_c.process->phase() == PreviewPhase::ready)
    co_return;
  OneShot<void> done;
  // A child of _waits, so that dispose() can end this wait by deleting the parent.
  QPointer<QObject> listeners = new QObject(_waits);
  const auto check = [this, done, path] {
    if (done.settled())
      return;
    // Keeps waiting only while both hold: not ready yet, and still the same project. Closing or
    // switching the project therefore ends the wait, and the caller's stillOn() tells the two
    // outcomes apart.
    if (_c.process->phase() != PreviewPhase::ready && _c.session->projectPath() == path)
      return;
    done.settle();
  };
  connect(_c.process.get(), &BrevixProcessController::changed, listeners, check);
  connect(_c.session.get(), &ProjectSession::changed, listeners, check);
  // Covers the studio closing during the wait: without it the shot would stay unsettled and the
  // coroutine suspended.
  connect(listeners, &QObject::destroyed, this, [done] { done.settle(); });
  co_await done;
  // Removes both connections after a normal end. If dispose() already deleted the object, the
  // pointer is null and the delete does nothing.
  delete listeners.data();
}

// Unlike the toolchain handler it keeps no earlier value, so any change that leaves the launch
// unblocked clears the pushed pages. The work is deferred so that the rebuild() following this
// call has replaced the home first.
void TarnwickApp::onRequirementsChanged() {
  kest::afterFrame(this, [this] {
    if (_disposed || _c.requirements->blocksLaunch())
      return;
    clearPushedRoutes();
    if (!_c.toolchain->needsSetup())
      offerAddToApplications();
  });
  _macMenu->sync();
}

// Most probing changes do not alter readiness and stop at the comparison. When needsSetup() goes
// from true to false, ready goes from false to true, and the pushed setup pages are cleared and
// the offers made; the opposite flip only clears.
void TarnwickApp::onToolchainsChanged() {
  const bool ready = !_c.toolchain->needsSetup();
  if (ready == _toolchainReady)
    return;
  _toolchainReady = ready;
  kest::afterFrame(this, [this, ready] {
    // Blocking requirements own the screen; onRequirementsChanged does the clearing and the offer
    // once they no longer block.
    if (_disposed || _c.requirements->blocksLaunch())
      return;
    clearPushedRoutes();
    if (ready)
      offerAddToApplications();
  });
  _macMenu->sync();
}

// The Linux start-page offers: adding the studio to the applications menu
// once per run, then the automatic update check.
void TarnwickApp::offerAddToApplications() {
  if (_disposed)
    return;
  withNavigatorContext([this](QWidget *context) { detach(runOffers(context), QStringLiteral("start-page offers")); });
}

// The two offers run in sequence so that their dialogs do not overlap. Both the root and the
// context may go during the first, hence a guarded pointer for each.
QCoro::Task<void> TarnwickApp::runOffers(QWidget *context) {
  QPointer<TarnwickApp> self(this);
  QPointer<QWidget> where(context);
  if (_c.desktopIntegration) {
    // Created once and kept, because this method can run several times and the offer object is
    // what spans those runs.
    if (!_addToApplications)
      _addToApplications = std::make_unique<AddToApplicationsOffer>(*_c.desktopIntegration, _options.host);
    StillOnStartPage onStart = [self] { return self && self->onStartPage(); };
    QCoro::Task<void> offer = _addToApplications->offerOnce(context, std::move(onStart));
    co_await std::move(offer);
  }
  if (!self || !where)
    co_return;
  QCoro::Task<void> check = checkForUpdatesIfDue(where);
  co_await std::move(check);
}

// Reached from the hourly timer and from runOffers. The schedule exists only with a Linux updater,
// so on other hosts this returns at once.
QCoro::Task<void> TarnwickApp::checkForUpdatesIfDue(QWidget *context) {
  if (!_linuxUpdates || _disposed)
    co_return;
  QPointer<TarnwickApp> self(this);
  UpdateController *updates = _c.updates.get();
  LinuxUpdateAfterCheck afterCheck = [updates] { return updates->refresh(); };
  std::function<bool()> onStart = [self] { return self && self->onStartPage(); };
  QCoro::Task<void> check = _linuxUpdates->checkIfDue(context, std::move(afterCheck), std::move(onStart));
  co_await std::move(check);
}

// Lists the removable tools, asks, then runs the uninstaller while the home shows its progress. It
// does nothing once a result exists, as the tools are then already gone through.
QCoro::Task<void> TarnwickApp::confirmUninstall() {
  if (_disposed || !navigator() || _uninstallResult || !_options.screens.confirmUninstall)
    co_return;
  QPointer<TarnwickApp> self(this);
  Uninstaller uninstaller(*_c.toolchain, _c.teardownTargets());
  QCoro::Task<std::vector<ToolId>> listing = _c.toolchain->removableTools();
  const std::vector<ToolId> removable = co_await std::move(listing);
  if (!self || self->_disposed || !navigator())
    co_return;
  QCoro::Task<std::optional<UninstallChoice>> asking = _options.screens.confirmUninstall(navigator(), removable);
  const std::optional<UninstallChoice> choice = co_await std::move(asking);
  // An empty choice means the question was not confirmed, and nothing has been changed up to here.
  if (!choice || !self || self->_disposed)
    co_return;
  // Pushed pages would cover the progress page that rebuild() puts in as the home.
  clearPushedRoutes();
  _uninstalling = true;
  rebuild();
  QCoro::Task<UninstallResult> running = uninstaller.run(*choice);
  UninstallResult result = co_await std::move(running);
  if (!self || self->_disposed)
    co_return;
  // Both fields change before the one rebuild(). A rebuild between them would find neither set and
  // briefly show the setup page or the shell.
  _uninstalling = false;
  _uninstallResult = std::move(result);
  rebuild();
}

// The first request starts the teardown and waits for its end. Later ones find _exitTeardown set
// and start nothing: on Linux they wait for the same shot up to laterRequestLimit, on other hosts
// they answer at once.
QCoro::Task<AppExitResponse> TarnwickApp::onExitRequested() {
  if (!_exitTeardown) {
    _exitTeardown.emplace();
    _exitTeardownStarted = true;
    // A local copy, because the root may be destroyed during the wait; after it only this copy is
    // read.
    const OneShot<AppExitResponse> done = *_exitTeardown;
    detach(runExitTeardown(_options, _c.teardownTargets(), done), QStringLiteral("exit teardown"));
    co_return co_await done;
  }
  if (_options.host.os() == HostOs::linux) {
    // Bounded: a stuck teardown must not keep the studio from ending.
    QCoro::Task<void> waiting = awaitShot(*_exitTeardown);
    QCoro::Task<bool> bounded = withTimeout(std::move(waiting), _options.laterRequestLimit);
    co_await std::move(bounded);
  }
  co_return AppExitResponse::exit;
}

// Takes the root apart in a fixed order: no more calls from outside, then the waits, the widgets,
// the helpers that refer to controllers, and last the controllers. Later calls return at the flag.
void TarnwickApp::dispose() {
  if (std::exchange(_disposed, true))
    return;
  if (_linuxUpdateTimer)
    _linuxUpdateTimer->stop();
  _options.broker->setExitHandler({});
  endSessionHandler = {};
  // Disconnected before the controllers shut down, so that their last change signals do not reach
  // rebuild().
  for (const QMetaObject::Connection &listener : _listeners)
    disconnect(listener);
  _listeners.clear();
  StudioNotifications::setInWindowFallback({});
  // Settles a pending awaitProjectReady through its destroyed connection. The disposed flag is
  // already set, so showProjectNotices stops there and does not go on to the second notice.
  delete std::exchange(_waits, nullptr);
  if (_macMenu)
    _macMenu->dispose();
  // The screens go before the controllers they show.
  delete std::exchange(_app, nullptr);
  _menuBar = nullptr;
  // These three hold references to the preview mode, the Linux updater and the desktop
  // integration, so they go before the struct is handed over.
  _compactDialogYield.reset();
  _linuxUpdates.reset();
  _addToApplications.reset();
  // Moved to the heap so the controllers can outlive the root while the teardown is awaited. From
  // here on the pointers in _c are null.
  auto controllers = std::make_unique<StudioControllers>(std::move(_c));
  // If an exit request came first, its shot goes along and the release waits for that teardown;
  // otherwise the optional is empty and releaseAfterTeardown runs its own.
  detach(releaseAfterTeardown(std::move(controllers), _exitTeardown, _options), QStringLiteral("studio teardown"));
  // At the studio's exit the event loop has ended and the application
  // object goes next: a send to a silent server must not keep its network
  // thread running into that.
  releaseAppAnalytics();
}

} // namespace tarnwick

#include "moc_tarnwick_app.cpp"
