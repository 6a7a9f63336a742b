// The journey's fixture: a private home with fake developer tools, the app's
// page on a loopback server, the real studio on a virtual display of the
// fixture's own under a window manager (openbox), and the outside client
// (journey.py) that walks it. Runs under dbus-run-session (see
// CMakeLists.txt); afterwards it checks that the studio ended by itself and
// left nothing behind. JOURNEY_DRIVER_BOUND (seconds)
// shortens the driver's bound, to see what a failed walk leaves.
//
// The home is /home/dana where a mount namespace can be made (as root), so
// the shots show the paths of a user's machine; elsewhere it is a folder of
// the test root.
#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/group_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process_report.h"
#include "tests/support/test_support.h"
#include "tests/support/virtual_display.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

// Within ctest's own bound for the entry (CMakeLists.txt).
constexpr auto kDriverBound = 420s;
constexpr auto kExitBound = 60s;
constexpr auto kEndBound = 20s;
const QStringList kRecords = {"tarnwick-*.pid", "tarnwick-runner.json"};

std::chrono::seconds driverBound() {
  bool number = false;
  const int seconds = qEnvironmentVariableIntValue("JOURNEY_DRIVER_BOUND", &number);
  return number && seconds > 0 ? std::chrono::seconds(seconds) : kDriverBound;
}

const QString kName = QStringLiteral("journey_app");

// The app's main runs as soon as the page loads and then the page reports
// itself live, as a served web build does.
const QByteArray kPage = "<html><body style='margin:0;font:28px sans-serif;background:#f4efe6'>"
                         "<h1 style='margin:0;padding:28px;background:#2f6f5e;color:white'>Journey</h1>"
                         "<p style='padding:0 28px'>Good morning, Sam. Three trips are planned this month.</p><script>"
                         "window.$dartMainExecuted = true;"
                         "fetch('/live');"
                         "</script></body></html>";

// Without a time the studio stamps a line as it comes, which is when the
// runner would have: the lines read in order with the studio's own.
QJsonObject logEvent(const QString &message) {
  return QJsonObject{{"type", "log"}, {"event", "log"}, {"level", "info"}, {"message", message}};
}

QByteArray serverPubspec() {
  return ("name: " + kName + "_server\n"
          "environment:\n  sdk: ^3.5.0\n"
          "dependencies:\n  brevix: 2.1.0\n"
          "flutter_apps:\n  " + kName + "_flutter:\n    name: Journey\n    device: chrome\n").toUtf8();
}

// The pids of running processes whose environment holds `marker`.
QList<qint64> markedProcesses(const QByteArray &marker) {
  QList<qint64> pids;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString &entry : entries) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number)
      continue;
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
      pids << pid;
  }
  return pids;
}

QString describe(qint64 pid) {
  QByteArray line = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
  line.replace('\0', ' ');
  return QStringLiteral("pid %1: %2").arg(pid).arg(QString::fromUtf8(line.trimmed()));
}

// The driver's last step and last wait, from its output.
QString whereTheWalkStopped(const QString &driverOutput) {
  QString step, wait;
  for (const QByteArray &line : readFile(driverOutput).split('\n')) {
    if (line.contains(": step "))
      step = QString::fromUtf8(line);
    else if (line.contains(": waiting for "))
      wait = QString::fromUtf8(line);
  }
  if (step.isEmpty())
    return QStringLiteral("the walk stopped before its first step");
  return QStringLiteral("the walk stopped in\n  %1\n  %2").arg(step, wait.isEmpty() ? "(no wait)" : wait);
}

void expectNone(const QStringList &found, const char *what) {
  EXPECT_TRUE(found.isEmpty()) << what << ":\n" << qPrintable(found.join('\n'));
}

void printFile(const char *title, const QString &path) {
  std::fprintf(stderr, "==== %s (%s)\n%s\n==== end of %s\n", title, qPrintable(path), readFile(path).constData(),
               title);
}

