/*
 * Checks which external editors are offered for the open project and how each is started on Linux,
 * Windows and macOS. The fixture's `operations` are replaced by recording functions, or by scripts
 * on PATH, and make() hands them to the controller, so they have to be set before it is called. A
 * test then opens a folder in the session, waits for the offered list and calls open(). A failed
 * open comes back as a notification, which the fixture catches at the host end of an in-process
 * messenger.
 */
#include "app/editors/external_editors.h"

#include "app/platform/host_channels/studio_notifications.h"
#include "app/session/project_settings.h"
#include "core/async/one_shot.h"
#include "engine/method_channel.h"

#include "tests/app/dev_server/dev_fixture.h"
#include "tests/fakes/fake_tools/memory_probe_system.h"
#include "tests/support/await_task.h"
#include "tests/app/studio_ground.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::waitUntil;
using Ides = std::set<IdeIntegration>;

// The second text is the name shown to the user, which returns in messages such as "Could not open
// the project in Cursor."
const ExternalEditor kCursor{"cursor", "Cursor"};
const ExternalEditor kVsCode{"vscode", "VS Code"};
const ExternalEditor kClaude{"claude", "Claude Code"};
const ExternalEditor kCodex{"codex", "Codex"};
const ExternalEditor kOpenCode{"opencode", "OpenCode"};
using Editors = std::vector<ExternalEditor>;

class EditorsTest : public ::testing::Test, protected test::StudioGround {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The app sends through its end of the pair and the handler below listens at the host end, so
    // notifications arrive here without a desktop.
    engine::setDefaultBinaryMessenger(&messenger.appEnd());
    engine::MethodChannel(messenger.hostEnd(), notificationsChannelName)
        .setMethodCallHandler([this](const engine::MethodCall &call, const engine::MethodReply &reply) {
          notifications.push_back(call.arguments);
          // The sender gets its answer from this reply; without one, a call that waits for the
          // desktop would not finish.
          reply.success();
        });
  }
  void TearDown() override {
    // The controller goes first, while the session and messenger it works with still exist. The
    // default messenger is cleared next, because it points into a member of this fixture.
    controller.reset();
    engine::setDefaultBinaryMessenger(nullptr);
  }

  // A folder the session takes for a project.
  QString project(const QString &name) const {
    const QString folder = dir.filePath(name);
    EXPECT_TRUE(test::writeFile(folder + "/pubspec.yaml", "dependencies:\n  brevix: 2.0.0\n"));
    return folder;
  }
  // Each project's tools, counting the reads.
  void toolsOf(std::map<QString, Ides> tools) {
    // Keeps its own copy of the map, since the controller calls this after toolsOf() has returned.
    // A folder that is not listed has no tools.
    operations.readEditors = [this, tools](QString folder) -> QCoro::Task<Ides> {
      ++reads;
      const auto found = tools.find(folder);
      if (found == tools.end())
        co_return Ides{};
      co_return found->second;
    };
  }
  void make(BrevixProcessController *process = nullptr) {
    controller = std::make_unique<ExternalEditorsController>(process, &session, operations);
    // The controller is also the context object, so the connection ends with it and a later make()
    // counts only its own controller's signals.
    QObject::connect(controller.get(), &ExternalEditorsController::changed, controller.get(), [this] { ++notified; });
  }
  void open(const QString &folder) { awaitTask(session.openPath(folder)); }
  // Editors are resolved asynchronously after a project opens, so the list is polled for up to
  // five seconds. An empty expectation is met at once if nothing has been offered yet, so such a
  // check needs another sign, such as `reads`, that the resolution has run.
  bool offers(const Editors &editors) {
    return waitUntil([&] { return controller->editors() == editors; }, 5s);
  }
  engine::EncodableValue notification(const QString &body) const {
    return engine::EncodableValue(engine::EncodableMap{{"title", engine::EncodableValue("Tarnwick")},
                                                       {"body", engine::EncodableValue(body)},
                                                       {"force", engine::EncodableValue(true)}});
  }

  engine::MessengerPair messenger;
  std::vector<engine::EncodableValue> notifications;
  ExternalEditorsOperations operations;
  std::unique_ptr<ExternalEditorsController> controller;
  int reads = 0;
  int notified = 0;
};

