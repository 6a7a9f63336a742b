/*
 * Drives the toolchain controller through whole runs without touching the machine's real tools.
 * `FakeMachine` plays the probe and the installer and notes their calls, `Services` answers the
 * release look-ups from a loopback server, and preferences and the Windows registry live in
 * memory. A test sets up the host, the machine and the saved record first, then calls `make`,
 * which wires these into a controller. Held answers and routines let a test stop a run midway and
 * call in from the side. Results are read from the progress phases, the call list, the record in
 * memory and on disk, and the captured log.
 */
#include "app/toolchain/toolchain_controller.h"

#include "tests/app/toolchain/scripted_installer.h"
#include "tests/fakes/fake_tools/memory_probe_system.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace tarnwick;
using tarnwick::test::awaitTask;
using tarnwick::test::FakeMachine;
using tarnwick::test::LoopbackServer;
using tarnwick::test::MemoryWindowsSystem;
using tarnwick::test::ReceivedRequest;
using tarnwick::test::waitUntil;

namespace {

const QString kSha = QStringLiteral("ab").repeated(32);

QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The lines logged under the toolchain's category.
class LogCapture {
public:
  LogCapture() {
    // The list is shared by all instances, so lines from an earlier test are dropped first.
    lines().clear();
    // Qt takes a plain function pointer here, so the lambda cannot capture anything; that is why
    // the lines sit in a static. Messages of other categories are swallowed while the capture
    // lives.
    _previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
      if (QByteArray(context.category) == "tarnwick.toolchain")
        lines().append(message);
    });
  }
  ~LogCapture() { qInstallMessageHandler(_previous); }
  static QStringList &lines() {
    static QStringList captured;
    return captured;
  }
  static bool has(const QString &start) {
    return std::any_of(lines().begin(), lines().end(), [&](const QString &line) { return line.startsWith(start); });
  }

private:
  QtMessageHandler _previous;
};

// The three release services on one loopback server: the CLI 2.1.0, Flutter
// 3.27.1 of 1234 bytes and Git 2.47.1. A path in `held` is answered only
// when the test calls `release`.
class Services {
public:
  // Keeps a reference to the server and hands it a handler that uses `this`, so the object must
  // stay where it is and live as long as the server answers requests.
  explicit Services(LoopbackServer &server) : _server(server) {
    const QByteArray releases = json(
        {{"base_url", server.url(QStringLiteral("/archives"))},
         {"releases", QJsonArray{QJsonObject{{"channel", "stable"}, {"version", "3.27.1"},
                                             {"archive", "flutter-3.27.1.tar.xz"}, {"sha256", kSha}}}}});
    get["/api/packages/brevix_cli"] = {200, json({{"versions", QJsonArray{QJsonObject{{"version", "2.1.0"}}}}})};
    get["/flutter_infra_release/releases/releases_linux.json"] = {200, releases};
    get["/flutter_infra_release/releases/releases_windows.json"] = {200, releases};
    get["/repos/git-for-windows/git/releases/latest"] = {
        200, json({{"tag_name", "v2.47.1.windows.1"},
                   {"assets", QJsonArray{QJsonObject{{"name", "Git-2.47.1-64-bit.exe"},
                                                     {"browser_download_url", server.url("/git.exe")},
                                                     {"digest", "sha256:" + kSha},
                                                     {"size", 100}}}}})};
    server.setHandler([this](const ReceivedRequest &request, QTcpSocket *socket) {
      // Each HEAD gets the size 1234, whatever its path, and is not held back, so size look-ups go
      // through while a GET waits.
      if (request.method == "HEAD") {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n");
        return;
      }
      if (held.count(request.target)) {
        _waiting.push_back(socket);
        return;
      }
      const auto found = get.find(request.target);
      socket->write(found == get.end() ? LoopbackServer::response(404, "missing")
                                       : LoopbackServer::response(found->second.first, found->second.second));
    });
  }

  ToolchainServices services() const {
    const QUrl base(_server.url(QString()));
    return {base, base, base, QStringLiteral("registry.test"), QStringLiteral("flutter.test")};
  }
  int requests(const QByteArray &target) const {
    return int(std::count_if(_server.requests().begin(), _server.requests().end(),
                             [&](const ReceivedRequest &r) { return r.target == target; }));
  }
  bool waiting() const { return !_waiting.empty(); }
  // Needs at least one path in `held` and answers all the waiting sockets with the first one's
  // body, so a test should hold a single path at a time. Clearing `held` lets later requests for
  // that path be answered at once.
  void release() {
    const QByteArray target = *held.begin();
    held.clear();
    for (const QPointer<QTcpSocket> &socket : _waiting)
      if (socket)
        socket->write(LoopbackServer::response(get[target].first, get[target].second));
    _waiting.clear();
  }