// A tmpfs over /home that only the calling thread and the processes it
// starts see: a mount namespace of their own, private, so nothing mounted
// here reaches the machine and all of it goes with the last of them.
class PrivateHome {
public:
  PrivateHome() {
    if (::unshare(CLONE_NEWNS) != 0) {
      _why = QStringLiteral("no mount namespace (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
      return;
    }
    // Private first: the new namespace's mounts still propagate to the
    // machine's until then.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/home", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
      _why = QStringLiteral("no private /home (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
      return;
    }
    _mounted = true;
    if (!QDir().mkpath(kHome))
      _why = QStringLiteral("cannot make %1").arg(kHome);
  }
  ~PrivateHome() {
    if (_mounted)
      ::umount2("/home", MNT_DETACH);
  }
  PrivateHome(const PrivateHome &) = delete;
  PrivateHome &operator=(const PrivateHome &) = delete;

  bool made() const { return _mounted && _why.isEmpty(); }
  const QString &why() const { return _why; }
  static inline const QString kHome = QStringLiteral("/home/dana");

  // The other processes in this namespace, all started from here: each
  // keeps the mount alive.
  QList<qint64> othersInside() const {
    if (!_mounted)
      return {};
    const QByteArray ours = mountNamespace(QStringLiteral("self"));
    QList<qint64> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      bool number = false;
      const qint64 pid = entry.toLongLong(&number);
      if (number && pid != QCoreApplication::applicationPid() && mountNamespace(entry) == ours)
        pids << pid;
    }
    return pids;
  }

private:
  // The kernel's name of a process's mount namespace ("mnt:[N]"); empty for
  // one that has gone.
  static QByteArray mountNamespace(const QString &process) {
    char name[64];
    const ssize_t n =
        ::readlink(QFile::encodeName(QStringLiteral("/proc/%1/ns/mnt").arg(process)).constData(), name, sizeof name);
    return n > 0 ? QByteArray(name, int(n)) : QByteArray();
  }

  bool _mounted = false;
  QString _why;
};

class JourneyTest : public ::testing::Test {
protected:
  // Its server starts before the private home, so it is no process of the
  // journey's namespace. The studio's window needs room.
  VirtualDisplay display{QSize(1440, 900)};
  // The studio's windows as a desktop has them: framed, placed and focused
  // by a window manager, which the faults of a real desktop need.
  WindowManager windowManager{display.name()};
  // Made before anything of the journey exists, on the thread that starts
  // its processes.
  PrivateHome privateHome;
  QDir root{testRoot() + QStringLiteral("/j")};
  QString folder(const QString &name) const {
    QDir().mkpath(root.filePath(name));
    return root.filePath(name);
  }
  QString file(const QString &name) const { return root.filePath(name); }
  QString home() const { return privateHome.made() ? PrivateHome::kHome : folder(QStringLiteral("home")); }

  const QByteArray marker = "TARNWICK_JOURNEY_RUN=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  LoopbackServer pages;
  QStringList pageTargets;

  void SetUp() override {
    QDir().mkpath(root.path());
    if (!privateHome.made())
      std::fprintf(stderr, "journey: %s, so the shots keep the temporary paths\n", qPrintable(privateHome.why()));
    pages.setHandler([this](const ReceivedRequest &request, QTcpSocket *socket) {
      const QString target = QString::fromUtf8(request.target);
      pageTargets << target;
      QFile record(file("page.record"));
      if (record.open(QIODevice::Append))
        record.write(request.target + '\n');
      if (target == QLatin1String("/"))
        socket->write(LoopbackServer::response(200, kPage, {{"Content-Type", "text/html"}}));
      else
        socket->write(LoopbackServer::response(200, "live", {{"Content-Type", "text/plain"}}));
    });
    ASSERT_TRUE(pages.isListening());
  }