TEST_F(EditorsTest, LinuxFindsCommandsOnPathAndHandledSchemes) {
  const QString bin = dir.filePath("bin");
  // Written aside and renamed, so the test never reads a half-written record.
  const QByteArray openedPath = dir.filePath("opened").toUtf8();
  // Records the name the script was called by and its arguments, one per line, so that one text
  // serves all three commands.
  const QByteArray record = "printf '%s\\n' \"$(basename \"$0\")\" \"$@\" > '" + openedPath + ".part' && mv '" +
                            openedPath + ".part' '" + openedPath + "'\n";
  for (const char *command : {"cursor", "code", "xdg-open"})
    ASSERT_TRUE(test::writeScript(bin + "/" + command, "#!/bin/sh\n" + record));
  // Answers only the query for a default handler and names one for the claude scheme alone. For
  // other schemes it succeeds but prints nothing, which means there is no handler.
  ASSERT_TRUE(test::writeScript(bin + "/xdg-mime", "#!/bin/sh\n"
                                                   "[ \"$1 $2\" = 'query default' ] || exit 2\n"
                                                   "[ \"$3\" = x-scheme-handler/claude ] && echo claude.desktop\n"
                                                   "exit 0\n"));
  // Puts the scripts ahead of installed commands of the same name.
  test::PathPrepend path(bin);
  const QString folder = project("my café (1)");
  ProjectSettings{{IdeIntegration::claude, IdeIntegration::codex, IdeIntegration::vscode,
                   IdeIntegration::antigravity}}
      .save(folder);
  operations.host = HostPlatform(HostOs::linux);
  make();
  open(folder);
  // A cursor script is on PATH too, but Cursor is not offered because the project's settings do
  // not list it. Both the settings and the machine have to agree.
  ASSERT_TRUE(offers({kVsCode, kClaude}));

  // Waits for the record, then deletes it, so that the next call sees the next launch and not this
  // one again. An empty list means nothing was started in time.
  const auto opened = [&]() -> QStringList {
    if (!waitUntil([&] { return QFileInfo::exists(dir.filePath("opened")); }, 5s))
      return {};
    QStringList lines = QString::fromUtf8(test::readFile(dir.filePath("opened"))).split('\n', Qt::SkipEmptyParts);
    QFile::remove(dir.filePath("opened"));
    return lines;
  };
  awaitTask(controller->open(kClaude));
  // In a link the folder is one query value: "/" becomes %2F, a space %20 and "é" its two UTF-8
  // bytes, while the parentheses stay. VS Code is given the plain path, as it receives it as an
  // argument and not in a link.
  const QString encoded = QString(folder).replace("/", "%2F").replace("my café (1)", "my%20caf%C3%A9%20(1)");
  EXPECT_EQ(opened(), (QStringList{"xdg-open", "claude://code/new?folder=" + encoded}));
  awaitTask(controller->open(kVsCode));
  EXPECT_EQ(opened(), (QStringList{"code", folder}));
  EXPECT_TRUE(notifications.empty());
}

// An editor's launcher that fails at once (it cannot open the folder, it
// crashes, it is no program) is a failed open: the user is told, on the
// desktop where a notification service answers and in the window where none
// does.
TEST_F(EditorsTest, ALinuxLauncherThatFailsAtOnceIsAFailedOpen) {
  const QString bin = dir.filePath("bin");
  test::PathPrepend path(bin);
  const QString folder = project("shop");
  ProjectSettings{{IdeIntegration::cursor}}.save(folder);
  operations.host = HostPlatform(HostOs::linux);
  // One launcher exits with an error, one is killed by a signal and one cannot be run as a
  // program. All three must lead to the same message.
  const QByteArray launchers[] = {"#!/bin/sh\necho 'cannot open' >&2\nexit 1\n", "#!/bin/sh\nkill -9 $$\n",
                                  "not a program\n"};
  std::vector<QString> inWindow;
  for (const QByteArray &launcher : launchers) {
    ASSERT_TRUE(test::writeScript(bin + "/cursor", launcher));
    make();
    open(folder);
    ASSERT_TRUE(offers({kCursor}));
    awaitTask(controller->open(kCursor));
    EXPECT_EQ(notifications, (std::vector{notification("Could not open the project in Cursor.")})) << launcher.data();
    notifications.clear();

    // Makes the desktop report that no notification service answers, which sends the message to
    // the window instead.
    StudioNotifications::setDesktopAnswers([]() -> QCoro::Task<bool> { co_return false; });
    StudioNotifications::setInWindowFallback([&](QString body) { inWindow.push_back(body); });
    awaitTask(controller->open(kCursor));
    // Both hooks outlive this test, and the fallback refers to the local `inWindow`, so they are
    // reset before that goes away.
    StudioNotifications::setInWindowFallback({});
    StudioNotifications::setDesktopAnswers({});
    EXPECT_TRUE(notifications.empty());
    EXPECT_EQ(inWindow, std::vector<QString>{"Could not open the project in Cursor."});
    inWindow.clear();
    // The next round needs a fresh controller and a closed project, so that opening the same
    // folder again is a change of project and the editors are resolved anew.
    controller.reset();
    session.closeProject();
  }
}

