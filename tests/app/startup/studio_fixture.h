/*
 * Builds a running TarnwickApp that a test steers through the fields of one StudioScene. start()
 * turns those fields into TarnwickAppOptions and a fresh set of controllers, so host, hardware and
 * realScreens must be set before it. The probe, the recording screens and the teardown read
 * current, calls and teardown again at each use, so a test may change these while the app runs.
 * All of them reach back into the scene by reference or pointer, so the scene must outlive
 * whatever the app still has running.
 */
#pragma once

// The studio's controllers over fakes for the root's tests: preferences in
// memory, a toolchain whose probe answers what the test sets, a hardware
// reading the test chooses, fake tools on disk, the messenger pair's
// application end and screens that record what the root asked for.

#include "app/agent/agent_controller.h"
#include "app/cloud/cloud_publish.h"
#include "app/dev_server/brevix_process_controller.h"
#include "app/platform/host_channels/compact_window.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/platform/system_requirements/system_requirements.h"
#include "app/preview/preview_mode_controller.h"
#include "app/editors/external_editors.h"
#include "app/session/project_session.h"
#include "app/startup/tarnwick_app.h"
#include "app/theme/theme_controller.h"
#include "app/toolchain/studio_toolchain_installer.h"
#include "app/toolchain/toolchain_controller.h"
#include "app/ui/server_log/log_view_controller.h"
#include "app/update/update_controller.h"
#include "engine/binary_messenger.h"
#include "tests/app/dev_server/dev_fixture.h"
#include "tests/app/update/fake_session.h"
#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/await_task.h"

#include <QTemporaryDir>

namespace tarnwick::test {

// Taken by value, the toolchain lives in the coroutine's frame, so a later change to the test's
// own one does not reach an answer already given.
inline QCoro::Task<Toolchain> answer(Toolchain toolchain) { co_return toolchain; }

// The cast comes before the shift: 64 << 30 is 68719476736, which does not fit a 32-bit int.
inline SystemHardware enoughHardware() { return {qint64(64) << 30, 16}; }
inline SystemHardware tooLittleHardware() { return {qint64(1) << 30, 2}; }

// What the recording screens were asked for.
struct ScreenCalls {
  QStringList log;
  // Left empty, it answers the uninstall question as a cancel.
  std::optional<UninstallChoice> choice;
  // Notices wait on these when set.
  std::optional<OneShot<void>> startupGate;
};

// The page makers only name a widget, which homeName() reads back; the notices and dialogs write
// to the log. `calls` is captured by reference and must outlive the returned screens.
inline StudioScreens recordingScreens(ScreenCalls &calls) {
  StudioScreens s;
  const auto page = [](const QString &name) {
    auto *w = new QWidget;
    w->setObjectName(name);
    return w;
  };
  s.uninstalled = [page](const UninstallResult &) { return page("uninstalled"); };
  s.uninstalling = [page] { return page("uninstalling"); };
  s.requirements = [page](SystemRequirementsController &) { return page("requirements"); };
  s.toolchainSetup = [page](ToolchainController &) { return page("setup"); };
  s.shell = [page](StudioControllers &) { return page("shell"); };
  s.showNewProjectScreen = [&calls](QWidget *, ProjectSession &, ToolchainController &) { calls.log << "new project"; };
  s.showAbout = [&calls](QWidget *, QString label) { calls.log << "about " + label; };
  s.projectStartupNotice = [&calls](QWidget *, BrevixProcessController &process) -> QCoro::Task<void> {
    calls.log << "startup notice " + process.projectSession()->projectPath().value_or("");
    if (calls.startupGate) {
      // The wait runs on a copy in the coroutine's frame, so it does not depend on the optional in
      // `calls` staying set; settling the original ends it too.
      OneShot<void> gate = *calls.startupGate;
      co_await gate;
    }
  };
  s.projectStartedNotice = [&calls](QWidget *, ExternalEditorsController &) -> QCoro::Task<void> {
    calls.log << "started notice";
    // Nothing is awaited here, so this statement is what makes the lambda a coroutine.
    co_return;
  };
  s.confirmUninstall = [&calls](QWidget *, std::vector<ToolId>) -> QCoro::Task<std::optional<UninstallChoice>> {
    calls.log << "confirm uninstall";
    co_return calls.choice;
  };
  return s;
}

// A teardown that records its calls, may throw, and waits for its gate
// when asked to.
struct TeardownRecorder {
  int calls = 0;
  // Counts only the teardowns that ran to their end: calls 1 with ended 0 means one is still at
  // its gate or has thrown.
  int ended = 0;
  std::vector<std::chrono::milliseconds> limits;
  bool throws = false;
  std::optional<OneShot<void>> gate;

