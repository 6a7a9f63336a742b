// How the studio's UI thread answers through a whole visit: start-up, About
// on the start page, a new project until its preview is live (its start-up
// notice left open until it closes itself), About again,
// closing it, quitting. The real studio runs over fake tools and runner on a
// virtual display, with ui_probe preloaded (see ui_probe.cpp); a bare Qt
// window with the same probe runs beside it, interleaved. Prints per phase
// the median wall time, the longest gap between two turns of the UI thread's
// loop and the thread's busy share, beside the bare window's, the goals, and
// the scene graph the studio chose for the browser view (from its log).
//   UI_BENCH_STUDIO (the studio to walk, this build's by default),
//   UI_BENCH_BEFORE (another studio walked in the same runs, interleaved, and
//   shown beside: an earlier build), UI_BENCH_PROBE (the probe library);
//   xvfb-run and dbus-run-session are used when there; UI_BENCH_RUNS (3),
//   UI_BENCH_PAGE_DELAY (seconds the app's page takes to answer, 8),
//   UI_BENCH_BOUND (seconds a walk may take, 300), UI_PROBE_DEBUG (the
//   probe writes the names it sees), UI_PROBE_PAINTS (prints, for each
//   studio walk, the widget classes that painted most per phase),
//   UI_PROBE_GAPS (prints, for each studio walk, the UI thread's gaps over
//   30 ms while the notice is open, with its CPU and run-queue wait in each),
//   UI_BENCH_SANDBOX=1 (the engine keeps its sandbox: run the bench as a
//   user other than root, since the engine refuses root with it),
//   UI_BENCH_A11Y=1 (accessibility switched on in the session, the
//   programs' bridge on and a client listening as a screen reader does, see
//   a11y_listener.py; needs the session bus of dbus-run-session).
#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/group_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"
#include "bench/support/goal.h"
#include "bench/support/median.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>

using tarnwick::bench::goalWord;
using tarnwick::bench::median;

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

constexpr double kGapGoalMs = 100;
// The one gap allowed above kGapGoalMs after the first frame: the engine's start.
constexpr double kEngineStartGoalMs = 300;
constexpr double kDialogGapGoalMs = 50;
constexpr double kLoadingBusyGoal = 0.10;
const QString kName = QStringLiteral("bench_app");

struct Phase {
  double wall = 0, busy = 0, longest = 0;
  int over100 = 0;
};
using Walk = std::map<QString, Phase>;

// The probe's lines, by phase; the start-up phase runs from the spawn.
Walk readWalk(const QString &path, double spawnedAt) {
  Walk walk;
  double started = 0;
  for (const QByteArray &line : readFile(path).split('\n')) {
    const QList<QByteArray> f = line.split('\t');
    if (f.size() == 2 && f[0] == "start")
      started = f[1].toDouble();
    if (f.size() != 6 || f[0] != "phase")
      continue;
    Phase p{f[2].toDouble(), f[3].toDouble(), f[4].toDouble(), f[5].toInt()};
    const QString name = QString::fromUtf8(f[1]);
    if (name == QLatin1String("start-up") && started > 0)
      p.wall += started - spawnedAt;
    walk[name] = p;
  }
  return walk;
}

double monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The probe's paint lines, the first few of each phase.
void printPaints(const QString &path) {
  std::map<QByteArray, int> shown;
  std::printf("paints (phase, class, events, megapixels):\n");
  for (const QByteArray &line : readFile(path).split('\n')) {
    const QList<QByteArray> f = line.split('\t');
    if (f.size() == 5 && f[0] == "paints" && (shown[f[1]]++ < 6 || f[2].startsWith('(')))
      std::printf("  %-18s %-36s %6d %8.1f\n", f[1].constData(), f[2].constData(), f[3].toInt(),
                  f[4].toDouble() / 1e6);
  }
}

// The probe's gap lines: the UI thread's long gaps while the notice is open.
void printGaps(const QString &path) {
  std::printf("gaps over 30 ms under the notice (ms after it showed, gap, UI thread CPU, waiting to run):\n");
  for (const QByteArray &line : readFile(path).split('\n')) {
    const QList<QByteArray> f = line.split('\t');
    if (f.size() == 5 && f[0] == "gap")
      std::printf("  %8.1f %6.1f %6.1f %6.1f\n", f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble());
  }
}