// A launcher that stays in the foreground past the watch has opened the
// folder, and it keeps running apart from the studio, in a session of its own.
TEST(StartWatchedTest, ALauncherStillRunningAfterTheWatchHasStarted) {
  QTemporaryDir dir;
  const QString pidFile = dir.filePath("pid");
  const QString script = dir.filePath("editor");
  // `exec` replaces the shell with sleep and keeps the process number, so the number written by
  // `echo $$` is still that of the running launcher.
  ASSERT_TRUE(test::writeScript(script, "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 30\n"));
  // The watch lasts 300 ms and the launcher 30 s, so the result is given while the launcher is
  // still running.
  EXPECT_TRUE(awaitTask(detail::startWatched(script, {pidFile}, 300ms)));
  // The shell creates the file before echo fills it, so its existence alone would not be enough.
  ASSERT_TRUE(waitUntil([&] { return !test::readFile(pidFile).trimmed().isEmpty(); }, 5s));
  const pid_t pid = pid_t(test::readFile(pidFile).trimmed().toLongLong());
  // getsid(0) is the test's own session. A different one shows that the launcher does not share
  // the studio's session.
  EXPECT_NE(::getsid(pid), ::getsid(0));
  ::kill(pid, SIGKILL);
  EXPECT_FALSE(awaitTask(detail::startWatched(dir.filePath("missing"), {}, 5s)));
}

TEST_F(EditorsTest, WindowsOpensLinksThroughTheShellAndScriptsAsNode) {
  auto windows = std::make_shared<test::MemoryWindowsSystem>();
  QStringList files;
  std::vector<std::pair<QString, QStringList>> scripts;
  operations.host = HostPlatform(HostOs::windows);
  operations.windows = windows;
  // Only these two variables are set, and they give the places searched: the user's own programs
  // first, then those for all users.
  operations.environment = [](QString name) -> std::optional<QString> {
    if (name == "LOCALAPPDATA")
      return "C:\\Users\\me\\AppData\\Local";
    if (name == "ProgramFiles")
      return "C:\\Program Files";
    return std::nullopt;
  };
  // Looks at `files` by reference, so entries added later in the test count for the projects
  // opened after that.
  operations.fileExists = [&](QString path) { return files.contains(path); };
  // Records the call and reports failure, which is why the cart project ends with a notification
  // even though the command was right.
  operations.runElectronCli = [&](QString program, QStringList arguments) -> QCoro::Task<bool> {
    scripts.emplace_back(program, arguments);
    co_return false;
  };
  const QString shop = project("shop"), cart = project("cart"), tools = project("tools");
  toolsOf({{shop, {IdeIntegration::claude}},
           {cart, {IdeIntegration::claude, IdeIntegration::vscode, IdeIntegration::cursor}},
           {tools, {IdeIntegration::antigravity, IdeIntegration::opencode}}});
  make();
  open(shop);
  // The list is empty before and after the resolution, so the read count shows that it has begun.
  ASSERT_TRUE(waitUntil([&] { return reads == 1; }));
  EXPECT_EQ(controller->editors(), Editors{}); // nothing handles claude: links
  windows->schemeHandlers.insert("claude", "Claude");
  // A project is resolved once when it is opened, so the new link handler is noticed only after
  // closing and opening it again.
  session.closeProject();
  open(shop);
  ASSERT_TRUE(offers({kClaude}));
  awaitTask(controller->open(kClaude));
  EXPECT_EQ(windows->shellOpens, QStringList{"claude://code/new?folder=" + QString(shop).replace("/", "%2F")});

  // Per-user Cursor without its script does not count; VS Code for all users
  // is the second place looked at.
  files << "C:\\Users\\me\\AppData\\Local\\Programs\\cursor\\Cursor.exe"
        << "C:\\Users\\me\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe"
        << "C:\\Program Files\\Microsoft VS Code\\Code.exe"
        << "C:\\Program Files\\Microsoft VS Code\\resources\\app\\out\\cli.js";
  open(cart);
  ASSERT_TRUE(offers({kVsCode, kClaude}));
  awaitTask(controller->open(kVsCode));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].first, "C:\\Program Files\\Microsoft VS Code\\Code.exe");
  // The script is the first argument and the folder the second, because the editor's program is
  // run as Node and takes the script to execute first.
  EXPECT_EQ(scripts[0].second,
            (QStringList{"C:\\Program Files\\Microsoft VS Code\\resources\\app\\out\\cli.js", cart}));
  EXPECT_EQ(notifications, (std::vector{notification("Could not open the project in VS Code.")}));

  open(tools); // no antigravity on Windows, no opencode: handler
  ASSERT_TRUE(offers({}));
  awaitTask(controller->open(kOpenCode)); // not offered: nothing happens
  // The single link is the one opened for Claude earlier, so the call for OpenCode added none.
  EXPECT_EQ(windows->shellOpens.size(), 1);
}

