/*
 * Runs a BrevixProcessController against fake tools and fake runner processes whose answers are
 * scripted as JSON scenarios. The fixture lays out a small project on disk, a test builds the
 * controller and opens the project in the session, and the controller then launches a runner or
 * attaches to one started beforehand. Changes arrive through the event loop, so tests poll for a
 * state before they check it. They compare what the controller reports with traces outside it: pid
 * files, recorded requests, log messages and live processes. Tests that loop over cases drop the
 * controller and close the project between rows, because the rows share one folder and one
 * session.
 */
#include "app/dev_server/brevix_process_controller.h"
#include "app/runner/runner_ownership.h"

#include "tests/app/dev_server/dev_fixture.h"
#include "tests/app/studio_ground.h"
#include "tests/fakes/fake_runner/late_fifo_writer.h"
#include "tests/support/await_task.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/stat.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::waitUntil;

// As a scripted answer this makes the runner keep a request without replying, so the caller's own
// timeout has to end the wait.
const QJsonObject kSilent{{"silent", true}};

// The controller is handed pointers to the inherited session and toolchains. It is a member of the
// derived class, so it is destroyed before them even without the reset in TearDown.
class ControllerTest : public ::testing::Test, protected test::StudioGround {
protected:
  std::unique_ptr<BrevixProcessController> controller;
  // Held by pointer so that the references startTerminalRunner returns stay valid when the vector
  // grows.
  std::vector<std::unique_ptr<QProcess>> terminalRunners;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(test::writeFile(serverDir() + "/pubspec.yaml", "name: p_server\ndependencies:\n  brevix: ^1.0.0\n"));
    // A rootUri is relative to the folder of the config file, so "../fw" seen from p/.dart_tool is
    // p/fw. The next write puts the package's library there.
    ASSERT_TRUE(test::writeFile(project() + "/.dart_tool/package_config.json",
                                "{\"packages\":[{\"name\":\"brevix\",\"rootUri\":\"../fw\"}]}"));
    ASSERT_TRUE(test::writeFile(project() + "/fw/lib/brevix.dart", ""));
  }
  void TearDown() override {
    // The controller goes first, so that it does not react to the deaths of the processes killed
    // below.
    controller.reset();
    // Processes launched through the fake tools can outlive the controller, so they are killed by
    // the pids they left in files. The bound matters: kill with 0 or a negative pid addresses
    // whole groups of processes, and 1 is init.
    for (const char *file : {"runner.pid", "runner-child.pid", "launch.pid"})
      if (const qint64 pid = tools.pidIn(file); pid > 1)
        ::kill(pid_t(pid), SIGKILL);
    for (auto &runner : terminalRunners) {
      runner->kill();
      runner->waitForFinished();
    }
  }

  QString project() const { return dir.filePath("p"); }
  QString serverDir() const { return project() + "/server"; }

  // Waits are cut to milliseconds so that a silent runner fails within a test's patience. A test
  // that needs other limits or its own clock changes a copy and constructs the controller itself
  // instead of calling make().
  static DevServerTimings timings() {
    DevServerTimings t;
    t.watch = 20ms;
    t.poll = 10ms;
    t.settle = 300ms;
    t.stopDisconnect = 3s;
    t.client.snapshot = 300ms;
    t.client.hotRestart = 300ms;
    return t;
  }
  // Tests call this before open(), so the controller is already there when the session announces
  // the project.
  void make() {
    controller = std::make_unique<BrevixProcessController>(&session, &toolchains, launchRunnerProcess, timings());
  }
  void open() { awaitTask(session.openPath(project())); }
  // By default idle counts only once no transition is under way, since a controller can be idle
  // for a moment between two steps. For the other states the settled flag makes no difference:
  // running is accepted even while isTransitioning() is true.
  bool waitState(ProcessState state, bool settled = true) {
    return waitUntil([&] { return controller->state() == state && (!settled || !controller->isTransitioning() ||
                                                                     state != ProcessState::idle); });
  }
  // Reads through the controller, so it must not be called after a reset.
  QStringList messages() const { return test::logMessages(*controller->log()); }

  // A runner started from a terminal for the project's server folder.
  QProcess &startTerminalRunner(const QJsonObject &scenario = {}, QString program = {}) {
    // Numbered by the runners stored so far, giving terminal-0.json, then terminal-1.json. Runners
    // are not removed from the vector during a test, so a later one cannot overwrite the scenario
    // of an earlier one.
    const QString file = dir.filePath(QString("terminal-%1.json").arg(terminalRunners.size()));
    test::writeFile(file, QJsonDocument(scenario).toJson());
    auto process = std::make_unique<QProcess>();
    process->start(program.isEmpty() ? tools.bin + "/runner/brevix" : program,
                   {"runner", "start", "--directory", serverDir(), "--scenario", file});
    QByteArray out;
    // The first full line of output is the sign that the runner is up. The output is gathered
    // across polls because a line may arrive in pieces. A miss is an EXPECT, so the process still
    // reaches the vector and TearDown kills it.
    EXPECT_TRUE(waitUntil([&] {
      out += process->readAllStandardOutput();
      return out.contains('\n');
    }));
    terminalRunners.push_back(std::move(process));
    return *terminalRunners.back();
  }
};