class UiResponsiveness : public ::testing::Test {
protected:
  QDir root{testRoot() + QStringLiteral("/ui")};
  LoopbackServer pages;
  const bool accessibility = qEnvironmentVariableIntValue("UI_BENCH_A11Y") == 1;

  QString folder(const QString &name) const {
    QDir().mkpath(root.filePath(name));
    return root.filePath(name);
  }
  QString file(const QString &name) const { return root.filePath(name); }

  void SetUp() override {
    QDir().mkpath(root.path());
    // The app's page reports itself live once its main has run. It is
    // answered UI_BENCH_PAGE_DELAY seconds (8) after it was asked for, as a
    // first build of the app keeps the preview loading.
    const int delay = qEnvironmentVariableIsSet("UI_BENCH_PAGE_DELAY") ? qEnvironmentVariableIntValue("UI_BENCH_PAGE_DELAY") : 8;
    pages.setHandler([this, delay](const ReceivedRequest &request, QTcpSocket *socket) {
      if (request.target == "/") {
        writeFile(file("probe/served"), "");
        QTimer::singleShot(std::chrono::seconds(delay), socket, [socket] {
          socket->write(LoopbackServer::response(
              200,
              "<html><body><h1>Bench app</h1><script>window.$dartMainExecuted = true; fetch('/live');</script>"
              "</body></html>",
              {{"Content-Type", "text/html"}}));
        });
      } else {
        writeFile(file("probe/live"), "");
        socket->write(LoopbackServer::response(200, "live", {{"Content-Type", "text/plain"}}));
      }
    });
  }

  // Flutter, dart, git and brevix (create, and a runner that launches the
  // app at once) at the head of PATH.
  QString writeTools() {
    const QString bin = folder("bin");
    FakeFlutterSdkOptions sdkOptions;
    sdkOptions.pubGet.packageConfig = fakeFrameworkPackageConfig(folder("fw"));
    const auto sdk = FakeFlutterSdk::create(folder("sdk/flutter"), sdkOptions);
    EXPECT_TRUE(sdk && sdk->linkInto(bin));
    const QJsonObject launched{{"event", "flutterAppState"}, {"appId", "web"}, {"running", true},
                               {"url", pages.url("/")}};
    const QJsonObject scenario{
        {"methods", QJsonObject{{"launchFlutterApp",
                                 QJsonArray{QJsonObject{{"reply", QJsonValue::Null}}, QJsonObject{{"event", launched}}}}}},
        {"snapshot", QJsonObject{{"stage", "running"},
                                 {"canLaunchFlutterApps", true},
                                 {"flutterApps", QJsonArray{QJsonObject{
                                                     {"id", "web"}, {"name", "Bench"}, {"device", "web-server"}}}}}}};
    EXPECT_TRUE(writeFile(file("scenario.json"), QJsonDocument(scenario).toJson()));
    FakeAnswer create = FakeAnswer::printing("Creating project...\n");
    // A workspace of the server and its Flutter client.
    create.script = "/bin/mkdir -p \"$2/$2_flutter\"\n"
                    "/usr/bin/printf 'name: %s_flutter\\ndependencies:\\n  flutter:\\n    sdk: flutter\\n' \"$2\" "
                    "> \"$2/$2_flutter/pubspec.yaml\"\n"
                    "/usr/bin/printf 'name: %s_workspace\\nworkspace:\\n  - %s_server\\n  - %s_flutter\\n' "
                    "\"$2\" \"$2\" \"$2\" > \"$2/pubspec.yaml\"\n";
    create = brevixCreate(create, ("name: " + kName + "_server\ndependencies:\n  brevix: 2.1.0\n"
                                   "flutter_apps:\n  " + kName + "_flutter:\n    name: Bench\n    device: chrome\n")
                                      .toUtf8());
    EXPECT_TRUE(writeBrevix(bin + "/brevix", FakeAnswer::printing("Brevix version: 2.1.0\n"), file("scenario.json"),
                            create));
    EXPECT_TRUE(writeVersionTool(bin + "/git", FakeAnswer::printing("git version 2.43.0\n")));
    return bin;
  }