  // The fake tools folder at the head of PATH: Flutter (pub get records
  // itself and writes the package list), brevix (create, and the runner on
  // the scenario) and git.
  QString writeTools() {
    const QString bin = folder("bin");
    FakeFlutterSdkOptions sdkOptions;
    // The fetch holds until the driver has seen it (or the driver's bound
    // has passed), so the studio shows it fetching for as long as that takes.
    const QByteArray fetchRelease = file("fetch-release").toUtf8();
    sdkOptions.pubGet =
        FakeAnswer{.out = "Resolving dependencies...\n",
                   .packageConfig = fakeFrameworkPackageConfig(home() + "/.pub-cache/hosted/pub.dev/brevix-2.1.0"),
                   .script = "/usr/bin/printf 'pub get %s\\n' \"$PWD\" >> '" + file("pub.record").toUtf8() +
                             "'\n"
                             "i=0\n"
                             "while [ ! -e '" + fetchRelease + "' ] && [ $i -lt " +
                             QByteArray::number(qint64(kDriverBound.count()) * 10) +
                             " ]; do /bin/sleep 0.1; i=$((i + 1)); done\n"
                             "/usr/bin/printf 'Got dependencies!\\n'"};
    const auto sdk = FakeFlutterSdk::create(home() + "/sdk/flutter", sdkOptions);
    EXPECT_TRUE(sdk && sdk->linkInto(bin));

    // The app's launch waits for the driver's word, so the project stays
    // starting while the driver looks at it. Until the runner reports the
    // app's address the preview has nothing to load, so nothing in the
    // studio times out meanwhile.
    const QJsonObject launched{{"event", "flutterAppState"}, {"appId", "web"}, {"running", true},
                               {"url", pages.url("/")}};
    const QJsonObject scenario{
        {"methods", QJsonObject{{"launchFlutterApp", QJsonArray{QJsonObject{{"reply", QJsonValue::Null}},
                                                                QJsonObject{{"untilFile", file("release")}},
                                                                QJsonObject{{"event", launched}}}}}},
        {"record", file("runner.record")},
        {"cliOutput", true},
        {"snapshot", QJsonObject{{"stage", "running"},
                                 {"canLaunchFlutterApps", true},
                                 {"flutterApps", QJsonArray{QJsonObject{
                                                     {"id", "web"}, {"name", "Journey"}, {"device", "web-server"}}}}}},
        {"onConnect", QJsonArray{QJsonObject{{"event", logEvent("Journey server listening on port 8080")}},
                                 QJsonObject{{"event", logEvent("Journey database migrations applied")}}}}};
    EXPECT_TRUE(writeFile(file("scenario.json"), QJsonDocument(scenario).toJson()));

    // A created project is a workspace of the server and a Flutter client.
    const QByteArray client =
        "/bin/mkdir -p \"$2/$2_flutter\"\n"
        "/usr/bin/printf 'name: %s_flutter\\nenvironment:\\n  sdk: ^3.5.0\\ndependencies:\\n  flutter:\\n"
        "    sdk: flutter\\n' \"$2\" > \"$2/$2_flutter/pubspec.yaml\"\n"
        "/usr/bin/printf 'name: %s_workspace\\nenvironment:\\n  sdk: ^3.5.0\\nworkspace:\\n  - %s_server\\n"
        "  - %s_flutter\\n' \"$2\" \"$2\" \"$2\" > \"$2/pubspec.yaml\"\n";
    FakeAnswer create = FakeAnswer::printing("Creating project " + kName.toUtf8() + "...\nWriting files...\n");
    create.script = client;
    create = brevixCreate(create, serverPubspec());
    create.argumentsFile = file("create.arguments");
    // Publishing asks for the project's name, as the tool does on a first
    // run, and says whether it ran on a terminal.
    FakeAnswer launch = FakeAnswer::printing("Project name? ");
    launch.script = "read name\n"
                    "[ -t 0 ] && [ -t 1 ] && tty=tty || tty=no-tty\n"
                    "/usr/bin/printf '%s %s\\n' \"$name\" \"$tty\" > '" + file("publish.record").toUtf8() + ".part'\n"
                    "/bin/mv '" + file("publish.record").toUtf8() + ".part' '" + file("publish.record").toUtf8() + "'\n"
                    "/usr/bin/printf 'Deploying %s to Brevix Cloud\\n' \"$name\"\n";
    EXPECT_TRUE(writeBrevix(bin + "/brevix", FakeAnswer::printing("Brevix version: 2.1.0\n"), file("scenario.json"),
                            create, launch));
    EXPECT_TRUE(writeVersionTool(bin + "/git", FakeAnswer::printing("git version 2.43.0\n")));
    // OpenCode's links have a handler, which cannot open the project.
    EXPECT_TRUE(writeScript(bin + "/xdg-mime", "#!/bin/sh\n"
                                               "[ \"$1 $2 $3\" = 'query default x-scheme-handler/opencode' ] || exit 1\n"
                                               "echo opencode.desktop\n"));
    EXPECT_TRUE(writeScript(bin + "/xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
                                               "exit 3\n"));
    // Set-up wants these on the machine; stand in where it lacks them.
    for (const char *name : {"curl", "unzip", "xz"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(name), {"/usr/local/bin", "/usr/bin", "/bin"}).isEmpty()) {
        EXPECT_TRUE(writeVersionTool(bin + "/" + name, FakeAnswer::printing(QByteArray(name) + " 1.0\n")));
      }
    return bin;
  }