  std::map<QByteArray, std::pair<int, QByteArray>> get;
  std::set<QByteArray> held;

private:
  LoopbackServer &_server;
  std::vector<QPointer<QTcpSocket>> _waiting;
};

const QByteArray kFlutterManifest = "/flutter_infra_release/releases/releases_linux.json";

class ToolchainControllerTest : public ::testing::Test {
protected:
  // Worked out anew from `host` on each call, so a test that changes the host must do so before
  // `make` and before it builds an expected path.
  ToolchainPaths paths() const { return ToolchainPaths::forHome(home, Environment(host.isWindows()), host); }

  // Paths, preferences, probe, services and Windows system are overwritten here; what else a test
  // puts in the options, such as a profile or a manifest loader, stays.
  std::unique_ptr<ToolchainController> make(ToolchainController::Options options = {}) {
    options.paths = paths();
    // Captures the store of this moment: a test that replaces `preferences` affects controllers
    // made later, not earlier ones.
    options.openPreferences = [store = preferences] { return store; };
    options.probe = machine.probe();
    options.services = services.services();
    options.windows = windows;
    auto controller = awaitTask(ToolchainController::create(machine.installer(), std::move(options)));
    QObject::connect(controller.get(), &ToolchainController::changed, controller.get(), [this] { ++changes; });
    return controller;
  }

  void writeRecord(const InstallRecord &record) { awaitTask(record.save(paths().installRecordFile())); }
  InstallRecord savedRecord() { return awaitTask(InstallRecord::load(paths().installRecordFile())); }
  // The version 1.0.0 differs from those the services and the upgrade give, so a test can tell a
  // rewritten entry from an old one.
  static RecordedInstall entry(ToolId id, std::optional<QString> path, std::vector<RecordedPathLine> lines = {}) {
    return RecordedInstall{id, std::move(path), QStringLiteral("1.0.0"), {}, std::move(lines)};
  }
  // Unwraps the progress, so call it after a run that got past its preflight; a failed one leaves
  // no progress.
  std::vector<ToolPhase> phases(const ToolchainController &controller) const {
    std::vector<ToolPhase> out;
    for (const ToolProgress &tool : controller.progress()->tools())
      out.push_back(tool.phase);
    return out;
  }

  QTemporaryDir dir{test::testRoot() + QStringLiteral("/controller-XXXXXX")};
  QString home = dir.path();
  HostPlatform host = currentHost();
  FakeMachine machine;
  std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
  std::shared_ptr<MemoryWindowsSystem> windows = std::make_shared<MemoryWindowsSystem>();
  LoopbackServer server;
  Services services{server};
  int changes = 0;
  LogCapture log;
};

const RecordedPathLine kLineA{QStringLiteral("/home/.bashrc"), QStringLiteral("export PATH=\"a:$PATH\"")};
const RecordedPathLine kLineB{QStringLiteral("/home/.bashrc"), QStringLiteral("export PATH=\"b:$PATH\"")};

TEST_F(ToolchainControllerTest, NothingInstallableChangesNothing) {
  // No actions are set on the machine, so nothing is due: the run ends before it signals a change,
  // asks a release service or calls the installer.
  auto controller = make();
  awaitTask(controller->installMissing());
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(controller->progress());
  EXPECT_TRUE(machine.calls.isEmpty());
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_FALSE(controller->needsSetup());
}