TEST_F(ControllerTest, LaunchesOwnsAndStopsTheRunner) {
  make();
  EXPECT_EQ(controller->state(), ProcessState::idle);
  open();
  // The state and the pid file are written by different processes, so both are awaited before the
  // pid is read.
  ASSERT_TRUE(waitUntil([&] { return controller->state() == ProcessState::running && tools.pidIn("runner.pid") > 0; }));
  const qint64 runnerPid = tools.pidIn("runner.pid");
  EXPECT_TRUE(controller->ownsRunner());
  EXPECT_EQ(controller->runnerPid(), runnerPid);
  // The ownership record on disk must name the same folder and pid as the controller does. An
  // orderly stop removes it again, which the last check of this test confirms.
  EXPECT_EQ(awaitTask(readOwnedRunner()), (OwnedRunner{serverDir(), runnerPid}));
  const QStringList log = messages();
  EXPECT_TRUE(log.contains("dart pub get (server)"));
  EXPECT_TRUE(log.contains("brevix runner start"));
  EXPECT_FALSE(controller->failure());

  // A second notification for the same project changes nothing.
  emit session.changed();
  EXPECT_EQ(controller->state(), ProcessState::running);

  // Two stops at once complete together.
  bool first = false, second = false;
  auto stopAndMark = [this](bool &done) -> QCoro::Task<void> {
    co_await controller->stop();
    done = true;
  };
  // QCoro tasks start at once and go on after the returned task object is dropped. The first call
  // therefore runs up to its first suspension here, which is why the state is already stopping two
  // lines below, before any event has been processed.
  stopAndMark(first);
  stopAndMark(second);
  EXPECT_EQ(controller->state(), ProcessState::stopping);
  ASSERT_TRUE(waitUntil([&] { return first && second; }));
  EXPECT_EQ(controller->state(), ProcessState::idle);
  EXPECT_TRUE(messages().contains("Stopping the Brevix runner."));
  EXPECT_TRUE(waitUntil([&] { return test::processGone(runnerPid); }));
  EXPECT_FALSE(awaitTask(readOwnedRunner()));
}