  // A fresh home for each run of each program.
  QProcessEnvironment environment(const QString &bin, int run, const QString &walk, const QString &label) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"APPIMAGE", "FLUTTER_ROOT", "PUB_CACHE", "TARNWICK_TEST_ROOT"})
      env.remove(QString::fromLatin1(name));
    const QString home = folder(QStringLiteral("%1-%2").arg(label).arg(run));
    for (const char *sub : {"run", "config", "data", "state", "cache", "tmp", "reg"})
      QDir().mkpath(home + "/" + sub);
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_STATE_HOME", home + "/state");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("TMPDIR", home + "/tmp");
    env.insert("BREVIX_RUNNER_REGISTRY_DIR", home + "/reg");
    env.insert("PATH", bin + ":/usr/local/bin:/usr/bin:/bin");
    env.insert("QT_QPA_PLATFORM", "xcb");
    if (accessibility)
      env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    if (qEnvironmentVariableIntValue("UI_BENCH_SANDBOX") != 1)
      env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("LD_PRELOAD", qEnvironmentVariable("UI_BENCH_PROBE", QStringLiteral(PROBE_LIBRARY)));
    env.insert("UI_PROBE_WALK", walk);
    env.insert("UI_PROBE_OUT", home + "/probe.out");
    env.insert("UI_PROBE_FILES", folder("probe"));
    env.insert("UI_PROBE_NAME", kName);
    return env;
  }

  // One program's walk; empty when it did not finish.
  Walk walkOnce(const QString &program, const QProcessEnvironment &env, std::chrono::seconds bound) {
    QDir(file("probe")).removeRecursively();
    folder("probe");
    GroupProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(env.value("HOME"));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(env.value("HOME") + "/out.log");
    const double spawned = monotonicMs();
    process.start(program, {});
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, bound);
    if (!ended) {
      std::fprintf(stderr, "ui_responsiveness: %s did not finish its walk in %lld s; its probe wrote:\n%s\n",
                   qPrintable(program), static_cast<long long>(bound.count()),
                   readFile(env.value("UI_PROBE_OUT")).constData());
      std::fprintf(stderr, "its output:\n%s\n", readFile(env.value("HOME") + "/out.log").right(4000).constData());
      process.killGroup();
      QFile::copy(file("probe/screen.png"), "/tmp/ui_responsiveness_screen.png");
      return {};
    }
    if (qEnvironmentVariableIsSet("UI_PROBE_PAINTS") && env.value("UI_PROBE_WALK") == QLatin1String("studio"))
      printPaints(env.value("UI_PROBE_OUT"));
    if (qEnvironmentVariableIsSet("UI_PROBE_GAPS") && env.value("UI_PROBE_WALK") == QLatin1String("studio"))
      printGaps(env.value("UI_PROBE_OUT"));
    return readWalk(env.value("UI_PROBE_OUT"), spawned);
  }
};

// What the studio logged of the browser view's scene graph, once at start.
QString sceneGraph(const QString &log) {
  for (const QByteArray &line : readFile(log).split('\n')) {
    const int at = line.indexOf("The preview renders with ");
    if (at >= 0)
      return QString::fromUtf8(line.mid(at + 25)).trimmed();
  }
  return QStringLiteral("none logged (OpenGL, shared contexts)");
}

// Switches the session's accessibility on, as a desktop does for a screen
// reader; this also starts the accessibility bus.
bool enableAccessibility() {
  QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                            QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
  const QDBusReply<void> set = properties.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"),
                                               QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true)));
  if (!set.isValid()) {
    std::fprintf(stderr, "ui_responsiveness: cannot switch accessibility on: %s\n", qPrintable(set.error().message()));
    return false;
  }
  const QDBusReply<QDBusVariant> enabled =
      properties.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
  return enabled.isValid() && enabled.value().variant().toBool();
}