  // What every child of the fixture runs with: a user's session on this
  // display and bus, in the private home, with the fake tools on PATH, and
  // nothing a test would give the studio that its own start does not.
  QProcessEnvironment childEnvironment(const QString &bin) {
    QProcessEnvironment env;
    for (const char *name : {"XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "LANG", "LC_ALL", "TERM"}) {
      const QString key = QString::fromLatin1(name);
      if (qEnvironmentVariableIsSet(name))
        env.insert(key, qEnvironmentVariable(name));
    }
    env.insert("DISPLAY", display.name());
    const QString runtime = folder("run");
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    env.insert("HOME", home());
    env.insert("XDG_CONFIG_HOME", folder("config"));
    env.insert("XDG_DATA_HOME", folder("data"));
    env.insert("XDG_STATE_HOME", folder("state"));
    env.insert("XDG_CACHE_HOME", folder("cache"));
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("TMPDIR", folder("tmp"));
    env.insert("PATH", bin + ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    const qsizetype eq = marker.indexOf('=');
    env.insert(QString::fromLatin1(marker.left(eq)), QString::fromLatin1(marker.mid(eq + 1)));
    return env;
  }

  // What the driver runs with besides the child's environment.
  QProcessEnvironment driverEnvironment(QProcessEnvironment env, const QString &shots, qint64 studioPid,
                                        const QString &logName) {
    // The desktop's accessibility switch, read by the client's toolkit, in
    // this home's settings file instead of a settings service.
    EXPECT_TRUE(writeFile(env.value("XDG_CONFIG_HOME") + "/glib-2.0/settings/keyfile",
                          "[org/gnome/desktop/interface]\ntoolkit-accessibility=true\n"));
    env.insert("GSETTINGS_BACKEND", "keyfile");
    env.insert("JOURNEY_PUBLISH_RECORD", file("publish.record"));
    env.insert("JOURNEY_GRAB", GRAB_PROGRAM);
    env.insert("JOURNEY_SHOTS", shots);
    env.insert("JOURNEY_NAME", kName);
    env.insert("JOURNEY_PUB_RECORD", file("pub.record"));
    env.insert("JOURNEY_RUNNER_RECORD", file("runner.record"));
    env.insert("JOURNEY_PAGE_RECORD", file("page.record"));
    env.insert("JOURNEY_APP_RELEASE", file("release"));
    env.insert("JOURNEY_FETCH_RELEASE", file("fetch-release"));
    env.insert("JOURNEY_STUDIO_PID", QString::number(studioPid));
    env.insert("PYTHONDONTWRITEBYTECODE", "1");
    env.insert("LOGNAME", logName);
    return env;
  }

  // Starts the studio as a user does: scripts/run, which finds it built and
  // then runs it in its own place (exec), with no variable of the tests'.
  void startStudio(GroupProcess &studio, QProcessEnvironment env) {
    env.insert("BUILD_DIR", BUILD_DIR);
    studio.setProcessEnvironment(env);
    studio.setWorkingDirectory(env.value("HOME"));
    studio.setStandardOutputFile(file("studio.out"));
    studio.setStandardErrorFile(file("studio.err"));
    studio.start(QStringLiteral("/bin/bash"), {QStringLiteral(SOURCE_DIR "/scripts/run")});
  }

  // What carries the run's marker or shares the private home's namespace.
  QSet<qint64> journeyProcesses() const {
    const QList<qint64> pids = markedProcesses(marker) + privateHome.othersInside();
    return QSet<qint64>(pids.begin(), pids.end());
  }
  // The same, one process a line.
  QStringList running() const {
    QStringList lines;
    for (const qint64 pid : journeyProcesses())
      lines << describe(pid);
    return lines;
  }

  // The pid files and owned-runner records in `places`.
  static QStringList records(const QStringList &places) {
    QStringList paths;
    for (const QString &place : places)
      for (const QString &name : QDir(place).entryList(kRecords, QDir::Files))
        paths << QDir(place).filePath(name);
    return paths;
  }

  // The services the session bus starts (the accessibility bus) see the
  // display, as in a desktop session. Once started they keep it, so each
  // walk runs in a session bus of its own (see CMakeLists.txt).
  static bool shareDisplay(const QString &name) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusInterface bus(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                       QStringLiteral("org.freedesktop.DBus"), QDBusConnection::sessionBus());
    const QDBusReply<void> set = bus.call(QStringLiteral("UpdateActivationEnvironment"),
                                          QVariant::fromValue(QMap<QString, QString>{{"DISPLAY", name}}));
    if (!set.isValid())
      std::fprintf(stderr, "journey: cannot give the session bus the display: %s\n", qPrintable(set.error().message()));
    return set.isValid();
  }

  // Switches the session's accessibility on, as a desktop does at log-in;
  // this also starts the accessibility bus.
  static bool enableAccessibility() {
    QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusReply<void> set =
        properties.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                        QVariant::fromValue(QDBusVariant(true)));
    if (!set.isValid()) {
      std::fprintf(stderr, "journey: cannot switch accessibility on: %s\n", qPrintable(set.error().message()));
      return false;
    }
    const QDBusReply<QDBusVariant> enabled =
        properties.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
    return enabled.isValid() && enabled.value().variant().toBool();
  }
};

