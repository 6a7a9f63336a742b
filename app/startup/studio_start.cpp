/*
 * Builds the running studio from a set of options. withDefaults fills the gaps, runSteps creates
 * the controllers one after another in a local struct, and makeRoot moves them into the root
 * widget. The order follows the pointers between them: the process controller needs session and
 * toolchain, and the update controller takes five of the earlier ones, so it comes last.
 * startStudioInto wraps this for the entry point and either puts the root into a host widget or
 * turns a failure into the end of the event loop.
 */
#include "app/startup/studio_start.h"

#include "app/agent/agent_controller.h"
#include "app/cloud/cloud_publish.h"
#include "app/dev_server/brevix_process_controller.h"
#include "app/dev_server/dev_session_cleanup.h"
#include "app/platform/host_channels/compact_window.h"
#include "app/platform/host_channels/window_close_handler.h"
#include "app/platform/http_client.h"
#include "app/platform/linux/desktop_integration_controller.h"
#include "app/platform/linux/running_app_image.h"
#include "app/platform/windows_roots_client.h"
#include "app/preview/browser_quit.h"
#include "app/preview/preview_mode_controller.h"
#include "app/editors/external_editors.h"
#include "app/session/project_session.h"
#include "app/startup/logging_p.h"
#include "app/theme/theme_controller.h"
#include "app/update/linux/linux_updater.h"
#include "app/ui/server_log/log_view_controller.h"
#include "app/update/update_controller.h"
#include "core/async/async.h"
#include "core/host/environment.h"
#include "core/host/errors.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick {

// Each status gives one pair, so a tool that was not found is still reported: with no resolved
// candidate its pair is the manifest id and "missing". An empty inventory gives an empty list.
std::vector<std::pair<QString, QString>> toolSources(const ToolchainInventory &inventory) {
  std::vector<std::pair<QString, QString>> sources;
  for (const auto &[id, status] : inventory.statuses.entries()) {
    const std::optional<ToolCandidate> resolved = status.resolved();
    sources.emplace_back(manifestId(id), resolved ? enumName(resolved->source) : QStringLiteral("missing"));
  }
  return sources;
}