TEST_F(EditorsTest, MacOpensApplicationsLinksAndLaunchers) {
  struct App {
    QString path;
    QString bundle;
  };
  // ChatGPT is present with a different bundle identifier from the one Codex needs, so it must be
  // passed over and Codex.app found. Claude and OpenCode have no entry and are not offered.
  const std::map<QString, App> apps{{"Cursor", {"/Applications/Cursor.app", "c"}},
                                    {"Visual Studio Code", {"/Applications/Visual Studio Code.app", "v"}},
                                    {"ChatGPT", {"/Applications/ChatGPT.app", "com.example.chat"}},
                                    {"Codex", {"/Users/me/Applications/Codex.app", kCodexBundleIdentifier}}};
  std::vector<QStringList> launched;
  operations.host = HostPlatform(HostOs::macos);
  operations.findApp = [&](QString name, std::optional<QString> bundle) -> std::optional<QString> {
    const auto found = apps.find(name);
    if (found == apps.end() || (bundle && found->second.bundle != *bundle))
      return std::nullopt;
    return found->second.path;
  };
  // Only Cursor has its program and script inside the bundle, so only Cursor is started through
  // its launcher. VS Code falls back to opening the application with the folder.
  operations.fileExists = [](QString path) { return path.startsWith("/Applications/Cursor.app/Contents/"); };
  operations.launch = [&](QStringList command) -> QCoro::Task<bool> {
    launched.push_back(command);
    // Reports failure for the launcher that carries this variable and success for the others, so
    // exactly one notification is expected.
    co_return !command.contains("ELECTRON_RUN_AS_NODE=1"); // Cursor's launcher exits with 1
  };
  const QString shop = project("shop");
  toolsOf({{shop, {IdeIntegration::opencode, IdeIntegration::codex, IdeIntegration::claude, IdeIntegration::vscode,
                   IdeIntegration::cursor}}});
  make();
  open(shop);
  ASSERT_TRUE(offers({kCursor, kVsCode, kCodex}));
  for (const ExternalEditor &editor : {kCursor, kVsCode, kCodex})
    awaitTask(controller->open(editor));
  // Three ways of opening, in the order of the calls: the bundled script run as Node, the
  // application given the folder, and a link with the encoded path.
  EXPECT_EQ(launched,
            (std::vector<QStringList>{
                {"/usr/bin/env", "ELECTRON_RUN_AS_NODE=1", "/Applications/Cursor.app/Contents/MacOS/Cursor",
                 "/Applications/Cursor.app/Contents/Resources/app/out/cli.js", shop},
                {"/usr/bin/open", "-a", "/Applications/Visual Studio Code.app", shop},
                {"/usr/bin/open", "codex://threads/new?path=" + QString(shop).replace("/", "%2F")}}));
  EXPECT_EQ(notifications, (std::vector{notification("Could not open the project in Cursor.")}));
}

TEST_F(EditorsTest, TheApplicationFinderChecksTheBundleIdentifier) {
  const QString applications = QDir::homePath() + "/Applications";
  const auto bundle = [&](const QString &name, const QByteArray &identifier) {
    // The spaces inside the string element check that the identifier is trimmed before it is
    // compared.
    ASSERT_TRUE(test::writeFile(applications + "/" + name + ".app/Contents/Info.plist",
                                "<plist><dict>\n<key>CFBundleIdentifier</key>\n  <string> " + identifier +
                                    " </string>\n</dict></plist>\n"));
  };
  bundle("ChatGPT", "com.example.chat");
  bundle("Codex", kCodexBundleIdentifier.toUtf8());
  // An application of the right name is refused when its identifier differs. The next call asks by
  // name alone and accepts it.
  EXPECT_EQ(ExternalEditorsOperations::defaultFindApp("ChatGPT", kCodexBundleIdentifier), std::nullopt);
  EXPECT_EQ(ExternalEditorsOperations::defaultFindApp("ChatGPT", std::nullopt), applications + "/ChatGPT.app");
  EXPECT_EQ(ExternalEditorsOperations::defaultFindApp("Codex", kCodexBundleIdentifier), applications + "/Codex.app");
  EXPECT_EQ(ExternalEditorsOperations::defaultFindApp("Missing", std::nullopt), std::nullopt);
  QDir(applications).removeRecursively();
}