  // The returned function writes to this recorder again after the gate, so the recorder must live
  // until the last teardown has ended, even when the app is already gone.
  std::function<QCoro::Task<void>(SessionTeardownTargets, std::chrono::milliseconds)> function() {
    return [this](SessionTeardownTargets, std::chrono::milliseconds limit) -> QCoro::Task<void> {
      // Counted before the gate, so a test can see that a teardown began while it is still held
      // there.
      ++calls;
      limits.push_back(limit);
      if (gate) {
        OneShot<void> wait = *gate;
        co_await wait;
      }
      if (throws)
        throw std::runtime_error("stuck");
      ++ended;
    };
  }
};

struct StudioScene {
  explicit StudioScene(HostPlatform host = HostPlatform(HostOs::windows)) : host(std::move(host)) {
    tools = writeFakeTools(dir.filePath(QStringLiteral("tools")));
    current = tools.toolchain();
  }

  PreferencesOpener opener() {
    // Every opener hands out the same store, so what one controller saves the others read.
    return [p = prefs] { return std::shared_ptr<PreferencesStore>(p); };
  }

  // The order matters: later controllers take raw pointers or references to earlier ones, so
  // toolchain and session come before process, and updates comes last. The pointers stay good when
  // `c` is returned, as the objects themselves do not move.
  StudioControllers controllers() {
    StudioControllers c;
    c.theme = std::make_unique<ThemeController>(opener());
    c.requirements = awaitTask(SystemRequirementsController::create(
        {[this]() -> QCoro::Task<SystemHardware> { co_return hardware; }, opener()}));
    ToolchainController::Options options;
    options.openPreferences = opener();
    // Ignores its arguments and answers with `current` as it is at that moment. A test flips
    // readiness by assigning `current` and then calling the toolchain controller's refresh().
    options.probe = [this](ToolManifest, ToolchainPaths, InstallRecord, bool) { return answer(current); };
    c.toolchain = awaitTask(ToolchainController::create(defaultToolchainInstallerFactory(), std::move(options)));
    c.session = std::make_unique<ProjectSession>(
        opener(), [](QString, std::optional<QString>) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    c.process = std::make_unique<BrevixProcessController>(c.session.get(), c.toolchain.get());
    // The agent controller is given only *prefs below; this shared pointer keeps the store alive
    // along with the controllers.
    c.agentPreferences = prefs;
    // The lambda below captures the session's address and not `c`, a local that ends with this
    // function.
    ProjectSession *session = c.session.get();
    c.agent = std::make_unique<AgentController>([session] { return session->projectPath(); }, *c.toolchain, *prefs);
    c.editors = std::make_unique<ExternalEditorsController>(c.process.get(), c.session.get());
    c.cloudPublish = std::make_unique<CloudPublishController>(c.session.get(), c.toolchain.get());
    c.compactWindow = std::make_unique<CompactWindowChannel>(pair.appEnd());
    c.previewMode = std::make_unique<preview::PreviewModeController>(*c.compactWindow);
    c.logView = std::make_unique<LogViewController>();
    c.browser = std::make_unique<FakeBrowser>();
    c.updates = awaitTask(UpdateController::create(
        pair.appEnd(), {c.process.get(), c.agent.get(), c.cloudPublish.get(), c.browser.get(), nullptr}));
    return c;
  }

  // The studio's own screens in place of the recording ones (shots).
  bool realScreens = false;
  TarnwickApp &start() {
    TarnwickAppOptions options;
    options.host = host;
    options.screens = realScreens ? StudioScreens::real() : recordingScreens(calls);
    options.teardown = teardown.function();
    options.settle = [this]() -> QCoro::Task<void> {
      ++settles;
      co_return;
    };
    options.broker = &broker;
    app.reset(new TarnwickApp(controllers(), std::move(options)));
    app->resize(800, 600);
    app->show();
    return *app;
  }

  // A project whose server package resolves (as after a pub get), so its
  // runner really starts.
  QString project(const QString &name) {
    const QString path = dir.filePath(name);
    writeFile(path + "/" + name + "_server/pubspec.yaml",
              "name: " + name.toUtf8() + "_server\ndependencies:\n  brevix: ^2.0.0\n");
    writeFile(path + "/.dart_tool/package_config.json", fakeFrameworkPackageConfig(path + "/fw"));
    return path;
  }

  // Call it only after start(), since it reads through `app`. The names are known ones only with
  // the recording screens.
  QString homeName() const { return app->homeWidget() ? app->homeWidget()->objectName() : QString(); }

  HostPlatform host;
  QTemporaryDir dir;
  FakeTools tools;
  Toolchain current{ToolchainInventory{}};
  SystemHardware hardware = enoughHardware();
  std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
  engine::MessengerPair pair;
  ExitRequestBroker broker;
  ScreenCalls calls;
  TeardownRecorder teardown;
  int settles = 0;
  // Declared last and so destroyed first, while the messenger pair, the broker and the recorders
  // it uses still exist.
  std::unique_ptr<TarnwickApp> app;
};

} // namespace tarnwick::test