TEST_F(JourneyTest, FromTheStartPageThroughAProjectToQuit) {
  const QString shots = QStringLiteral(SHOTS_DIR);
  QDir(shots).removeRecursively();
  QDir().mkpath(shots);

  ASSERT_FALSE(display.name().isEmpty()) << display.failure().toStdString();
  ASSERT_TRUE(windowManager.failure().isEmpty()) << windowManager.failure().toStdString();
  ASSERT_TRUE(shareDisplay(display.name()));
  const QString bin = writeTools();
  ASSERT_FALSE(HasFailure());
  const QProcessEnvironment env = childEnvironment(bin);
  // A user who keeps their projects in ~/Projects: the studio offers the
  // folder it last created one in.
  const QString projects = env.value("HOME") + "/Projects";
  ASSERT_TRUE(QDir().mkpath(projects));
  ASSERT_TRUE(writeFile(env.value("XDG_CONFIG_HOME") + "/brevix/tarnwick/preferences.json",
                        QJsonDocument(QJsonObject{{"new_project_directory", projects}}).toJson()));
  ASSERT_TRUE(enableAccessibility());

  GroupProcess studio;
  GroupProcess driver;
  // dogtail makes its scratch folders at /tmp/dogtail-$LOGNAME when it loads:
  // a name of this run's own, removed once the driver is gone.
  const QString logName = QStringLiteral("journey-") + QString::fromLatin1(marker.right(12));
  const auto scratch = qScopeGuard([&] { QDir(QStringLiteral("/tmp/dogtail-") + logName).removeRecursively(); });
  const QStringList recordPlaces{env.value("TMPDIR"), env.value("XDG_RUNTIME_DIR")};
  // However the walk ends (its bound, a crash, a wrong screen, an assertion
  // here), none of it stays: the driver, the studio, whatever carries the
  // marker (the runner is started apart from the studio) or shares the
  // private home's namespace, and their records.
  auto endEverything = [&] {
    driver.killGroup();
    studio.killGroup();
    waitUntil(
        [&] {
          const QSet<qint64> pids = journeyProcesses();
          for (const qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);
          return pids.isEmpty();
        },
        kEndBound);
    for (const QString &path : records(recordPlaces))
      QFile::remove(path);
  };
  const auto ended = qScopeGuard(endEverything);

  startStudio(studio, env);
  ASSERT_TRUE(studio.waitForStarted(30000)) << qPrintable(studio.errorString());

  driver.setProcessEnvironment(driverEnvironment(env, shots, studio.processId(), logName));
  driver.setProcessChannelMode(QProcess::MergedChannels);
  driver.setStandardOutputFile(file("driver.out"));
  driver.start(QStringLiteral("/usr/bin/python3"), {"-u", DRIVER_SCRIPT});
  ASSERT_TRUE(driver.waitForStarted(30000)) << qPrintable(driver.errorString());

  // The page server answers while the driver walks the studio.
  const std::chrono::seconds bound = driverBound();
  const bool driverEnded = waitUntil([&] { return driver.state() == QProcess::NotRunning; }, bound);
  const bool driverPassed = driverEnded && driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0;
  EXPECT_TRUE(driverEnded) << "the driver did not finish within its bound of " << bound.count() << " s; "
                           << qPrintable(whereTheWalkStopped(file("driver.out")));
  EXPECT_TRUE(driverPassed || !driverEnded) << "the driver failed; "
                                            << qPrintable(whereTheWalkStopped(file("driver.out")));
  const bool studioEnded =
      waitUntil([&] { return studio.state() == QProcess::NotRunning; }, driverPassed ? kExitBound : 1s);
  EXPECT_TRUE(studioEnded || !driverPassed) << "the studio did not exit after Quit";
  if (studioEnded) {
    // A crash shows here too.
    EXPECT_EQ(studio.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(studio.exitCode(), 0);
  }
  if (driverPassed) {
    EXPECT_TRUE(pageTargets.contains("/")) << qPrintable(pageTargets.join(' '));
    EXPECT_TRUE(pageTargets.contains("/live")) << qPrintable(pageTargets.join(' '));
  }

  // What the studio and all below it were doing when the walk went wrong.
  const QString studioReport = HasFailure() ? processReport(studio.processId()) : QString();

  // Nothing of the journey keeps running once the studio is gone: a process
  // that is ending gets a moment.
  if (studioEnded) {
    waitUntil([&] { return journeyProcesses().isEmpty(); }, kEndBound);
    expectNone(running(), "left running by the studio");
    expectNone(records(recordPlaces), "left behind by the studio");
  }

  endEverything();
  expectNone(running(), "still running after the fixture ended the journey");
  expectNone(records(recordPlaces), "still there after the fixture ended the journey");
  if (HasFailure()) {
    printFile("studio output", file("studio.out"));
    printFile("studio errors", file("studio.err"));
    printFile("driver output (with the accessible tree on failure)", file("driver.out"));
    printFile("runner record", file("runner.record"));
    printFile("pub get record", file("pub.record"));
    std::fprintf(stderr, "==== the studio's processes when the walk ended\n%s==== end\n", qPrintable(studioReport));
    std::fprintf(stderr, "journey: screenshots in %s\n", qPrintable(shots));
  }
}

// On a screen of 1280 x 720 the studio's window, placed by the window
// manager's frame and all, shows its title bar: the driver reads the frame
// and the screen on the display.
TEST_F(JourneyTest, OnASmallScreenTheWholeFrameIsOnTheScreen) {
  VirtualDisplay small{QSize(1280, 720)};
  ASSERT_FALSE(small.name().isEmpty()) << small.failure().toStdString();
  WindowManager manager{small.name()};
  ASSERT_TRUE(manager.failure().isEmpty()) << manager.failure().toStdString();
  ASSERT_TRUE(shareDisplay(small.name()));
  // No tools: the window shows whichever first screen that makes.
  QProcessEnvironment env = childEnvironment(folder("no-tools"));
  env.insert("DISPLAY", small.name());
  GroupProcess studio;
  GroupProcess driver;
  const auto ended = qScopeGuard([&] {
    driver.killGroup();
    studio.killGroup();
  });
  startStudio(studio, env);
  ASSERT_TRUE(studio.waitForStarted(30000)) << qPrintable(studio.errorString());
  QProcessEnvironment driverEnv = driverEnvironment(env, folder("shots"), studio.processId(), "journey-frame");
  driverEnv.insert("JOURNEY_CHECK", "frame");
  driver.setProcessEnvironment(driverEnv);
  driver.setProcessChannelMode(QProcess::MergedChannels);
  driver.setStandardOutputFile(file("frame-driver.out"));
  driver.start(QStringLiteral("/usr/bin/python3"), {"-u", DRIVER_SCRIPT});
  ASSERT_TRUE(driver.waitForStarted(30000)) << qPrintable(driver.errorString());
  const bool driverEnded = waitUntil([&] { return driver.state() == QProcess::NotRunning; }, kExitBound * 3);
  EXPECT_TRUE(driverEnded && driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0)
      << readFile(file("frame-driver.out")).toStdString();
  // The studio ends its session on the signal, as at a desktop's end.
  studio.terminate();
  EXPECT_TRUE(waitUntil([&] { return studio.state() == QProcess::NotRunning; }, kExitBound));
  if (HasFailure())
    printFile("studio errors", file("studio.err"));
}

} // namespace
} // namespace tarnwick::test
