/*
 * Runs the studio's start-up against a loopback analytics server and recorded steps, and checks
 * the step order, the opening event, the stop of a leftover runner and the way a failure ends. A
 * test fills a StartScene, passes its options() to studioStart or startStudioInto, then reads what
 * the server or the step list received. Tests that get a root hand it to release(), because
 * appAnalytics() is shared by the whole process and must be ended before the next scene starts.
 * The scene must outlive the root, since the options' callbacks point into it.
 */
#include "app/startup/studio_start.h"

#include "app/runner/runner_ownership.h"
#include "app/session/project_session.h"
#include "app/update/linux/linux_updater.h"
#include "app/update/update_controller.h"
#include "engine/method_channel.h"
#include "tests/app/startup/studio_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using engine::EncodableMap;
using engine::EncodableValue;
using test::LoopbackServer;

// Only the id, the source and the fitness vary between cases; the rest is filler the tests do not
// check.
ToolCandidate candidate(ToolId id, ToolSource source, ToolFitness fitness) {
  return ToolCandidate{id, source, fitness, std::nullopt, QStringLiteral("/bin/true"), std::nullopt, std::nullopt, {}};
}

ToolStatus status(ToolId id, std::vector<ToolCandidate> candidates) {
  // Keeps the candidates in the order given, which the "first satisfied" case depends on.
  return ToolStatus{ToolSpec{id, displayName(id), *VersionRange::tryParse("*"), {}}, std::move(candidates),
                    ToolAction::none};
}

QCoro::Task<ToolManifest> brokenManifest() {
  // The await makes this function a coroutine, so the exception is kept in the task and reaches
  // whoever awaits it, instead of leaving the call itself.
  OneShot<void> now;
  now.settle();
  co_await now;
  throw FormatException(QStringLiteral("manifest is not JSON"));
}

// Drops the root and waits until its teardown has freed the controllers,
// so nothing of a test runs on.
void release(std::unique_ptr<TarnwickApp> &app) {
  if (!app)
    return;
  // Taken before the reset, because the root can't be asked afterwards. It turns null when the
  // process controller is destroyed, which may be after reset() has returned.
  QPointer<BrevixProcessController> process = app->controllers().process.get();
  app.reset();
  // The root's teardown has ended the analytics client, answered or not,
  // before the event loop turns again: at the studio's exit it never does.
  EXPECT_FALSE(appAnalytics().enabled()) << "the analytics client outlived the root";
  // Checked before the wait below, which turns the event loop and could hide a thread that needs
  // the loop to end.
  EXPECT_TRUE(test::networkThreadsEndWithoutTheLoop()) << "an HTTP client's network thread still runs";
  EXPECT_TRUE(test::waitUntil([&] { return process.isNull(); }, 120s)) << "the controllers were never freed";
}

// Start-up over fakes: the messenger pair's application end, an updates
// handler when asked for, analytics to a loopback server, preferences in
// memory, a probe answering `inventory` and a clean-up that records.
struct StartScene {
  explicit StartScene(bool withUpdates = true) {
    server.setHandler([](const test::ReceivedRequest &, QTcpSocket *socket) {
      socket->write(LoopbackServer::response(200, "{\"status\":1}"));
    });
    if (withUpdates) {
      // The handler sits on the host end and the options get the application end, so each call
      // crosses the pair as it would between app and host.
      updates.emplace(pair.hostEnd(), UpdateController::kChannel);
      updates->setAsyncMethodCallHandler([](engine::MethodCall call) -> QCoro::Task<EncodableValue> {
        // These two values come back as app_version and app_build in the opening event; any other
        // method is answered with an empty value.
        if (call.method == QLatin1String("getState"))
          co_return EncodableMap{{QStringLiteral("currentVersion"), EncodableValue("0.4.1")},
                                 {QStringLiteral("currentBuild"), EncodableValue("4")}};
        co_return EncodableValue();
      });
    }
  }

  StudioStartOptions options(HostPlatform host = HostPlatform(HostOs::windows)) {
    StudioStartOptions o;
    o.host = host;
    o.messenger = &pair.appEnd();
    o.readHardware = []() -> QCoro::Task<SystemHardware> { co_return test::enoughHardware(); };
    // Copies the inventory at each probe, so a test fills it before start-up.
    o.toolchain.probe = [this](ToolManifest, ToolchainPaths, InstallRecord, bool) {
      return test::answer(Toolchain(inventory));
    };
    o.analytics = AnalyticsSettings{QStringLiteral("phc_test"), server.url(QString())};
    o.chooseFolder = [](QString, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
      co_return std::nullopt;
    };
    o.screens = StudioScreens{};
    o.openPreferences = [p = prefs] { return std::shared_ptr<PreferencesStore>(p); };
    o.cleanup = [this]() -> QCoro::Task<void> {
      steps << "cleanup";
      co_return;
    };
    o.warmWindowsRoots = [this] { steps << "roots"; };
    o.onStep = [this](const char *name) {
      // The clean-up above logs itself, so a report of the same name is dropped; otherwise the
      // list could hold "cleanup" twice.
      if (QString::fromLatin1(name) != QLatin1String("cleanup"))
        steps << QString::fromLatin1(name);
    };
    return o;
  }