struct Studio {
  QString label, program, sceneGraph;
  std::vector<Walk> walks;
};

TEST_F(UiResponsiveness, StartOpenAProjectCloseItAndQuit) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("UI_BENCH_INNER")) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (!xvfb.isEmpty() && !dbus.isEmpty()) {
      ::setenv("UI_BENCH_INNER", "1", 1);
      // The inner run makes a test folder of its own.
      QDir(testRoot()).removeRecursively();
      ::unsetenv("XDG_RUNTIME_DIR");
      const QByteArray self = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
      ::execl(xvfb.toLocal8Bit().constData(), "xvfb-run", "-a", "-s", "-screen 0 1440x900x24",
              dbus.toLocal8Bit().constData(), "--", self.constData(), static_cast<char *>(nullptr));
    }
    GTEST_SKIP() << "needs a display, or xvfb-run and dbus-run-session";
  }
  ASSERT_TRUE(pages.isListening());
  const QString bin = writeTools();
  ASSERT_FALSE(HasFailure());
  GroupProcess listener;
  if (accessibility) {
    ASSERT_TRUE(enableAccessibility());
    listener.setProcessChannelMode(QProcess::MergedChannels);
    listener.setStandardOutputFile(file("listener.out"));
    listener.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(A11Y_LISTENER), file("listener.ready"), file("listener.counts")});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(file("listener.ready")) || listener.state() == QProcess::NotRunning; },
                          30s) &&
                QFile::exists(file("listener.ready")))
        << "the accessibility client did not start: " << readFile(file("listener.out")).toStdString();
  }
  const int runs = qMax(1, qEnvironmentVariableIntValue("UI_BENCH_RUNS") ?: 3);

  const std::chrono::seconds bound(qEnvironmentVariableIntValue("UI_BENCH_BOUND") ?: 300);
  std::vector<Studio> studios;
  if (qEnvironmentVariableIsSet("UI_BENCH_BEFORE"))
    studios.push_back({QStringLiteral("before"), qEnvironmentVariable("UI_BENCH_BEFORE"), {}, {}});
  studios.push_back({QStringLiteral("after"), qEnvironmentVariable("UI_BENCH_STUDIO", QStringLiteral(STUDIO_PROGRAM)), {}, {}});
  std::vector<Walk> bare;
  for (int run = 0; run < runs; ++run) {
    for (Studio &studio : studios) {
      const QProcessEnvironment env = environment(bin, run, "studio", studio.label);
      const Walk s = walkOnce(studio.program, env, bound);
      ASSERT_FALSE(s.empty()) << "the walk of " << studio.program.toStdString() << " did not finish";
      studio.walks.push_back(s);
      if (studio.sceneGraph.isEmpty())
        studio.sceneGraph = sceneGraph(env.value("HOME") + "/out.log");
    }
    const Walk b = walkOnce(HELLO_PROGRAM, environment(bin, run, "bare", "bare"), 60s);
    ASSERT_FALSE(b.empty()) << "the bare window did not finish";
    bare.push_back(b);
  }

  auto column = [](const std::vector<Walk> &walks, const QString &phase, double Phase::*field, bool share) {
    std::vector<double> values;
    for (const Walk &w : walks) {
      const auto it = w.find(phase);
      if (it != w.end())
        values.push_back(share ? it->second.busy / qMax(1.0, it->second.wall) : it->second.*field);
    }
    return median(values);
  };
  // Gaps over 100 ms after the first frame, in the median run.
  auto overAfterFirstFrame = [](const std::vector<Walk> &walks) {
    std::vector<double> counts;
    for (const Walk &w : walks) {
      int over = 0;
      for (const auto &[name, phase] : w)
        if (name != QLatin1String("start-up") && name != QLatin1String("starting notice"))
          over += phase.over100;
      counts.push_back(over);
    }
    return median(counts);
  };
  QString heard = QStringLiteral("off");
  if (accessibility) {
    listener.terminate();
    waitUntil([&] { return listener.state() == QProcess::NotRunning; }, 10s);
    QStringList kinds;
    for (const QByteArray &line : readFile(file("listener.counts")).split('\n'))
      if (!line.isEmpty())
        kinds << QString::fromUtf8(line).replace(QLatin1Char('\t'), QLatin1Char(' '));
    heard = QStringLiteral("on, a client listening; the events it received in all walks:") +
            (kinds.isEmpty() ? QStringLiteral(" none") : QStringLiteral("\n    ") + kinds.join(QStringLiteral("\n    ")));
  }
  const double bareGap = column(bare, "shown", &Phase::longest, false);
  const double bareBusy = column(bare, "shown", &Phase::busy, true);
  std::printf("ui_responsiveness (%d runs, medians, %d cores; the bare window: longest gap %.0f ms, busy %.1f %%)\n",
              runs, QThread::idealThreadCount(), bareGap, 100 * bareBusy);
  std::printf("  accessibility: %s\n", qPrintable(heard));
  for (const Studio &studio : studios)
    std::printf("  %s: %s\n    scene graph: %s\n", qPrintable(studio.label), qPrintable(studio.program),
                qPrintable(studio.sceneGraph));
  std::printf("  %-18s", "phase");
  for (const Studio &studio : studios)
    std::printf(" %8s %-6s %12s %8s", "wall", qPrintable(studio.label), "longest gap", "busy");
  std::printf("   goal\n");
  for (const char *name : {"start-up", "start page", "about, start page", "new project", "project opens",
                           "preview loads", "starting notice", "live", "about, live", "closing", "start page again"}) {
    const QLatin1String phase(name);
    const bool dialog = phase.startsWith(QLatin1String("about")) || phase == QLatin1String("starting notice");
    const bool loading = phase == QLatin1String("preview loads");
    std::printf("  %-18s", name);
    for (const Studio &studio : studios)
      std::printf(" %8.1f s %-4s %9.0f ms %6.1f %%", column(studio.walks, name, &Phase::wall, false) / 1000, "",
                  column(studio.walks, name, &Phase::longest, false),
                  100 * column(studio.walks, name, &Phase::busy, true));
    // Judged on the studio under test, the last walked. Its one gap the
    // engine's start may take is judged in the row below.
    const std::vector<Walk> &judged = studios.back().walks;
    const double gap = column(judged, name, &Phase::longest, false);
    const bool engineStart = gap <= kEngineStartGoalMs && overAfterFirstFrame(judged) <= 1;
    if (phase == QLatin1String("start-up"))
      std::printf("   (before the first frame)\n");
    else if (dialog)
      std::printf("   gap <= %.0f ms %s\n", kDialogGapGoalMs, goalWord(gap <= kDialogGapGoalMs));
    else if (loading)
      std::printf("   gap <= %.0f ms, busy <= %.0f %% %s\n", kGapGoalMs, 100 * kLoadingBusyGoal,
                  goalWord((gap <= kGapGoalMs || engineStart) &&
                           column(judged, name, &Phase::busy, true) <= kLoadingBusyGoal));
    else
      std::printf("   gap <= %.0f ms %s\n", kGapGoalMs, goalWord(gap <= kGapGoalMs || engineStart));
  }
  std::printf("  %-18s", "gaps over 100 ms");
  for (const Studio &studio : studios)
    std::printf(" %8s %-4s %9.0f    %8s", "", "", overAfterFirstFrame(studio.walks), "");
  // The longest gap after the first frame, in the median run.
  std::vector<double> longest;
  for (const Walk &w : studios.back().walks) {
    double most = 0;
    for (const auto &[name, phase] : w)
      if (name != QLatin1String("start-up") && name != QLatin1String("starting notice"))
        most = std::max(most, phase.longest);
    longest.push_back(most);
  }
  const double longestAfterFirstFrame = median(longest);
  std::printf("   after the first frame: at most 1 (the engine's start, <= %.0f ms) %s\n", kEngineStartGoalMs,
              goalWord(overAfterFirstFrame(studios.back().walks) <= 1 && longestAfterFirstFrame <= kEngineStartGoalMs));
}

} // namespace
} // namespace tarnwick::test