TEST_F(ToolchainControllerTest, AFailedPreflightAttemptsNoTool) {
  machine.actions = {{ToolId::flutter, ToolAction::install}, {ToolId::brevixCli, ToolAction::install}};
  struct Case {
    QByteArray target;
    std::pair<int, QByteArray> answer;
    QString message;
  };
  // An HTTP error is told as the service being out of reach, while an answer whose version is a
  // number takes the general message. Just the start is compared, which leaves the detail after
  // the general message open.
  const Case cases[] = {
      {kFlutterManifest, {500, "down"}, "Could not reach flutter.test to look up the latest Flutter release."},
      {"/api/packages/brevix_cli",
       {200, R"({"versions":[{"version":100}]})"},
       "Could not prepare the install: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target.toStdString());
    const auto kept = services.get[c.target];
    services.get[c.target] = c.answer;
    auto controller = make();
    // Called by a set-up screen: only the message.
    EXPECT_TRUE(awaitTask(controller->preflight()).value_or("").startsWith(c.message));
    // `preflight` hands its message back and leaves the controller's error alone; `installMissing`
    // below stores the same message.
    EXPECT_FALSE(controller->installError());
    awaitTask(controller->installMissing());
    EXPECT_TRUE(controller->installError().value_or("").startsWith(c.message));
    EXPECT_FALSE(controller->installErrorLog());
    EXPECT_FALSE(controller->progress());
    EXPECT_FALSE(controller->isBusy());
    EXPECT_TRUE(controller->plan().tools().empty());
    EXPECT_TRUE(machine.calls.isEmpty());
    services.get[c.target] = kept;
  }
  EXPECT_TRUE(LogCapture::has("ToolchainController: preflight failed: "));
}

TEST_F(ToolchainControllerTest, AFailedGitCancelsTheRestOfTheRun) {
  host = HostPlatform(HostOs::windows);
  machine.actions = {{ToolId::git, ToolAction::install},
                     {ToolId::flutter, ToolAction::install},
                     {ToolId::brevixCli, ToolAction::install}};
  // The three texts go separate ways: the message, the log and the whole output must each come out
  // of their own getter.
  machine.routines["installGit"].error = std::make_exception_ptr(
      ToolInstallException("Git for Windows could not be installed (exit 1).", "the log", "the whole output"));
  auto controller = make();
  // By now `make` has probed once, without depth; that is the first false among the probes below.
  awaitTask(controller->installMissing());

  EXPECT_EQ(machine.calls, QStringList{"installGit 2.47.1"});
  EXPECT_EQ(phases(*controller), (std::vector{ToolPhase::failed, ToolPhase::cancelled, ToolPhase::cancelled}));
  EXPECT_EQ((*controller->progress())[ToolId::git]->error, "Git for Windows could not be installed (exit 1).");
  EXPECT_EQ(controller->installError(), "Git for Windows could not be installed (exit 1).");
  EXPECT_EQ(controller->installErrorLog(), "the log");
  EXPECT_EQ(controller->installErrorOutput(), "the whole output");
  EXPECT_FALSE(controller->isInstalling());
  // A refresh after the tool that ran, none after the skipped ones, then a deep one.
  EXPECT_EQ(machine.probes, (std::vector{false, false, true}));
  EXPECT_TRUE(LogCapture::has("ToolchainController: Git for Windows could not be installed (exit 1).\nthe whole output"));

  const QString setupLog = paths().host().path().join({*paths().localDataRoot(), "setup.log"});
  const QString text = QString::fromUtf8(test::readFile(setupLog));
  // One entry, not three: the cancelled tools write no line of their own. The entry carries the
  // whole output, not the shorter log.
  EXPECT_EQ(text.count("  git: "), 1) << text.toStdString();
  EXPECT_TRUE(text.endsWith("  git: Git for Windows could not be installed (exit 1).\nthe whole output\n\n"));
}

TEST_F(ToolchainControllerTest, CancellingDuringTheFlutterDownload) {
  machine.actions = {{ToolId::flutter, ToolAction::install}, {ToolId::brevixCli, ToolAction::install}};
  // Keeps the scripted Flutter install unfinished until `settle`, so that the cancel below surely
  // comes in the middle of it.
  OneShot<void> hold;
  machine.routines["installFlutter"].phases = {ToolPhase::downloading};
  machine.routines["installFlutter"].hold = hold;
  auto controller = make();
  QCoro::Task<> run = controller->installMissing();
  ASSERT_TRUE(waitUntil([&] { return controller->progress() && controller->progress()->isDownloading(); }));
  EXPECT_TRUE(controller->isInstalling());
  controller->cancelInstall();
  hold.settle();
  awaitTask(std::move(run));

  EXPECT_EQ(machine.calls, QStringList{"installFlutter 3.27.1"});
  // The user's own cancel is no error: Flutter, which was running, and the CLI, which had not
  // begun, both end as cancelled, and Flutter does not go into the record.
  EXPECT_EQ(phases(*controller), (std::vector{ToolPhase::cancelled, ToolPhase::cancelled}));
  EXPECT_FALSE(controller->installError());
  EXPECT_FALSE(controller->isInstalling());
  EXPECT_FALSE(controller->record()[ToolId::flutter]);
}

TEST_F(ToolchainControllerTest, TheCliIsRecordedUnlessItWasTheUsersOwn) {
  machine.actions = {{ToolId::brevixCli, ToolAction::update}};
  machine.dart = QStringLiteral("/sdk/bin/dart");
  const QString launcher = paths().host().path().join({paths().dartInstallBinDir(), host.installedExecutableName()});
  struct Case {
    const char *name;
    bool launcherBefore;
    std::optional<std::vector<RecordedPathLine>> recorded;
    std::vector<RecordedPathLine> added;
    std::optional<std::vector<RecordedPathLine>> expected; // none: not recorded
  };
  // A launcher that exists without a record counts as the user's own, and it is recorded only when
  // the run adds a path line. With line A on record and A and B added, the result is A, B: old
  // lines first, none twice.
  const Case cases[] = {
      {"the user's own, already on PATH", true, std::nullopt, {}, std::nullopt},
      {"the user's own, put on PATH now", true, std::nullopt, {kLineA}, std::vector{kLineA}},
      {"a fresh install", false, std::nullopt, {}, std::vector<RecordedPathLine>()},
      {"a re-install keeps the first line", true, std::vector{kLineA}, {}, std::vector{kLineA}},
      {"a re-install adds new lines once", true, std::vector{kLineA}, {kLineA, kLineB}, std::vector{kLineA, kLineB}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The machine and its call list outlive a case, so both are emptied, or the next case would
    // start from the results of the one before.
    machine.installed.clear();
    machine.calls.clear();
    QFile::remove(launcher);
    if (c.launcherBefore) {
      ASSERT_TRUE(test::writeFile(launcher, "launcher"));
    }
    writeRecord(c.recorded ? InstallRecord().withTool(entry(ToolId::brevixCli, launcher, *c.recorded))
                           : InstallRecord());
    machine.routines["installBrevix"].pathLines = c.added;
    auto controller = make();
    awaitTask(controller->installMissing());
    EXPECT_EQ(machine.calls, QStringList{"installBrevix 2.1.0 /sdk/bin/dart"});
    EXPECT_EQ(phases(*controller), std::vector{ToolPhase::done});
    const std::optional<RecordedInstall> cli = controller->record()[ToolId::brevixCli];
    ASSERT_EQ(cli.has_value(), c.expected.has_value());
    if (cli) {
      EXPECT_EQ(cli->pathLines, *c.expected);
      EXPECT_EQ(cli->version, "2.1.0");
    }
    EXPECT_EQ(savedRecord(), controller->record());
  }
}

TEST_F(ToolchainControllerTest, FlutterKeepsItsRecordedPathLines) {
  machine.actions = {{ToolId::flutter, ToolAction::install}};
  const QString sdk = paths().flutterInstallDir();
  struct Case {
    const char *name;
    std::optional<std::vector<RecordedPathLine>> recorded;
    std::optional<RecordedPathLine> configured;
    std::vector<RecordedPathLine> expected;
  };
  // Line A is kept when the configure step reports none, kept once when it reports A again, and
  // followed by B when it reports B.
  const Case cases[] = {
      {"fresh", std::nullopt, kLineA, {kLineA}},
      {"over the studio's own", std::vector{kLineA}, std::nullopt, {kLineA}},
      {"over the studio's own, the same line", std::vector{kLineA}, kLineA, {kLineA}},
      {"over the studio's own, a new line", std::vector{kLineA}, kLineB, {kLineA, kLineB}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    machine.installed.clear();
    machine.calls.clear();
    writeRecord(c.recorded ? InstallRecord().withTool(entry(ToolId::flutter, sdk, *c.recorded)) : InstallRecord());
    machine.routines["configureFlutter"].pathLine = c.configured;
    auto controller = make();
    awaitTask(controller->installMissing());
    // A recorded SDK is passed along as the one to install over; without a record the call has no
    // such part. The configure step comes after the install and gets the same folder.
    EXPECT_EQ(machine.calls, (QStringList{QStringLiteral("installFlutter 3.27.1") +
                                              (c.recorded ? QStringLiteral(" over ") + sdk : QString()),
                                          "configureFlutter " + sdk}));
    EXPECT_EQ(controller->record()[ToolId::flutter]->pathLines, c.expected);
    EXPECT_EQ(controller->record()[ToolId::flutter]->version, "3.27.1");
    EXPECT_EQ(savedRecord(), controller->record());
  }
}

TEST_F(ToolchainControllerTest, AnUpdateOfTheStudiosFlutterUpgradesIt) {
  machine.actions = {{ToolId::flutter, ToolAction::update}};
  // The recorded path is the studio's own folder, which sends the update to the upgrade step
  // instead of a fresh install.
  writeRecord(InstallRecord().withTool(entry(ToolId::flutter, paths().flutterInstallDir(), {kLineA})));
  auto controller = make();
  awaitTask(controller->installMissing());
  EXPECT_EQ(machine.calls, QStringList{"upgradeFlutter " + paths().flutterInstallDir()});
  EXPECT_EQ(controller->record()[ToolId::flutter]->version, "3.99.0");
  EXPECT_EQ(controller->record()[ToolId::flutter]->pathLines, std::vector{kLineA});
  // The plan of an update names the version but downloads nothing.
  EXPECT_EQ(controller->plan().downloadBytes(), 0);
}

TEST_F(ToolchainControllerTest, AFailedSaveIsKeptAndWrittenByTheNextOne) {
  machine.actions = {{ToolId::flutter, ToolAction::install}};
  // A file where the record's folder must go.
  const QString stateDir = paths().brevixStateDir();
  // A plain file at this path keeps the folder from being made, so the save fails without any
  // change of permissions, and for root too.
  ASSERT_TRUE(test::writeFile(stateDir, "in the way"));
  auto controller = make();
  awaitTask(controller->installMissing());
  // A failed save does not fail the tool: the entry stays in memory, and a later `persistRecord`
  // writes it once the way is free.
  EXPECT_EQ(phases(*controller), std::vector{ToolPhase::done});
  EXPECT_TRUE(controller->record()[ToolId::flutter]);
  EXPECT_TRUE(LogCapture::has("ToolchainController: could not save the install record: "));

  ASSERT_TRUE(QFile::remove(stateDir));
  awaitTask(controller->persistRecord());
  EXPECT_EQ(savedRecord(), controller->record());
  EXPECT_TRUE(savedRecord()[ToolId::flutter]);
}

TEST_F(ToolchainControllerTest, RemovableToolsAreTheRecordedOnesStillThere) {
  const QString sdk = paths().flutterInstallDir();
  const QString launcher = paths().host().path().join({paths().dartInstallBinDir(), host.installedExecutableName()});
  ASSERT_TRUE(QDir().mkpath(sdk));
  ASSERT_TRUE(test::writeFile(launcher, "launcher"));
  struct Case {
    const char *name;
    InstallRecord record;
    std::vector<ToolId> expected;
  };
  const InstallRecord both = InstallRecord()
                                 .withTool(entry(ToolId::flutter, sdk))
                                 .withTool(entry(ToolId::systemPackages, std::nullopt))
                                 .withTool(entry(ToolId::brevixCli, launcher));
  // A recorded path that exists is not enough. The home folder is there but is not the studio's
  // Flutter folder, so offering it would put the user's files at risk; a launcher outside the
  // expected bin folder is left out likewise.
  const Case cases[] = {
      {"both, in uninstall order", both, {ToolId::brevixCli, ToolId::flutter}},
      {"the home folder as Flutter", both.withTool(entry(ToolId::flutter, home)), {ToolId::brevixCli}},
      {"a launcher elsewhere", both.withTool(entry(ToolId::brevixCli, home + "/brevix")), {ToolId::flutter}},
      {"nothing recorded", InstallRecord(), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeRecord(c.record);
    auto controller = make();
    EXPECT_EQ(awaitTask(controller->removableTools()), c.expected);
  }
  // The last case left an empty record. The folder is deleted after `make`, which shows that the
  // disk is checked at the time of the call.
  writeRecord(both);
  auto controller = make();
  ASSERT_TRUE(QDir(sdk).removeRecursively());
  EXPECT_EQ(awaitTask(controller->removableTools()), std::vector{ToolId::brevixCli});
}

TEST_F(ToolchainControllerTest, DeveloperModeIsRemovableWhileItIsOn) {
  host = HostPlatform(HostOs::windows);
  writeRecord(InstallRecord().withTool(entry(ToolId::developerMode, std::nullopt)));
  auto controller = make();
  EXPECT_EQ(awaitTask(controller->removableTools()), std::vector<ToolId>());
  // The same controller is asked again, so the registry has to be read on each call and not just
  // at creation.
  windows->setDword(RegistryRoot::localMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock",
                    "AllowDevelopmentWithoutDevLicense", 1);
  EXPECT_EQ(awaitTask(controller->removableTools()), std::vector{ToolId::developerMode});
}

TEST_F(ToolchainControllerTest, UninstallingRemovesOnlyWhatTheStudioPutThere) {
  machine.dart = QStringLiteral("/sdk/bin/dart");
  const QString launcher = paths().host().path().join({paths().dartInstallBinDir(), host.installedExecutableName()});
  const InstallRecord record = InstallRecord()
                                   .withTool(entry(ToolId::flutter, home))
                                   .withTool(entry(ToolId::systemPackages, std::nullopt))
                                   .withTool(entry(ToolId::brevixCli, launcher));
  writeRecord(record);
  auto controller = make();

  // A recorded tool with no path and an unrecorded tool are both passed over without an error; the
  // foreign Flutter folder throws, and before any uninstall routine is called.
  awaitTask(controller->uninstallTool(ToolId::systemPackages));
  awaitTask(controller->uninstallTool(ToolId::git)); // not recorded
  try {
    awaitTask(controller->uninstallTool(ToolId::flutter));
    ADD_FAILURE() << "a foreign folder was removed";
  } catch (const AppException &error) {
    EXPECT_EQ(error.message(), "Tarnwick did not install Flutter at " + home + ". Remove it yourself.");
  }
  EXPECT_TRUE(machine.calls.isEmpty());
  EXPECT_EQ(controller->record(), record);
  EXPECT_EQ(changes, 0);

  // The record keeps its entry when the routine fails, so that the removal can be tried again, as
  // happens below.
  machine.routines["uninstallBrevix"].error = std::make_exception_ptr(ToolInstallException("Brevix could not be uninstalled."));
  EXPECT_THROW(awaitTask(controller->uninstallTool(ToolId::brevixCli)), ToolInstallException);
  EXPECT_EQ(controller->record(), record);

  machine.routines["uninstallBrevix"].error = nullptr;
  awaitTask(controller->uninstallTool(ToolId::brevixCli));
  EXPECT_EQ(machine.calls.last(), "uninstallBrevix " + launcher + " /sdk/bin/dart");
  EXPECT_EQ(controller->record(), record.without(ToolId::brevixCli));
  EXPECT_EQ(savedRecord(), controller->record());
}

TEST_F(ToolchainControllerTest, TheNoticeIsTheLastReasonForSetup) {
  // A version manager is present but no flutter is on PATH, which calls for the notice. With no
  // actions due, it is the sole reason for set-up.
  machine.wrappers = {FlutterWrapper::fvm};
  machine.flutterOnPath = false;
  auto controller = make();
  EXPECT_TRUE(controller->needsFlutterNotice());
  EXPECT_TRUE(controller->needsSetup());
  controller->acknowledgeFlutterNotice();
  EXPECT_FALSE(controller->needsSetup());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(preferences->getBool("setup.flutter_notice_seen"), true);
  EXPECT_FALSE(make()->needsSetup());

  preferences = std::make_shared<MemoryPreferencesStore>();
  preferences->failWrites = true;
  auto unsaved = make();
  unsaved->acknowledgeFlutterNotice();
  // The answer holds for this controller even though it could not be stored; the failure is just
  // logged.
  EXPECT_TRUE(unsaved->noticeSeen());
  EXPECT_TRUE(LogCapture::has("ToolchainController: could not save the notice: "));
}

TEST_F(ToolchainControllerTest, ManualPathLinesOnlyWithoutAProfile) {
  const QString launcher = paths().host().path().join({paths().dartInstallBinDir(), host.installedExecutableName()});
  const InstallRecord both = InstallRecord()
                                 .withTool(entry(ToolId::flutter, paths().flutterInstallDir()))
                                 .withTool(entry(ToolId::brevixCli, launcher));
  struct Case {
    const char *name;
    std::optional<QString> profile;
    InstallRecord record;
    QStringList expected;
  };
  // The lines use $HOME in place of the home path. Flutter's folder goes in front of PATH and the
  // CLI's behind it. With a known profile nothing is offered here, although the recorded entries
  // hold no lines.
  const Case cases[] = {
      {"a shell without a profile", std::nullopt, both,
       {R"(export PATH="$HOME/develop/flutter/bin:$PATH")", R"(export PATH="$PATH":"$HOME/.local/state/Dart/install/bin")"}},
      {"nothing recorded", std::nullopt, InstallRecord(), {}},
      {"a known profile", home + "/.bashrc", both, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeRecord(c.record);
    ToolchainController::Options options;
    options.profile = ShellProfile{c.profile};
    EXPECT_EQ(make(std::move(options))->manualPathLines(), c.expected);
  }
}

TEST_F(ToolchainControllerTest, AFailedProbeGivesAnEmptyToolchainAndAFailedRefreshKeepsTheLast) {
  machine.probeError = std::make_exception_ptr(FormatException("probe broke"));
  auto controller = make();
  EXPECT_TRUE(controller->toolchain().inventory().statuses.empty());
  EXPECT_TRUE(LogCapture::has("ToolchainController: probe failed: probe broke"));
  machine.probeError = nullptr;
  awaitTask(controller->refresh());
  EXPECT_FALSE(controller->toolchain().inventory().statuses.empty());
  machine.probeError = std::make_exception_ptr(FormatException("probe broke again"));
  // A failure now keeps the statuses from the last good probe rather than emptying them.
  awaitTask(controller->refresh());
  EXPECT_FALSE(controller->toolchain().inventory().statuses.empty());
  EXPECT_TRUE(LogCapture::has("ToolchainController: refresh failed: probe broke again"));
  EXPECT_FALSE(controller->refreshing());
}

TEST_F(ToolchainControllerTest, AManifestThatCannotBeLoadedFailsCreate) {
  ToolchainController::Options options;
  // The co_return is not reached, but without it the lambda would not be a coroutine, and the
  // exception would come out of the call itself and not out of the awaited task.
  options.loadManifest = []() -> QCoro::Task<ToolManifest> {
    throw ManifestFormatError("bad manifest");
    co_return *ToolManifest::tryParse(QString(), currentHost());
  };
  EXPECT_THROW(make(std::move(options)), ManifestFormatError);
}

TEST_F(ToolchainControllerTest, ARefreshDuringARefreshDoesNothing) {
  auto controller = make();
  OneShot<void> hold;
  machine.probeHold = hold;
  QCoro::Task<> first = controller->refresh(true);
  EXPECT_TRUE(controller->refreshing());
  EXPECT_TRUE(controller->isBusy());
  // Returns while the first is still held; if it waited for it, the test would be stuck here. The
  // probes stay at two, the one from `make` and the held deep one.
  awaitTask(controller->refresh());
  EXPECT_EQ(machine.probes, (std::vector{false, true}));
  hold.settle();
  awaitTask(std::move(first));
  EXPECT_FALSE(controller->refreshing());
}

TEST_F(ToolchainControllerTest, DuringAnInstallOnlyARefreshRuns) {
  machine.actions = {{ToolId::flutter, ToolAction::install}};
  OneShot<void> hold;
  machine.routines["installFlutter"].hold = hold;
  auto controller = make();
  QCoro::Task<> run = controller->installMissing();
  // Waits for the installer call, by which time the look-ups are done and the request count can
  // serve as a baseline.
  ASSERT_TRUE(waitUntil([&] { return !machine.calls.isEmpty(); }));
  const qsizetype requests = server.requests().size();

  // Both calls return without a request or a second install. The empty answer from `preflight`
  // means no message, not that a plan was checked.
  EXPECT_FALSE(awaitTask(controller->preflight()));
  awaitTask(controller->installMissing());
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(machine.calls.size(), 1);
  awaitTask(controller->refresh());
  EXPECT_EQ(machine.probes.size(), 2u);

  hold.settle();
  awaitTask(std::move(run));
  EXPECT_EQ(machine.calls, (QStringList{"installFlutter 3.27.1", "configureFlutter " + paths().flutterInstallDir()}));
  EXPECT_FALSE(controller->needsSetup());
}

// A refresh that began before a step ended does not stand in for the one
// after it: the CLI must see the Flutter just installed.
TEST_F(ToolchainControllerTest, TheNextToolSeesTheStateAfterTheLastStep) {
  machine.actions = {{ToolId::flutter, ToolAction::install}, {ToolId::brevixCli, ToolAction::install}};
  machine.dart = QStringLiteral("/sdk/bin/dart");
  OneShot<void> flutter;
  machine.routines["installFlutter"].hold = flutter;
  auto controller = make();
  QCoro::Task<> run = controller->installMissing();
  ASSERT_TRUE(waitUntil([&] { return !machine.calls.isEmpty(); }));
  // Set only after the Flutter install has begun, so it catches the screen's refresh, which starts
  // before the Flutter step ends.
  OneShot<void> probe;
  machine.probeHold = probe;
  QCoro::Task<> screen = controller->refresh();
  flutter.settle();
  // The CLI starts while the screen's probe is still held, so the run must have done a probe of
  // its own after the Flutter step.
  ASSERT_TRUE(waitUntil([&] { return machine.calls.size() == 2; }));
  probe.settle();
  awaitTask(std::move(screen));
  awaitTask(std::move(run));
  EXPECT_EQ(machine.calls.last(), "installBrevix 2.1.0 /sdk/bin/dart");
  EXPECT_EQ(phases(*controller), (std::vector{ToolPhase::done, ToolPhase::done}));
}

TEST_F(ToolchainControllerTest, AnInstallStartedDuringAPreflightUsesItsPlan) {
  machine.actions = {{ToolId::flutter, ToolAction::install}};
  services.held = {kFlutterManifest};
  auto controller = make();
  QCoro::Task<std::optional<QString>> screen = controller->preflight();
  ASSERT_TRUE(waitUntil([&] { return services.waiting(); }));
  QCoro::Task<> install = controller->installMissing();
  QCoro::Task<> again = controller->installMissing();
  services.release();
  EXPECT_EQ(awaitTask(std::move(screen)), std::nullopt);
  awaitTask(std::move(install));
  awaitTask(std::move(again));

  // One look-up serves the preflight and the install; a second request would mean that the plan
  // was fetched again. The two install calls likewise lead to one run.
  EXPECT_EQ(services.requests(kFlutterManifest), 1);
  EXPECT_FALSE(controller->installError());
  EXPECT_EQ(machine.calls.first(), "installFlutter 3.27.1");
  EXPECT_EQ(machine.calls.count("installFlutter 3.27.1"), 1);
  EXPECT_EQ(phases(*controller), std::vector{ToolPhase::done});
}

TEST_F(ToolchainControllerTest, ClearingThePackageCache) {
  // Without Dart: the folder goes, what a link in it points to stays.
  const QString cache = paths().defaultPubCache();
  const QString outside = home + "/outside/keep.txt";
  ASSERT_TRUE(test::writeFile(outside, "keep"));
  ASSERT_TRUE(test::writeFile(cache + "/hosted/a.txt", "a"));
  // A link inside the cache to a folder outside it: a removal that followed it would delete
  // keep.txt.
  ASSERT_TRUE(QFile::link(home + "/outside", cache + "/linked"));
  EXPECT_EQ(awaitTask(make()->clearPubCache()), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(cache));
  EXPECT_TRUE(QFileInfo::exists(outside));
  // A cache that is already gone counts as cleared. The temporary controller lives to the end of
  // the full expression, and so until the task is done.
  EXPECT_EQ(awaitTask(make()->clearPubCache()), std::nullopt);

  const QString dart = home + "/sdk/bin/dart";
  machine.dart = dart;
  struct Case {
    QByteArray body;
    std::optional<QString> expected;
  };
  // The user is shown the trimmed error output if there is some, and otherwise a sentence with the
  // exit code.
  const Case cases[] = {
      {"exit 0", std::nullopt},
      {"echo '  in use  ' >&2; exit 3", "in use"},
      {"exit 3", "dart pub cache clean failed (exit 3)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    // The arguments and TERM are written to a file before the case's own command, since that may
    // exit. The check below then sees how dart was called in each case, the failing ones too.
    ASSERT_TRUE(test::writeScript(dart, "#!/bin/sh\necho \"$@ $TERM\" > '" + home.toUtf8() + "/args'\n" + c.body + "\n"));
    EXPECT_EQ(awaitTask(make()->clearPubCache()), c.expected);
    EXPECT_EQ(test::readFile(home + "/args"), "pub cache clean --force xterm-256color\n");
  }
  // The machine still reports this path though the file is gone, so dart cannot be started, which
  // must give a message rather than none.
  QFile::remove(dart);
  EXPECT_TRUE(awaitTask(make()->clearPubCache()));
}

TEST_F(ToolchainControllerTest, LegacyRemovalAndGarbageReportTheirFailures) {
  auto controller = make();
  EXPECT_EQ(awaitTask(controller->removeLegacyInstall()), std::nullopt);
  // Set after a first removal that succeeds. Each removal is followed by a refresh, the failed one
  // too, which together with the probe from `make` comes to three.
  machine.routines["removeLegacyInstall"].error = std::make_exception_ptr(ToolInstallException("disk on fire"));
  machine.routines["collectGarbage"].error = std::make_exception_ptr(ToolInstallException("disk on fire"));
  EXPECT_EQ(awaitTask(controller->removeLegacyInstall()),
            "Could not remove the tools an earlier version installed: disk on fire");
  // Refreshed each time.
  EXPECT_EQ(machine.probes.size(), 3u);
  EXPECT_TRUE(LogCapture::has("ToolchainController: legacy cleanup failed: disk on fire"));
  // This call hands back no message, so its failure is looked for in the log.
  awaitTask(controller->collectGarbage());
  EXPECT_TRUE(LogCapture::has("ToolchainController: garbage collection failed: disk on fire"));
  EXPECT_EQ(machine.calls, (QStringList{"removeLegacyInstall", "removeLegacyInstall", "collectGarbage"}));
}

} // namespace