  // The properties of the one "tarnwick.app_opened" event.
  QJsonObject appOpened() {
    // Returns once a request has arrived and been searched. An empty object means that no request
    // so far held the event.
    EXPECT_TRUE(test::waitUntil([&] { return !server.requests().isEmpty(); }, 120s)) << "no request reached the server";
    for (const auto &request : server.requests()) {
      const QJsonObject body = QJsonDocument::fromJson(request.body).object();
      if (body.value("event").toString() == QLatin1String("tarnwick.app_opened"))
        return body.value("properties").toObject();
    }
    return {};
  }

  engine::MessengerPair pair;
  // Declared after the pair whose end it uses, so it is destroyed before it.
  std::optional<engine::MethodChannel> updates;
  LoopbackServer server;
  std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
  ToolchainInventory inventory;
  QStringList steps;
};

TEST(StudioStart, TheAppOpenedEventCarriesTheSourcesTheSetupFlagAndTheRecentCount) {
  struct Case {
    const char *name;
    std::vector<ToolCandidate> git;
    QString source;
    int recents;
  };
  // The expected source is that of the first satisfied candidate. In "first satisfied" the host's
  // wrong version is passed over, tarnwick's git is taken and the later host one is ignored; with
  // only a notFound candidate the source is "missing".
  const Case cases[] = {
      {"host", {candidate(ToolId::git, ToolSource::host, ToolFitness::satisfied)}, "host", 0},
      {"tarnwick", {candidate(ToolId::git, ToolSource::tarnwick, ToolFitness::satisfied)}, "tarnwick", 2},
      {"first satisfied",
       {candidate(ToolId::git, ToolSource::host, ToolFitness::wrongVersion),
        candidate(ToolId::git, ToolSource::tarnwick, ToolFitness::satisfied),
        candidate(ToolId::git, ToolSource::host, ToolFitness::satisfied)},
       "tarnwick",
       1},
      {"missing", {candidate(ToolId::git, ToolSource::host, ToolFitness::notFound)}, "missing", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StartScene scene;
    scene.inventory.statuses.put(ToolId::git, status(ToolId::git, c.git));
    scene.inventory.statuses.put(ToolId::flutter,
                                 status(ToolId::flutter, {candidate(ToolId::flutter, ToolSource::host,
                                                                    ToolFitness::satisfied)}));
    QStringList recents;
    for (int i = 0; i < c.recents; ++i)
      recents << QStringLiteral("C:\\projects\\p%1").arg(i);
    // Stored before start-up, which reads the count: recents 2 stores p0 and p1, and the event
    // must say 2.
    scene.prefs->setStringList(QStringLiteral("recent_projects"), recents);
    std::unique_ptr<TarnwickApp> app = test::awaitTask(studioStart(scene.options()));
    const QJsonObject properties = scene.appOpened();
    EXPECT_EQ(properties.value("tool_sources").toObject(),
              (QJsonObject{{"git", c.source}, {"flutter", "host"}}));
    // The default of -1 tells an absent property from a count of 0.
    EXPECT_EQ(properties.value("recent_project_count").toInt(-1), c.recents);
    // Compared with the controller's own answer, not a fixed value, so the event can't disagree
    // with what the app goes on to do.
    EXPECT_EQ(properties.value("toolchain_setup_required").toBool(true), app->controllers().toolchain->needsSetup());
    EXPECT_EQ(properties.value("app_version").toString(), QStringLiteral("0.4.1"));
    EXPECT_EQ(properties.value("app_build").toString(), QStringLiteral("4"));
    release(app);
  }
}

TEST(StudioStart, WithoutAnUpdatesHandlerVersionAndBuildAreEmptyAndTheEventIsStillSent) {
  StartScene scene(false);
  std::unique_ptr<TarnwickApp> app = test::awaitTask(studioStart(scene.options()));
  const QJsonObject properties = scene.appOpened();
  EXPECT_FALSE(properties.isEmpty());
  // With "x" as the default, a missing property fails here: it must be present and empty.
  EXPECT_EQ(properties.value("app_version").toString("x"), QString());
  EXPECT_EQ(properties.value("app_build").toString("x"), QString());
  release(app);
}

TEST(StudioStart, TheStepsRunInOrderAndEachHostDoesItsOwnExtraWork) {
  {
    StartScene scene;
    std::unique_ptr<TarnwickApp> app = test::awaitTask(studioStart(scene.options(HostPlatform(HostOs::windows))));
    // Comparing the whole list catches a missing, added or moved step. Several of these
    // controllers need earlier ones, so a new step must be entered here at its place.
    EXPECT_EQ(scene.steps, (QStringList{"roots", "cleanup", "theme", "requirements", "toolchain", "session",
                                        "process", "agent", "editors", "cloudPublish", "previewMode", "logView",
                                        "desktopIntegration", "updates"}));
    EXPECT_FALSE(app->controllers().linuxUpdater);
    release(app);
  }
  {
    StartScene scene;
    std::unique_ptr<TarnwickApp> app = test::awaitTask(studioStart(scene.options(HostPlatform(HostOs::linux))));
    EXPECT_FALSE(scene.steps.contains("roots"));
    EXPECT_TRUE(scene.steps.contains("linuxUpdater"));
    EXPECT_TRUE(app->controllers().linuxUpdater);
    release(app);
  }
}

TEST(StudioStart, DroppingTheRootEndsAnAnalyticsSendTheServerNeverAnswers) {
  StartScene scene;
  // Replaces the handler that answers 200. The request is still recorded, so appOpened() finds the
  // event while the client goes on waiting for its reply.
  scene.server.setHandler([](const test::ReceivedRequest &, QTcpSocket *) {});
  std::unique_ptr<TarnwickApp> app = test::awaitTask(studioStart(scene.options()));
  EXPECT_FALSE(scene.appOpened().isEmpty());
  // Shows that the send is still under way, without which the release below would prove nothing.
  EXPECT_GT(test::networkThreads(), 0);
  release(app);
  // An event after the release must be dropped: nothing is queued, and the server's count stays at
  // the one request from start-up.
  appAnalytics().projectOpened();
  EXPECT_EQ(appAnalytics().pendingCount(), 0);
  EXPECT_EQ(scene.server.requests().size(), 1);
}

TEST(StudioStart, ARunnerAnEarlierRunLeftIsStoppedBeforeTheServerControllerExists) {
  const QString brevix = test::linkProgram(test::FakeRunnerProcess::program(), test::testRoot() + "/bin", "brevix");
  test::FakeRunnerProcess runner;
  runner.setProgram(brevix);
  ASSERT_TRUE(runner.start());
  // Recorded before start-up, as an earlier run would have left it, so that the clean-up has a
  // runner to find.
  test::awaitTask(recordOwnedRunner({runner.serverDir(), runner.process().processId()}));
  StartScene scene;
  StudioStartOptions options = scene.options();
  options.cleanup = nullptr; // the real one
  // The clean-up's stop has reached the runner by the time the server
  // controller is made.
  std::optional<bool> askedToStop;
  options.onStep = [&](const char *name) {
    if (QString::fromLatin1(name) != QLatin1String("process"))
      return;
    // From here the optional tells three outcomes apart: empty if the "process" step was never
    // reported, false if it came before the stop request, true if it came after.
    askedToStop = false;
    for (const QByteArray &line : runner.receivedLines())
      if (line.contains("\"method\":\"stop\""))
        askedToStop = true;
  };
  std::unique_ptr<TarnwickApp> app = test::awaitTask(studioStart(std::move(options)));
  EXPECT_EQ(askedToStop, true);
  EXPECT_TRUE(runner.waitForExit(1000));
  release(app);
}

TEST(StudioStart, ABrokenManifestEndsTheRunWithStatusOne) {
  StartScene scene;
  StudioStartOptions options = scene.options();
  // Only the manifest is broken; the rest of the options would start normally.
  options.toolchain.loadManifest = [] { return brokenManifest(); };
  QWidget root;
  std::optional<int> status;
  test::awaitTask(startStudioInto(&root, std::move(options), [&status](int code) { status = code; }));
  // The status may arrive after the task has ended, so it is waited for, not read at once.
  EXPECT_TRUE(test::waitUntil([&] { return status.has_value(); }, 5s));
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(root.findChildren<TarnwickApp *>().isEmpty());
}

TEST(StudioStart, TheRootGoesIntoTheHostsRoot) {
  StartScene scene;
  QWidget root;
  // Ending the run would mean start-up failed, so any status fails the test.
  test::awaitTask(startStudioInto(&root, scene.options(), [](int) { FAIL() << "the run ended"; }));
  ASSERT_EQ(root.findChildren<TarnwickApp *>().size(), 1);
  // Takes over a widget that `root` also owns as its parent. Deleting a child removes it from its
  // parent, so release() must free it while `root` still exists, and it is not deleted twice.
  std::unique_ptr<TarnwickApp> app(root.findChildren<TarnwickApp *>().front());
  release(app);
}

} // namespace
} // namespace tarnwick