// Two ways to fail the first request after connecting: an error reply, whose message becomes the
// failure text, and silence, which the 300 ms snapshot limit ends. Both must leave no client
// behind and the watch running.
TEST_F(ControllerTest, AFailedSnapshotLeavesTheControllerIdleAndRecoverable) {
  const std::pair<const char *, QJsonArray> cases[] = {
      {"refused", {QJsonObject{{"error", QJsonObject{{"code", 1}, {"message", "Snapshot refused."}}}}}},
      {"never answered", {kSilent}},
  };
  for (const auto &[what, snapshot] : cases) {
    SCOPED_TRACE(what);
    QProcess &broken = startTerminalRunner({{"methods", QJsonObject{{"snapshot", snapshot}}}});
    make();
    open();
    // The failure alone is not enough to wait for: the checks below need the transition to be over
    // as well.
    ASSERT_TRUE(waitUntil([&] { return controller->failure().has_value() && !controller->isTransitioning(); }));
    EXPECT_EQ(controller->state(), ProcessState::idle);
    EXPECT_EQ(controller->client(), nullptr);
    EXPECT_EQ(controller->phase(), PreviewPhase::failed);
    if (QString(what) == "refused") {
      EXPECT_EQ(*controller->failure(), "Snapshot refused.");
    }
    EXPECT_TRUE(controller->isWatching());

    // The broken runner is not attached again by the watch; a runner started
    // from a terminal is.
    broken.kill();
    broken.waitForFinished();
    QProcess &terminal = startTerminalRunner();
    ASSERT_TRUE(waitState(ProcessState::running));
    EXPECT_FALSE(controller->ownsRunner());
    EXPECT_TRUE(messages().last().startsWith("Attaching to the Brevix runner already running for this project (pid"));

    // A restart stops it and starts again: a runner of our own this time.
    awaitTask(controller->restart());
    EXPECT_TRUE(waitUntil([&] { return terminal.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(waitState(ProcessState::running));
    EXPECT_TRUE(controller->ownsRunner());
    const qint64 owned = tools.pidIn("runner.pid");
    awaitTask(controller->stop());
    EXPECT_TRUE(waitUntil([&] { return test::processGone(owned); }));
    // Reset before the project closes, so that this row's controller does not handle the closing
    // and the next row starts from a closed session.
    controller.reset();
    session.closeProject();
  }
}

TEST_F(ControllerTest, AnUnansweredHotRestartFailsAndTheNextActionRuns) {
  tools.setScenario({{"methods", QJsonObject{{"hotRestart", QJsonArray{kSilent}}}}});
  make();
  open();
  ASSERT_TRUE(waitState(ProcessState::running));
  // The task is kept but not awaited yet. It has already run to its first suspension, so the
  // action shows as running and a second action can be tried against it.
  auto restart = controller->hotRestart();
  EXPECT_EQ(controller->runningAction(), RunnerAction::hotRestart);
  EXPECT_FALSE(awaitTask(controller->createMigration())); // one action at a time
  awaitTask(std::move(restart));
  EXPECT_EQ(controller->runningAction(), std::nullopt);
  EXPECT_EQ(controller->failedAction(), RunnerAction::hotRestart);
  ASSERT_TRUE(controller->actionError());
  EXPECT_TRUE(messages().contains("Hot restart failed."));
  // The refused attempt above gave an empty result. This one runs because the timeout has freed
  // the slot, and its success also clears the error that the hot restart left.
  const std::optional<MigrationResult> migration = awaitTask(controller->createMigration());
  ASSERT_TRUE(migration);
  EXPECT_TRUE(migration->created);
  EXPECT_EQ(controller->failedAction(), std::nullopt);
  EXPECT_EQ(controller->actionError(), std::nullopt);
}

TEST_F(ControllerTest, ClosingTheProjectDuringTheFetch) {
  // Only a and b are written, since SetUp has already made the server's pubspec.yaml with the
  // dependency in it.
  for (const char *name : {"server", "a", "b"})
    if (QString(name) != "server") {
      ASSERT_TRUE(test::writeFile(project() + "/" + name + "/pubspec.yaml", "name: x\n"));
    }
  // Lists the package folders in the directory's own unsorted order, the order in which the test
  // expects them to be fetched. A sorted list could put the hang into the first or third fetch,
  // and the count of two awaited below would not hold.
  QStringList order;
  for (const QFileInfo &entry : QDir(project()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
    if (QFileInfo::exists(entry.filePath() + "/pubspec.yaml"))
      order << entry.filePath();
  ASSERT_EQ(order.size(), 3);
  // The second fetch hangs until a .release file appears beside this one. With three packages, the
  // project is then closed with one fetch done, one under way and one not begun.
  ASSERT_TRUE(test::writeFile(order[1] + "/.hang", ""));
  make();
  open();
  ASSERT_TRUE(waitUntil([&] { return tools.fetches().size() == 2; }));
  EXPECT_EQ(controller->phase(), PreviewPhase::fetchingDependencies);
  EXPECT_EQ(controller->serverStatus().title, "Fetching packages");
  session.closeProject();
  // Lets the hanging fetch end after the project has closed. The count must stay at 2: the third
  // package is not fetched and no runner is launched.
  ASSERT_TRUE(test::writeFile(order[1] + "/.release", ""));
  ASSERT_TRUE(waitUntil([&] { return messages().contains("Got dependencies!"); }));
  ASSERT_TRUE(waitState(ProcessState::idle));
  // A launch would follow the fetch's end at once; give it a moment to show.
  waitUntil([&] { return controller->hasLaunch(); }, 200ms);
  EXPECT_EQ(tools.fetches().size(), 2);
  EXPECT_FALSE(controller->hasLaunch());
  EXPECT_FALSE(messages().contains("brevix runner start"));
  EXPECT_FALSE(controller->failure());
  EXPECT_EQ(controller->phase(), PreviewPhase::idle);
}

// Stops the controller while it knows the runner only by a pid in the command's output. In the
// second row that pid belongs to a bystander.
TEST_F(ControllerTest, StoppingWhileTheRunnerComesUp) {
  for (const bool unrelatedFirst : {false, true}) {
    SCOPED_TRACE(unrelatedFirst ? "an unrelated pid printed first" : "the runner's pid printed");
    test::StandIn unrelated;
    ASSERT_TRUE(unrelated.start(test::fakeProcessProgram()));
    // The first row must see the command's plain output, with no extra line ahead of the runner's
    // pid.
    QFile::remove(tools.path("brevix-print"));
    if (unrelatedFirst)
      test::writeFile(tools.path("brevix-print"), QString("Runner (pid %1)\n").arg(unrelated.pid()).toUtf8());
    // With neither a manifest nor a socket the controller cannot connect, so it stays in the
    // starting phase until it is stopped.
    tools.setScenario({{"writeManifest", false}, {"socket", "none"}});
    make();
    open();
    // The command's output, without its colours, is in the log.
    ASSERT_TRUE(waitUntil([&] {
      // Waits for the runner's own line too. When the unrelated pid is printed first, the
      // controller has a pid before the runner has announced itself.
      const qint64 pid = tools.pidIn("runner.pid");
      return controller->runnerPid() && pid > 0 &&
             messages().contains(QString("Brevix runner starting (pid %1)").arg(pid));
    }));
    EXPECT_EQ(controller->phase(), PreviewPhase::startingBrevix);
    const qint64 launched = tools.pidIn("launch.pid");
    const qint64 runner = tools.pidIn("runner.pid");
    // The first pid printed is the one taken, and a later line does not replace it.
    EXPECT_EQ(*controller->runnerPid(), unrelatedFirst ? unrelated.pid() : runner);
    awaitTask(controller->stop());
    EXPECT_EQ(controller->state(), ProcessState::idle);
    EXPECT_TRUE(waitUntil([&] { return test::processGone(launched); }));
    // A printed pid is not enough to be signalled: the bystander survives. The real runner
    // survives as well, because the controller never took its pid, so the test has to kill it
    // here. The launched command ends in both rows.
    if (unrelatedFirst) {
      EXPECT_FALSE(test::processGone(unrelated.pid()));
      EXPECT_FALSE(test::processGone(runner));
      ::kill(pid_t(runner), SIGKILL);
    } else {
      EXPECT_TRUE(waitUntil([&] { return test::processGone(runner); }));
    }
    EXPECT_FALSE(awaitTask(readOwnedRunner()));
    controller.reset();
    session.closeProject();
    // A pid left from this row would satisfy the next row's wait before its runner has started.
    QFile::remove(tools.path("runner.pid"));
  }
}

TEST_F(ControllerTest, ADroppedSocketReattachesWithoutAFailure) {
  // The controller's first connection (after the liveness probe) closes
  // right after its snapshot; the next ones stay.
  const QString record = dir.filePath("terminal.log");
  // Connections count from 0, and 0 is the liveness probe. The entry for connection 1 therefore
  // closes the controller's first real connection after the default answer, while connection 2
  // gets the default answer and stays open.
  const QJsonArray snapshot{QJsonObject{{"default", true}},
                            QJsonObject{{"onConnection", 1}, {"then", QJsonArray{QJsonObject{{"close", true}}}}}};
  startTerminalRunner({{"record", record}, {"methods", QJsonObject{{"snapshot", snapshot}}}});
  make();
  open();
  // Two recorded snapshot requests mean one on the dropped connection and one after the reattach.
  // The state alone would not do, as the controller may be running before the drop too.
  ASSERT_TRUE(waitUntil([&] {
    return test::readFile(record).count("\"snapshot\"") == 2 && controller->state() == ProcessState::running;
  }, 5s)) << test::readFile(record).toStdString() << messages().join("\n").toStdString();
  EXPECT_FALSE(controller->failure());
  EXPECT_FALSE(controller->isWatching());
  // The studio's own records stay.
  EXPECT_EQ(messages().count("Attaching to the Brevix runner already running for this project (pid " +
                             QString::number(terminalRunners[0]->processId()) +
                             "). It was started outside Tarnwick; closing the project stops it."),
            1);
  EXPECT_FALSE(messages().contains("The Brevix runner stopped unexpectedly."));
}

// Follows one attached runner through preview, login code and status text, with the controller's
// clock under the test's control.
TEST_F(ControllerTest, StatusPreviewAndCodeFollowTheRunner) {
  const RunnerTime start = parseIsoDateTime(u"2030-01-01T10:00:00Z").value();
  RunnerTime clock = start + 100ms;
  const QString record = dir.filePath("terminal.log");
  // The STREAM operation started an hour before the compile and is still active, but must not
  // become the status title. Of the two apps only b is on the web-server device, so it is the one
  // to launch.
  const QJsonObject snapshot{
      {"stage", "running"},
      {"canLaunchFlutterApps", true},
      {"flutterApps", QJsonArray{QJsonObject{{"id", "a"}, {"name", "Shop"}, {"device", "chrome"}},
                                 QJsonObject{{"id", "b"}, {"name", "Web"}, {"device", "web-server"}}}},
      {"activeOperations",
       QJsonArray{QJsonObject{{"id", "s"}, {"label", "STREAM logs"}, {"startedAt", "2030-01-01T09:00:00Z"}},
                  QJsonObject{{"id", "c"},
                              {"label", "Compiling (first run may take 30-60s)..."},
                              {"startedAt", "2030-01-01T10:00:00Z"}}}}};
  // One snapshot request is answered by the reply and then two log events, so the login messages
  // arrive on an attached client.
  const QJsonArray events{
      QJsonObject{{"reply", snapshot}},
      QJsonObject{{"event", QJsonObject{{"event", "log"}, {"level", "info"}, {"message", "Login code for a@b.c: <QX-123>"}}}},
      QJsonObject{{"event", QJsonObject{{"event", "log"}, {"level", "info"}, {"message", "Login code for a@b.c: xyz"}}}}};
  startTerminalRunner({{"record", record}, {"methods", QJsonObject{{"snapshot", events}}}});
  DevServerTimings t = timings();
  // Captured by reference, so that a row moves the controller's time just by assigning clock.
  t.now = [&] { return clock; };
  controller = std::make_unique<BrevixProcessController>(&session, &toolchains, launchRunnerProcess, t);
  open();
  // Attached to a runner started elsewhere: the web-server app is launched
  // once, and its address becomes the preview's.
  ASSERT_TRUE(waitUntil([&] { return controller->previewAddress().has_value(); }));
  EXPECT_EQ(controller->previewApp()->config.id, "b");
  EXPECT_EQ(test::readFile(record).count("launchFlutterApp"), 1);
  EXPECT_EQ(controller->previewUrl(), QUrl("http://127.0.0.1:9/"));
  // The code is taken from between the angle brackets. The later message carries xyz without
  // brackets and does not replace it.
  EXPECT_EQ(controller->registrationCode(), "QX-123");

  // The age is the time since the compile began. At 100 ms the title is still "Loading the app"
  // with a recheck after 300 ms, which puts the compile's turn at 400 ms, and at 500 ms it shows.
  // Once the preview is live the phase stays ready, and the compile changes only the status.
  struct Row {
    std::chrono::milliseconds age;
    bool live;
    PreviewPhase phase;
    ServerStatus status;
  } rows[] = {
      {100ms, false, PreviewPhase::connecting, {ServerStatusKind::busy, "Loading the app", std::nullopt, 300ms}},
      {500ms, false, PreviewPhase::connecting, {ServerStatusKind::busy, "Compiling", std::nullopt, std::nullopt}},
      {100ms, true, PreviewPhase::ready, {ServerStatusKind::running, "Running", std::nullopt, std::nullopt}},
      {500ms, true, PreviewPhase::ready, {ServerStatusKind::busy, "Compiling", std::nullopt, std::nullopt}},
  };
  for (const Row &row : rows) {
    clock = start + row.age;
    if (row.live)
      controller->markPreviewLive();
    EXPECT_EQ(controller->phase(), row.phase);
    const ServerStatus status = controller->serverStatus();
    EXPECT_EQ(status, row.status) << status.title.toStdString();
    // Checked on its own as well, so that a wrong recheck time is reported whichever fields the
    // equality above covers.
    EXPECT_EQ(status.recheckAfter, row.status.recheckAfter) << status.title.toStdString();
  }
  controller->dismissRegistrationCode();
  EXPECT_FALSE(controller->registrationCode());
  // A reload request shows as a step of this counter, so the test compares with the value before
  // it, not with a fixed number.
  const int reloads = controller->previewReloads();
  controller->requestPreviewReload();
  EXPECT_EQ(controller->previewReloads(), reloads + 1);
}

// The runner goes to stage stopping with an exit code and then exits with the same code. Code 0 is
// an ordinary stop that leaves just a log message, while code 3 becomes a failure that names the
// number.
TEST_F(ControllerTest, ARunnerThatEndsIsNoticed) {
  const std::pair<int, const char *> cases[] = {{0, nullptr}, {3, "The Brevix runner stopped with exit code 3."}};
  for (const auto &[code, failure] : cases) {
    SCOPED_TRACE(code);
    const QJsonArray snapshot{QJsonObject{{"default", true}}, QJsonObject{{"stage", "stopping"}, {"exitCode", code}},
                              QJsonObject{{"exit", code}}};
    QProcess &runner = startTerminalRunner({{"methods", QJsonObject{{"snapshot", snapshot}}}});
    make();
    open();
    // Waits for the process to end and for the watch to resume, since the controller notices the
    // end some time after it happens.
    ASSERT_TRUE(waitUntil([&] { return runner.state() == QProcess::NotRunning && controller->isWatching(); }));
    EXPECT_EQ(controller->state(), ProcessState::idle);
    EXPECT_EQ(controller->failure(), failure ? std::optional<QString>(failure) : std::nullopt);
    if (!failure) {
      EXPECT_EQ(messages().last(), "The Brevix runner was stopped outside Tarnwick.");
    }
    controller.reset();
    session.closeProject();
  }
}

TEST_F(ControllerTest, ADegradedRunnerRetriesTheBuild) {
  const QString record = dir.filePath("terminal.log");
  // The runner is up and answers, but its manifest says that the build failed. The controller
  // therefore counts as running while the preview's phase is failed.
  QProcess &runner = startTerminalRunner({{"record", record}, {"manifest", QJsonObject{{"stage", "degraded"}}}});
  make();
  open();
  ASSERT_TRUE(waitState(ProcessState::running));
  EXPECT_EQ(controller->phase(), PreviewPhase::failed);
  const ServerStatus status = controller->serverStatus();
  EXPECT_EQ(status.title, "Build failed");
  EXPECT_TRUE(status.detail->startsWith("The project failed to build"));
  awaitTask(controller->hotRestart()); // not while degraded
  awaitTask(controller->applyMigrations());
  // In this state a restart asks the same process to build again. The record has retryStart and no
  // stop, and the runner is still alive at the end.
  awaitTask(controller->restart());
  EXPECT_TRUE(messages().contains("Retrying the build."));
  const QByteArray received = test::readFile(record);
  EXPECT_FALSE(received.contains("hotRestart"));
  EXPECT_TRUE(received.contains("applyMigrations"));
  EXPECT_TRUE(received.contains("retryStart"));
  // The quotes are part of the search, so a longer word that begins with stop does not match.
  EXPECT_FALSE(received.contains("\"stop\""));
  EXPECT_EQ(runner.state(), QProcess::Running);
}

TEST_F(ControllerTest, DisposedAndDestroyedWhileItStops) {
  make();
  open();
  ASSERT_TRUE(waitUntil([&] { return controller->state() == ProcessState::running && tools.pidIn("runner.pid") > 0; }));
  const qint64 runner = tools.pidIn("runner.pid");
  int notifications = 0;
  controller->onChanged(controller.get(), [&] { ++notifications; });
  controller->dispose();
  EXPECT_EQ(controller->state(), ProcessState::stopping);
  // dispose() may notify while it moves to stopping. Counting starts again from here, so only
  // notifications after it are caught.
  notifications = 0;
  // The runner got "stop" and ended; the stop has not resumed yet when the
  // controller goes, and must not touch it when it does.
  ASSERT_TRUE(waitUntil([&] { return test::processGone(runner); }));
  controller.reset();
  // Turns the event loop a number of times so that the suspended stop gets its chance to resume
  // with the controller already gone.
  for (int i = 0; i < 50; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(notifications, 0);
}

// Lets go of the attaching client: the controller is destroyed once the
// runner answered a request of the client's own, or stops.
QCoro::Task<void> letGoOfTheClient(std::unique_ptr<BrevixProcessController> &controller, bool destroy) {
  if (destroy) {
    // The coroutine resumes in the turn that hands on this answer, so the reset comes before the
    // turn that delivers the snapshot.
    co_await controller->client()->hotRestart();
    controller.reset();
  } else {
    co_await controller->stop();
  }
}

TEST_F(ControllerTest, ASnapshotThatComesAfterTheControllerLetGoOfItsClientIsNotApplied) {
  // The runner keeps the snapshot request and answers it in one write behind
  // its answer to the next request. The client reads both at once and hands
  // each on in a later event-loop turn, in order: the controller lets go of
  // the client on the first, and the snapshot still reaches the client after.
  // The client numbers its requests from 1.
  const QJsonObject snapshot{
      {"stage", "running"},
      {"canLaunchFlutterApps", true},
      {"serverEntries", QJsonArray{QJsonObject{{"type", "log"}, {"level", "info"}, {"message", "stale"}}}},
      {"flutterApps", QJsonArray{QJsonObject{{"id", "a"}, {"name", "Web"}, {"device", "web-server"}}}},
      {"flutterAppUrls", QJsonObject{{"a", "http://127.0.0.1:9/"}}}};
  // One message is a compact JSON object and a line end. Two of them joined can therefore go out
  // in a single write and still be read as two.
  const auto line = [](const QJsonObject &message) {
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)) + '\n';
  };
  const struct Row {
    const char *what;
    bool destroy;
    const char *method;
    QJsonObject answer;
  } rows[] = {
      {"destroyed", true, "hotRestart", {{"result", QJsonValue::Null}}},
      // Refused, so that the stop ends in that turn: a granted one waits
      // for the connection to end.
      {"stopped", false, "stop", {{"error", QJsonObject{{"code", 1}, {"message", "Already stopping."}}}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    QJsonObject first = row.answer;
    first.insert("jsonrpc", "2.0");
    // The snapshot is request 1, so the request that makes the controller let go is request 2. Its
    // answer is placed first in the joined text.
    first.insert("id", 2);
    const QString answers = line(first) + line({{"jsonrpc", "2.0"}, {"id", 1}, {"result", snapshot}});
    const QString record = dir.filePath(QString("%1.log").arg(row.what));
    const QJsonObject methods{{"snapshot", QJsonArray{kSilent}},
                              {row.method, QJsonArray{QJsonObject{{"raw", answers}}}}};
    QProcess &runner = startTerminalRunner({{"record", record}, {"methods", methods}});
    DevServerTimings t = timings();
    // Neither request may time out before the scripted answers arrive, or the controller would let
    // go of the client for another reason than the one under test.
    t.client.snapshot = 120s;
    t.client.hotRestart = 120s;
    controller = std::make_unique<BrevixProcessController>(&session, &toolchains, launchRunnerProcess, t);
    open();
    ASSERT_TRUE(waitUntil([&] { return test::readFile(record).contains("\"snapshot\""); }, 120s))
        << "the runner got no snapshot request";
    // The whole record is parsed as one JSON document, which works only while it holds a single
    // request. A second one would make the parse fail, the id read as 0 and the next check stop
    // the test.
    const QJsonObject request = QJsonDocument::fromJson(test::readFile(record).trimmed()).object();
    ASSERT_EQ(request.value("id").toInt(), 1) << test::readFile(record).toStdString();
    // Turns null when the client is deleted, so its end can be watched after the controller that
    // led to it is gone.
    const QPointer<RunnerClient> client = controller->client();
    ASSERT_TRUE(client);

    awaitTask(letGoOfTheClient(controller, row.destroy), 120s);
    ASSERT_TRUE(waitUntil([&] { return !client; }, 120s)) << "the client was not deleted";
    // The checks look for the parts of the late snapshot one by one: its stage, app, address and
    // log message. In the destroyed row there is no controller left to ask.
    if (!row.destroy) {
      EXPECT_EQ(controller->state(), ProcessState::idle);
      EXPECT_FALSE(controller->stage());
      EXPECT_TRUE(controller->log()->apps().empty());
      EXPECT_FALSE(controller->previewAddress());
      EXPECT_FALSE(messages().contains("stale"));
    }
    controller.reset();
    session.closeProject();
    runner.kill();
    runner.waitForFinished();
  }
}

// A project folder is data. Its manifest may name any process of the user,
// its socket may link to another project's runner that answers the snapshot
// and never "stop", or its own socket may be served by another process than
// the manifest names: closing the project signals none of them. A runner
// started from a terminal that does not stop when asked is still signalled.
TEST_F(ControllerTest, ClosingAProjectSignalsOnlyItsVerifiedRunner) {
  // Silence on "stop" pushes a close past the polite request to the point where it must decide
  // whether to signal a process.
  const QJsonObject neverStops{{"methods", QJsonObject{{"stop", QJsonArray{kSilent}}}}};
  test::FakeRunnerProcess other(neverStops);
  ASSERT_TRUE(other.start());
  // Opening a FIFO for reading blocks until a writer comes. The cat process below therefore stays
  // alive, with a path ending in brevix as its argument.
  const QString fifo = dir.filePath("brevix");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  std::vector<std::unique_ptr<QProcess>> decoys;
  // Waits for the start because the returned pid is written into manifests. The exec in the bash
  // commands keeps that pid while the process becomes sleep under the name brevix.
  const auto decoy = [&](const QString &program, const QStringList &arguments) {
    decoys.push_back(std::make_unique<QProcess>());
    decoys.back()->start(program, arguments);
    EXPECT_TRUE(decoys.back()->waitForStarted());
    return decoys.back()->processId();
  };
  // Builds the misleading folder: a manifest that names the given pid, next to a socket link that
  // leads to the other project's runner.
  const auto linkedTo = [&](qint64 pid) {
    const QString tools = serverDir() + "/.dart_tool/brevix";
    QDir().mkpath(tools);
    test::writeFile(tools + "/runner.json",
                    QJsonDocument(QJsonObject{{"pid", pid}, {"stage", "running"}, {"protocolVersion", 1}}).toJson());
    QFile::link(other.socketPath(), tools + "/tui.sock");
    return pid;
  };
  const QString namedOnlyByLink =
      test::linkProgram(test::FakeRunnerProcess::otherProgram(), dir.filePath("other-bin"), "brevix");
  // The set-up is a function so that it runs when its row is reached, after the folder of the row
  // before has been removed.
  struct Row {
    const char *what;
    std::function<qint64()> setUp; // the pid a close may reach
    bool signalled;
  } rows[] = {
      {"a process run as brevix, behind a linked socket",
       [&] { return linkedTo(decoy("/bin/bash", {"-c", "exec -a brevix sleep 3000"})); }, false},
      {"a process with brevix for argument, behind a linked socket",
       [&] { return linkedTo(decoy("/bin/cat", {fifo})); }, false},
      {"the project's own socket, served by another process than the manifest's",
       [&] {
         const qint64 pid = decoy("/bin/bash", {"-c", "exec -a brevix sleep 3000"});
         QJsonObject scenario = neverStops;
         // The runner serves its own socket as usual but writes the decoy's pid into its manifest,
         // so the process behind the socket and the one named differ.
         scenario.insert("manifest", QJsonObject{{"pid", pid}});
         startTerminalRunner(scenario);
         return pid;
       },
       false},
      {"a runner named brevix by its link only",
       [&] { return startTerminalRunner(neverStops, namedOnlyByLink).processId(); }, false},
      {"a runner started from a terminal", [&] { return startTerminalRunner(neverStops).processId(); }, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const qint64 pid = row.setUp();
    DevServerTimings t = timings();
    t.client.stop = 300ms;
    t.stopDisconnect = 300ms;
    controller = std::make_unique<BrevixProcessController>(&session, &toolchains, launchRunnerProcess, t);
    open();
    ASSERT_TRUE(waitState(ProcessState::running));
    session.closeProject();
    ASSERT_TRUE(waitState(ProcessState::idle));
    if (row.signalled) {
      EXPECT_TRUE(waitUntil([&] { return test::processGone(pid); }));
    } else {
      // Checked once the controller is idle again, when the close has made its decision about
      // signalling.
      EXPECT_FALSE(test::processGone(pid));
    }
    EXPECT_FALSE(test::processGone(other.process().processId()));
    controller.reset();
    // The next row needs an empty place: QFile::link does not replace an existing file, so an old
    // socket link would stay.
    QDir(serverDir() + "/.dart_tool").removeRecursively();
    if (const qint64 launched = tools.pidIn("runner.pid"); launched > 1)
      ::kill(pid_t(launched), SIGKILL);
  }
  for (auto &process : decoys) {
    process->kill();
    process->waitForFinished();
  }
}

// A FIFO for a manifest would block the studio in open for good.
TEST_F(ControllerTest, AManifestThatIsNoFileFailsPlainly) {
  // The folder has to exist first, because the FIFO is made in the place of the manifest itself.
  QDir().mkpath(serverDir() + "/.dart_tool/brevix");
  const QString manifest = serverDir() + "/.dart_tool/brevix/runner.json";
  const test::LateFifoWriter fifo(manifest);
  ASSERT_TRUE(fifo.made());
  make();
  open();
  ASSERT_TRUE(waitUntil([&] { return controller->failure().has_value() && !controller->isTransitioning(); }));
  EXPECT_EQ(*controller->failure(), manifest + " is not a regular file.");
  // An unusable manifest is not treated like a missing one: no runner is launched over it, and the
  // watch goes on.
  EXPECT_FALSE(controller->hasLaunch());
  EXPECT_TRUE(controller->isWatching());
}

TEST_F(ControllerTest, ARunnerCommandThatExitsEarly) {
  // The fake command prints this line and exits with code 5 before any runner is up. The code has
  // to appear in the failure text.
  test::writeFile(tools.path("brevix-print"), "Could not compile the server\n");
  test::writeFile(tools.path("brevix-exit"), "5");
  make();
  open();
  ASSERT_TRUE(waitUntil([&] { return controller->failure().has_value() && !controller->isTransitioning(); }));
  const QString failure = "Exception: The Brevix runner did not start (`brevix runner start` exited with code 5). "
                          "The server log has its output.";
  EXPECT_EQ(*controller->failure(), failure);
  const QStringList log = messages();
  // The failure is logged once, after the command's own output, so the log shows the cause ahead
  // of the conclusion.
  EXPECT_EQ(log.count(failure), 1);
  EXPECT_LT(log.indexOf("Could not compile the server"), log.indexOf(failure));
  EXPECT_FALSE(controller->hasLaunch());
  EXPECT_TRUE(controller->isWatching());
  EXPECT_EQ(controller->serverStatus(), (ServerStatus{ServerStatusKind::stopped, "Stopped", failure, std::nullopt}));
}

TEST(ServerStatusText, SentenceCleanUp) {
  // A trailing bracketed remark goes together with its dots, and so does an ellipsis character
  // followed by a space. The dot inside "Build 1.2" is not at the end and stays.
  const std::pair<const char *, const char *> cases[] = {
      {"Compiling the server (first run may take 30-60s)...", "Compiling the server"},
      {"Starting Postgres\u2026 ", "Starting Postgres"},
      {"Build 1.2", "Build 1.2"},
  };
  for (const auto &[label, sentence] : cases)
    EXPECT_EQ(statusSentence(QString::fromUtf8(label)), QString::fromUtf8(sentence)) << label;
}

} // namespace
} // namespace tarnwick