namespace {

// Every option filled in. Outside the coroutine: GCC mis-builds
// conditionals over class values inside one.
StudioStartOptions withDefaults(StudioStartOptions options) {
  // The order matters in two places: the messenger must be set before channelFolderChooser
  // dereferences it, and openPreferences before the toolchain options copy it. A caller that gives
  // only openPreferences therefore redirects the toolchain's preferences too. An unset
  // readHardware passes through unchanged.
  if (!options.host)
    options.host = currentHost();
  if (!options.messenger)
    options.messenger = &engine::defaultBinaryMessenger();
  if (!options.openPreferences)
    options.openPreferences = openPreferences;
  if (!options.toolchainInstaller)
    options.toolchainInstaller = defaultToolchainInstallerFactory();
  if (!options.toolchain.openPreferences)
    options.toolchain.openPreferences = options.openPreferences;
  if (!options.analytics)
    options.analytics = analyticsBuildSettings();
  if (!options.chooseFolder)
    options.chooseFolder = channelFolderChooser(*options.messenger);
  if (!options.screens)
    options.screens = StudioScreens::real();
  if (!options.cleanup)
    options.cleanup = cleanupOrphanedDevSession;
  if (!options.warmWindowsRoots)
    options.warmWindowsRoots = [] { startWindowsRootsWarmUp(); };
  if (!options.desktopIntegration)
    options.desktopIntegration = defaultDesktopIntegration();
  return options;
}

// Empties the caller's struct, so whatever is still needed from it must be read before. The
// controllers themselves stay at their addresses, which keeps the raw pointers they hold to one
// another valid.
std::unique_ptr<TarnwickApp> makeRoot(StudioControllers &controllers, const HostPlatform &host, StudioScreens screens) {
  TarnwickAppOptions options;
  options.host = host;
  options.screens = std::move(screens);
  return std::make_unique<TarnwickApp>(std::move(controllers), std::move(options));
}

// Expects options that went through withDefaults, since it dereferences the optional ones
// unchecked. An exception from a step ends the run and reaches whoever awaits the task.
QCoro::Task<std::unique_ptr<TarnwickApp>> runSteps(StudioStartOptions options) {
  const auto step = [&options](const char *name) {
    if (options.onStep)
      options.onStep(name);
  };
  const HostPlatform host = *options.host;
  engine::BinaryMessenger &messenger = *options.messenger;
  const PreferencesOpener preferences = options.openPreferences;

  // Our Linux host relays a window close as "requestExit" too.
  installWindowCloseHandler(messenger);
  if (host.isWindows())
    options.warmWindowsRoots();

  // Awaited before any controller exists, so the clean-up of an earlier run is over before this
  // run can start processes of its own.
  QCoro::Task<void> cleanup = options.cleanup();
  co_await std::move(cleanup);
  step("cleanup");

  // If a later step throws, this struct's destructor releases what was made so far. A failure
  // while loading the recents, for example, leaves theme, requirements, toolchain and session to
  // free, while updates, agent, process and cloudPublish are still null and are skipped.
  StudioControllers c;
  c.theme = std::make_unique<ThemeController>(preferences);
  QCoro::Task<> loading = c.theme->load();
  co_await std::move(loading);
  step("theme");

  // Named tasks and arguments throughout: GCC mis-destroys temporaries
  // inside a co_await expression.
  SystemRequirementsController::Options requirementsOptions{options.readHardware, preferences};
  QCoro::Task<std::unique_ptr<SystemRequirementsController>> requirements =
      SystemRequirementsController::create(std::move(requirementsOptions));
  c.requirements = co_await std::move(requirements);
  step("requirements");

  ToolchainInstallerFactory installer = *options.toolchainInstaller;
  ToolchainController::Options toolchain = options.toolchain;
  QCoro::Task<std::unique_ptr<ToolchainController>> probing =
      ToolchainController::create(std::move(installer), std::move(toolchain));
  c.toolchain = co_await std::move(probing);
  step("toolchain");

  // The recents are loaded here, ahead of the app-opened event, which reports how many there are.
  c.session = std::make_unique<ProjectSession>(preferences, *options.chooseFolder, host);
  QCoro::Task<void> recents = c.session->loadRecents();
  co_await std::move(recents);
  step("session");

  c.process = std::make_unique<BrevixProcessController>(c.session.get(), c.toolchain.get());
  step("process");

  // The agent controller gets a reference to this store, so the struct keeps it and release()
  // frees it after the agent.
  c.agentPreferences = preferences();
  // The lambda captures the session itself and not `c`, because `c` is a local that is emptied
  // into the root at the end.
  ProjectSession *session = c.session.get();
  c.agent = std::make_unique<AgentController>([session] { return session->projectPath(); }, *c.toolchain,
                                              *c.agentPreferences);
  step("agent");

  c.editors = std::make_unique<ExternalEditorsController>(c.process.get(), c.session.get());
  step("editors");

  c.cloudPublish = std::make_unique<CloudPublishController>(c.session.get(), c.toolchain.get());
  step("cloudPublish");

  // The preview mode holds a reference to this channel, so the channel is made first and freed
  // second.
  c.compactWindow = std::make_unique<CompactWindowChannel>(messenger);
  c.previewMode = std::make_unique<preview::PreviewModeController>(*c.compactWindow);
  step("previewMode");

  c.logView = std::make_unique<LogViewController>();
  step("logView");

  // Made on every host, but refreshed on Linux only. The refresh is detached, so start-up does not
  // wait for it.
  c.desktopIntegration = std::make_unique<DesktopIntegrationController>(options.desktopIntegration);
  if (host.os() == HostOs::linux)
    detach(c.desktopIntegration->refresh(), QStringLiteral("desktop integration refresh"));
  step("desktopIntegration");

  // Elsewhere the pointer stays null and the "linuxUpdater" step is not reported; the root tests
  // the pointer to choose between the two ways of checking for updates.
  if (host.os() == HostOs::linux) {
    c.linuxUpdater = std::make_unique<LinuxUpdater>(
        LinuxUpdateConfig::fromBuild(), Environment::system(false), QCoreApplication::applicationFilePath(),
        std::shared_ptr<HttpClient>(studioHttpClient(host)),
        []() -> QCoro::Task<std::optional<AppVersion>> { co_return co_await readRunningVersion(); }, preferences);
    step("linuxUpdater");
  }

  c.browser = std::make_unique<preview::WebviewBrowserQuit>();
  // Borrowed pointers, which is why release() disposes and frees the update controller before the
  // others. The Linux updater is null on other hosts.
  const UpdateControllerTargets targets{.process = c.process.get(),
                                       .agent = c.agent.get(),
                                       .cloudPublish = c.cloudPublish.get(),
                                       .browser = c.browser.get(),
                                       .linuxUpdater = c.linuxUpdater.get()};
  QCoro::Task<std::unique_ptr<UpdateController>> updates = UpdateController::create(messenger, targets);
  c.updates = co_await std::move(updates);
  step("updates");

  const UpdateState &state = c.updates->state();
  // Must follow the update controller, whose state supplies the build and version, and precede the
  // event below, which goes through the client set here.
  setAppAnalytics(AppAnalytics::create(state.currentBuild, state.currentVersion,
                                       *options.analytics));
  appAnalytics().appOpened(int(c.session->recents().size()), toolSources(c.toolchain->toolchain().inventory()),
                           c.toolchain->needsSetup());

  std::unique_ptr<TarnwickApp> root = makeRoot(c, host, std::move(*options.screens));
  co_return root;
}

} // namespace

// Not a coroutine itself: the defaults are filled in during the call, so an exception from there
// leaves the call directly and not through the task. startStudioInto has both inside its try
// block.
QCoro::Task<std::unique_ptr<TarnwickApp>> studioStart(StudioStartOptions options) {
  return runSteps(withDefaults(std::move(options)));
}

QCoro::Task<void> startStudioInto(QWidget *root, StudioStartOptions options, std::function<void(int)> endEventLoop) {
  // The host widget may be destroyed while the steps are awaited. The pointer is then null, and
  // returning early destroys the finished root through `app`.
  QPointer<QWidget> target(root);
  std::unique_ptr<TarnwickApp> app;
  try {
    QCoro::Task<std::unique_ptr<TarnwickApp>> starting = studioStart(std::move(options));
    app = co_await std::move(starting);
  } catch (...) {
    qCWarning(startupLog).noquote() << "start-up failed: " + errorText(std::current_exception());
    // Later: a step that fails at once does so before the loop runs.
    QTimer::singleShot(0, qApp, [endEventLoop] {
      if (endEventLoop)
        endEventLoop(1);
      else
        QCoreApplication::exit(1);
    });
    co_return;
  }
  if (!target)
    co_return;
  // A layout the host widget already has is reused with its own margins.
  if (!target->layout()) {
    auto *layout = new QVBoxLayout(target);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  // Ownership passes from the unique_ptr to Qt: addWidget makes the host widget the parent.
  TarnwickApp *shown = app.release();
  target->layout()->addWidget(shown);
  shown->show();
}

} // namespace tarnwick