TEST_F(EditorsTest, ResolvesOncePerProjectAndOnlyTheNewestPublishes) {
  operations.host = HostPlatform(HostOs::linux);
  // Finds each command asked for, so the offered list depends on the project's tools alone.
  operations.findCommand = [](QString command) { return "/usr/bin/" + command; };
  const QString shop = project("shop"), cart = project("cart"), slow = project("slow");
  OneShot<void> release;
  bool slowRead = false;
  operations.readEditors = [&](QString folder) -> QCoro::Task<Ides> {
    ++reads;
    if (folder == slow) {
      // `held` is a copy that shares its state with `release`, so settling `release` below wakes
      // this wait.
      OneShot<void> held = release;
      co_await held;
      slowRead = true;
      co_return Ides{IdeIntegration::cursor};
    }
    co_return Ides{IdeIntegration::vscode};
  };
  make();
  EXPECT_TRUE(controller->editors().empty());
  open(shop);
  ASSERT_TRUE(offers({kVsCode}));
  EXPECT_EQ(notified, 1);
  // Neither the read count nor the signal count may rise, because the project has not changed.
  open(shop); // the same project again
  EXPECT_EQ(reads, 1);
  open(cart); // other project, same tools
  ASSERT_TRUE(waitUntil([&] { return reads == 2; }));
  // The cart project is read, but its tools give the same list, and an unchanged list sends no
  // signal.
  EXPECT_EQ(notified, 1);

  open(slow);
  ASSERT_TRUE(waitUntil([&] { return reads == 3; }));
  session.closeProject(); // resolves to nothing before the slow read ends
  ASSERT_TRUE(offers({}));
  // The held read now returns Cursor for a project that is no longer open. Its result must be
  // dropped, because closing the project started a newer resolution.
  release.settle();
  ASSERT_TRUE(waitUntil([&] { return slowRead; }));
  EXPECT_EQ(controller->editors(), Editors{});
  // One signal for VS Code appearing and one for the list becoming empty; the late result adds
  // none.
  EXPECT_EQ(notified, 2);
}

TEST_F(EditorsTest, ReadyFollowsThePreview) {
  const QString shop = dir.filePath("shop");
  // The server package, the configuration and the library file together let the dependency check
  // pass. "../fw" is taken from .dart_tool and so leads to the fw folder in the project.
  ASSERT_TRUE(test::writeFile(shop + "/server/pubspec.yaml", "name: s\ndependencies:\n  brevix: ^1.0.0\n"));
  ASSERT_TRUE(test::writeFile(shop + "/.dart_tool/package_config.json",
                              "{\"packages\":[{\"name\":\"brevix\",\"rootUri\":\"../fw\"}]}"));
  ASSERT_TRUE(test::writeFile(shop + "/fw/lib/brevix.dart", ""));
  // The scripted runner reports a running server with one app on the web-server device, which
  // gives the process a preview address.
  tools.setScenario(
      {{"snapshot", QJsonObject{{"stage", "running"},
                                {"canLaunchFlutterApps", true},
                                {"flutterApps", QJsonArray{QJsonObject{{"id", "w"}, {"name", "Web"},
                                                                       {"device", "web-server"}}}}}}});
  toolsOf({});
  {
    BrevixProcessController process(&session, &toolchains);
    make(&process);
    EXPECT_FALSE(controller->ready());
    open(shop);
    ASSERT_TRUE(waitUntil([&] { return process.previewAddress().has_value(); }));
    // Knowing the address is not enough. The controller becomes ready only once the preview is
    // marked live, and that change sends one signal.
    EXPECT_FALSE(controller->ready());
    const int before = notified;
    process.markPreviewLive();
    EXPECT_TRUE(controller->ready());
    EXPECT_EQ(notified, before + 1);
    awaitTask(process.stop());
    EXPECT_FALSE(controller->ready());
    // The controller holds a pointer to `process`, so it is destroyed before the block ends and
    // takes `process` with it.
    controller.reset();
  }
  // Ends scripted tools that are still running after the stop. The test for a number above 1
  // matters because kill() treats 0 and negative numbers as groups of processes, and 1 is the
  // system's first process.
  for (const char *file : {"runner.pid", "launch.pid"})
    if (const qint64 pid = tools.pidIn(file); pid > 1 && !test::processGone(pid))
      ::kill(pid_t(pid), SIGKILL);
}

} // namespace
} // namespace tarnwick
