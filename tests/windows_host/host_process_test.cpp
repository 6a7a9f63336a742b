// The host program as a process beside the test application.
#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/process_report.h"
#include "tests/support/test_support.h"
#include "tests/support/virtual_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using tarnwick::test::processReport;
using tarnwick::test::testRoot;
using tarnwick::test::VirtualDisplay;
using tarnwick::test::waitUntil;

namespace {

// Folder of the studio under test. The program is taken from here as "/tarnwick" and its
// application library as "/data/app.so"; the failed-start cases copy both into a folder of their
// own.
const QString kStudio = QStringLiteral(TEST_STUDIO_DIR);

// One started host; its output (both streams) collected as it comes.
class Host {
public:
  // The environment comes in by value, so the rule added here reaches this one start and nothing
  // else. A caller that sets QT_LOGGING_RULES itself keeps its own rules, which the Release start
  // test depends on.
  explicit Host(QStringList arguments = {}, QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
                QString program = kStudio + QStringLiteral("/tarnwick")) {
    // The host's information lines, off in a Release start, tell where the
    // start has got to.
    if (!env.contains(QStringLiteral("QT_LOGGING_RULES")))
      env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarnwick.*=true"));
    // Environment and channel mode take effect at start(), so both are set before it. With the
    // channels merged, a test can search one text whatever stream a line was written to.
    _process.setProcessEnvironment(env);
    _process.setProcessChannelMode(QProcess::MergedChannels);
    // Output grows while this process handles events or waits on the QProcess, so a test that
    // reads output() sees what had come in by its last wait.
    QObject::connect(&_process, &QProcess::readyRead, &_process, [this] { _output += _process.readAll(); });
    _process.start(program, arguments);
  }
  // Ends the host while both members are still alive. _output is declared after _process and so is
  // destroyed first; the reading lambda, which can still run during the wait, must not find it
  // gone. The wait also means that a host started next does not meet this one still running.
  ~Host() {
    if (_process.state() != QProcess::NotRunning) {
      _process.kill();
      _process.waitForFinished();
    }
  }
  // Searches everything collected since the start, so a line printed before the call counts, and
  // so does one that arrived split over two reads. It looks at the output alone: a host that ended
  // without the text still uses up the 20 s.
  bool saw(const QByteArray &text) {
    return waitUntil([&] { return _output.contains(text); }, std::chrono::seconds(20));
  }
  // Whether it ended within its bound; if not, what it and its children are doing.
  testing::AssertionResult finished() {
    // Waits through waitUntil rather than in waitForFinished, so output goes on being collected
    // meanwhile and is complete enough to be searched afterwards.
    if (waitUntil([&] { return _process.state() == QProcess::NotRunning; }, std::chrono::seconds(20)))
      return testing::AssertionSuccess();
    // The process still runs here, so its id is valid for the report. The text travels in the
    // AssertionResult and is printed by the ASSERT_TRUE that called this.
    return testing::AssertionFailure() << "still running after 20 s; its output:\n"
                                       << _output.constData() << "\n"
                                       << qPrintable(processReport(_process.processId()));
  }
  // A host ended by a signal gives -1, a value no normal exit can have here, as those lie between
  // 0 and 255. A killed host is thus never taken for one that exited with 0 or 1.
  int exitCode() const { return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1; }
  // Call it only while the host runs. QProcess gives 0 as the id of an ended process, and kill()
  // with 0 signals the caller's own process group, this test among them.
  void signal(int number) { ::kill(static_cast<pid_t>(_process.processId()), number); }
  qint64 pid() const { return _process.processId(); }
  const QByteArray &output() const { return _output; }

private:
  QProcess _process;
  QByteArray _output;
};

// Starts from the whole inherited environment, so the host keeps PATH, the display and the rest. A
// name given here replaces an inherited value.
QProcessEnvironment scripted(std::initializer_list<std::pair<QString, QString>> values) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto &[name, value] : values)
    env.insert(name, value);
  return env;
}

TEST(HostProcessTest, ASecondStartHandsOverItsArgumentsAndEnds) {
  // The first host has to be drawing before the second starts; otherwise either could become the
  // running one, as in TwoAtOnceGiveOne.
  Host first({QStringLiteral("--one")});
  ASSERT_TRUE(first.saw("First frame drawn.")) << first.output().constData();
  ASSERT_TRUE(first.saw("test_app: arguments [\"--one\"]"));
  // The path has letters outside ASCII, so the hand-over is also checked for keeping the encoding.
  Host second({QStringLiteral("open"), QStringLiteral("/tmp/ünï")});
  ASSERT_TRUE(second.finished());
  EXPECT_EQ(second.exitCode(), 0);
  // The application prints its lines with this prefix. None in the second host's output means that
  // its start ended before the application's code had reported anything.
  EXPECT_FALSE(second.output().contains("test_app:")) << second.output().constData();
  // The second may end before the first has printed what it received, hence saw() and not a look
  // at output().
  EXPECT_TRUE(first.saw("Another start with arguments: QList(open, /tmp/ünï)")) << first.output().constData();
}

TEST(HostProcessTest, AfterTheFirstIsKilledTheNextIsFirst) {
  {
    Host killed;
    ASSERT_TRUE(killed.saw("First frame drawn."));
    // SIGKILL cannot be caught, so the host has no chance to tidy up. Whatever it leaves behind
    // must not make the next start believe that a first one is running.
    killed.signal(SIGKILL);
    // Without this wait the next host could start while the killed one still exists, and the test
    // would be about two hosts at once.
    ASSERT_TRUE(killed.finished());
  }
  Host next;
  EXPECT_TRUE(next.saw("First frame drawn.")) << next.output().constData();
}

TEST(HostProcessTest, TwoAtOnceGiveOne) {
  Host a({QStringLiteral("a")});
  Host b({QStringLiteral("b")});
  // Which of the two wins is left open. The test waits for a first frame from either and then
  // names them by the result.
  ASSERT_TRUE(waitUntil([&] { return a.output().contains("First frame drawn.") || b.output().contains("First frame drawn."); }));
  Host &running = a.output().contains("First frame drawn.") ? a : b;
  Host &other = &running == &a ? b : a;
  // The loser must end by itself with 0, like any later start, and must not have drawn a frame
  // first.
  ASSERT_TRUE(other.finished()) << other.output().constData();
  EXPECT_EQ(other.exitCode(), 0);
  EXPECT_FALSE(other.output().contains("First frame drawn."));
  // The arguments are left out of the text, since they are "a" or "b" depending on which host
  // lost.
  EXPECT_TRUE(running.saw("Another start with arguments:"));
}

TEST(HostProcessTest, ArgumentsThatAreNotUtf8ArriveEmpty) {
  // A shell passes the raw byte, which QProcess cannot.
  Host host({QStringLiteral("-c"), QStringLiteral("exec \"$0\" ok \"$(printf '\\377')\" last"),
             kStudio + QStringLiteral("/tarnwick")},
            QProcessEnvironment::systemEnvironment(), QStringLiteral("/bin/sh"));
  // The shell takes the program's path as $0, and exec replaces the shell, so process id and
  // output are the host's own. printf '\377' gives the byte 0xFF, which occurs in no UTF-8 text.
  // That argument becomes an empty string and keeps its place: "last" is still the third.
  EXPECT_TRUE(host.saw("test_app: arguments [\"ok\",\"\",\"last\"]")) << host.output().constData();
}

// The application's calls reach the host's channel ends.
TEST(HostProcessTest, TheHostAnswersTheApplicationsCalls) {
  // `send` names a channel and a method with a space between; the test application gets it through
  // TEST_APP_SEND, makes the call and prints the reply. The last two cases tell a method that
  // answers from one the channel does not know.
  struct Case {
    QString send;
    QByteArray reply;
  } cases[] = {
      {QStringLiteral("dev.brevix.tarnwick/updates getState"), "This build has no update feed."},
      {QStringLiteral("dev.brevix.tarnwick/notifications show"), "reply error bad_arguments Expected a map."},
      {QStringLiteral("dev.brevix.tarnwick/window exitCompact"), "reply success"},
      {QStringLiteral("dev.brevix.tarnwick/lifecycle other"), "reply notImplemented"},
  };
  for (const Case &c : cases) {
    // Each case has a host of its own, which ends with the loop's round. If it lived on, the next
    // start would hand over its arguments to it and end without making its call.
    Host host({}, scripted({{QStringLiteral("TEST_APP_SEND"), c.send}}));
    EXPECT_TRUE(host.saw("test_app: reply")) << host.output().constData();
    EXPECT_TRUE(host.output().contains(c.reply)) << host.output().constData();
  }
}

TEST(HostProcessTest, FailedStartsExitWithOneAndSayWhy) {
  // The program looks for its library beside itself, so every case gets a folder with a copy of
  // the program and, where the case has one, a library.
  const QString folder = testRoot() + QStringLiteral("/broken");
  struct Case {
    QString library; // copied to data/app.so; empty: none there
    QByteArray start;
    QByteArray line;
  } cases[] = {
      {QString(), "ok", "data/app.so: no such library"},
      {QStringLiteral(TEST_BROKEN_DIR "/test_app_no_entry.so"), "ok", "no entry point (tarnwick_app_main)"},
      {QStringLiteral(TEST_BROKEN_DIR "/test_app_old_engine.so"), "ok", "built for engine version 0"},
      {kStudio + QStringLiteral("/data/app.so"), "fail", "the entry point answered 3"},
      {kStudio + QStringLiteral("/data/app.so"), "noroot", "the application set no root widget"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line.constData());
    // QFile::copy does not overwrite, so files left by the case before would make the copies fail.
    // The first case also needs a folder that has no app.so at all.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/data"));
    ASSERT_TRUE(QFile::copy(kStudio + QStringLiteral("/tarnwick"), folder + QStringLiteral("/tarnwick")));
    if (!c.library.isEmpty()) {
      ASSERT_TRUE(QFile::copy(c.library, folder + QStringLiteral("/data/app.so")));
    }
    // TEST_APP_START tells the real test library how to answer: "fail" makes the entry point
    // return 3, "noroot" makes it succeed without a root widget. The cases with "ok" fail on the
    // library itself.
    Host host({}, scripted({{QStringLiteral("TEST_APP_START"), QString::fromUtf8(c.start)}}),
              folder + QStringLiteral("/tarnwick"));
    ASSERT_TRUE(host.finished());
    EXPECT_EQ(host.exitCode(), 1) << c.line.constData();
    // The message names the copied folder, which shows that the host looked beside its own program
    // and not in the build. The path is compared in the file system's encoding, as the output is
    // raw bytes.
    EXPECT_TRUE(host.output().contains("tarnwick: cannot start the application " + QFile::encodeName(folder)))
        << host.output().constData();
    EXPECT_TRUE(host.output().contains(c.line)) << host.output().constData();
  }
}

// The kernel lists each file mapped into the process by path, and Mesa's drivers carry this
// ending. An ended process also gives false, since its maps cannot be read, so ask while the host
// is known to run.
bool mapsDriDriver(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("_dri.so");
}

// Whether one of the processes `pid` started is the browser engine's zygote.
bool startedAZygote(qint64 pid) {
  // The kernel lists children under the thread that started them, so looking at the main thread
  // alone could miss a process started from another one.
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
    // A thread may end between the listing and this read; it is passed over.
    if (!children.open(QIODevice::ReadOnly))
      continue;
    for (const QByteArray &child : children.readAll().simplified().split(' ')) {
      QFile command(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(child)));
      // cmdline holds the arguments with zero bytes between them. QByteArray searches by length
      // and does not stop at the first zero, so an option after the program's name is found.
      if (command.open(QIODevice::ReadOnly) && command.readAll().contains("--type=zygote"))
        return true;
    }
  }
  return false;
}

// From the start to the browser engine's start: only the host's own lines,
// and Qt's information, never a warning. The software path never loads a GL
// driver; the OpenGL one makes the share context before the engine starts.
// Without the sandbox the software path starts no zygote.
TEST(HostProcessTest, AStartSaysNoQtWarningInEitherRendering) {
  // An X server of the test's own, so the result does not depend on the desktop the tests run on.
  VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << display.failure().toStdString();
  // `chosen` is the reason the host must print for its rendering; `driver` and `zygote` are what
  // the process itself must show, so the printed line is checked against what really happened.
  struct Case {
    QString rendering;
    QByteArray chosen;
    bool driver;
    bool zygote;
  } cases[] = {{QString(), "software scene graph: the X display offers no direct rendering", false, false},
               {QStringLiteral("opengl"), "renders with OpenGL: TARNWICK_PREVIEW_RENDERING asks for it", true, true},
               {QStringLiteral("software"), "software scene graph: TARNWICK_PREVIEW_RENDERING asks for it", false,
                false}};
  for (const Case &c : cases) {
    // The pattern puts the message type first on each line. The search for lines that begin with
    // "warning " or "critical " at the end of the loop rests on that.
    QProcessEnvironment env = scripted({{QStringLiteral("DISPLAY"), display.name()},
                                        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                        {QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1")},
                                        {QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type} %{category}: %{message}")}});
    // An inherited value would decide the rendering, and the first case needs the variable to be
    // absent.
    env.remove(QStringLiteral("TARNWICK_PREVIEW_RENDERING"));
    if (!c.rendering.isEmpty())
      env.insert(QStringLiteral("TARNWICK_PREVIEW_RENDERING"), c.rendering);
    Host host({}, env);
    // Both looks into /proc come after this line and before the signal: earlier the driver might
    // not be loaded yet, and later the process is gone.
    ASSERT_TRUE(host.saw("The browser engine has started.")) << host.output().constData();
    EXPECT_EQ(mapsDriDriver(host.pid()), c.driver) << c.chosen.constData();
    EXPECT_EQ(startedAZygote(host.pid()), c.zygote) << c.chosen.constData();
    host.signal(SIGTERM);
    ASSERT_TRUE(host.finished());
    // Exactly one line: the choice is made once for a start and said once.
    EXPECT_EQ(host.output().count("tarnwick.webview_cef: The preview renders"), 1) << host.output().constData();
    EXPECT_TRUE(host.output().contains(c.chosen)) << host.output().constData();
    // Read after the host has ended, so warnings during the shutdown count as well.
    for (const QByteArray &line : host.output().split('\n'))
      EXPECT_FALSE(line.startsWith("warning ") || line.startsWith("critical ")) << line.constData();
  }
}

// A Release start of the real studio, as a user's desktop starts it (its
// tools on PATH, a home of its own), prints how the preview renders and
// nothing else: no trace of the studio's own, none of the browser engine's
// start-up report. Only the lines that say how far the start has got are
// turned on here, by name.
TEST(HostProcessTest, AReleaseStartPrintsOnlyItsRenderingChoice) {
#ifndef NDEBUG
  // Skipping returns from the test here, so in a build with assertions none of the steps below
  // run.
  GTEST_SKIP() << "a Release build's start";
#endif
  VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << display.failure().toStdString();
  const QString root = testRoot() + QStringLiteral("/release-start");
  const QString home = root + QStringLiteral("/home");
  const QString bin = root + QStringLiteral("/bin");
  ASSERT_TRUE(QDir().mkpath(bin));
  const auto sdk = tarnwick::test::FakeFlutterSdk::create(home + QStringLiteral("/sdk/flutter"));
  ASSERT_TRUE(sdk && sdk->linkInto(bin));
  using tarnwick::test::FakeAnswer;
  ASSERT_TRUE(tarnwick::test::writeBrevix(bin + "/brevix", FakeAnswer::printing("Brevix version: 2.1.0\n")));
  ASSERT_TRUE(tarnwick::test::writeVersionTool(bin + "/git", FakeAnswer::printing("git version 2.43.0\n")));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/run")));
  // Qt warns about a runtime folder that others may enter, and such a line would count as
  // unexpected output below.
  QFile::setPermissions(root + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner);
  // Begins empty and not from the system's environment: a Qt or logging variable set on the test
  // machine could add lines or hide them.
  QProcessEnvironment env;
  env.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
  env.insert(QStringLiteral("TMPDIR"), root);
  env.insert(QStringLiteral("DISPLAY"), display.name());
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
  // Setting the rules here also keeps Host from adding "tarnwick.*=true", which would turn on the
  // very traces that must stay silent.
  env.insert(QStringLiteral("QT_LOGGING_RULES"),
             QStringLiteral("tarnwick.windows_host.info=true;tarnwick.webview_cef.debug=true"));
  Host host({}, env, QStringLiteral(STUDIO_PROGRAM));
  ASSERT_TRUE(host.saw("The browser engine has started.")) << host.output().constData();
  host.signal(SIGTERM);
  ASSERT_TRUE(host.finished()) << host.output().constData();
  int choices = 0;
  for (const QByteArray &line : host.output().split('\n')) {
    // Lines let through: the empty piece after the last line break, the host's own category, and
    // the one exact line that saw() waited for. Any other line of the browser category fails
    // unless it is the rendering choice.
    if (line.isEmpty() || line.startsWith("tarnwick.windows_host: ") ||
        line == "tarnwick.webview_cef: The browser engine has started.")
      continue;
    if (line.startsWith("tarnwick.webview_cef: The preview renders with ")) {
      ++choices;
      continue;
    }
    // Adds a failure without leaving the loop, so one run reports every stray line.
    ADD_FAILURE() << "a Release start printed: " << line.constData() << "\n" << host.output().constData();
  }
  EXPECT_EQ(choices, 1) << host.output().constData();
}

// The studio's own look at the display (whether it renders directly) stays
// connected until the application has its connection: an X server that
// resets when its last client leaves refuses the connections that come
// while it resets, and the application's would be one of them.
TEST(HostProcessTest, TheDisplayKeepsAClientOfTheStudioFromItsFirstConnection) {
  // The audit option makes the X server log clients as they come and go; the rest of the test
  // reads that log.
  VirtualDisplay display(QSize(1280, 800), {QStringLiteral("-audit"), QStringLiteral("4")});
  ASSERT_FALSE(display.name().isEmpty()) << display.failure().toStdString();
  QProcessEnvironment env = scripted({{QStringLiteral("DISPLAY"), display.name()},
                                      {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                      {QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1")}});
  // The look is taken only when nothing else decides the rendering.
  for (const char *decides : {"TARNWICK_PREVIEW_RENDERING", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"})
    env.remove(QString::fromLatin1(decides));
  Host host({}, env);
  ASSERT_TRUE(host.saw("First frame drawn.")) << host.output().constData();
  // The server's log: "client N connected from local host ( ... pid=P )"
  // and "client N disconnected".
  const QByteArray log = display.serverOutput();
  // The space at the end keeps pid=12 from matching a line with pid=123.
  const QByteArray ours = "pid=" + QByteArray::number(host.pid()) + " ";
  QSet<QByteArray> open;
  int connections = 0;
  // Set once the last of the host's connections has closed. With "3 in, 4 in, 3 out" client 4 is
  // still open and it stays false; with "3 in, 3 out, 4 in" the set is empty after the second line
  // and it becomes true.
  bool leftWithout = false;
  for (const QByteArray &line : log.split('\n')) {
    const qsizetype at = line.indexOf("client ");
    if (at < 0)
      continue;
    // Seven characters for "client ", then up to the next space: "client 3 connected from" gives
    // "3". Lines about disconnecting carry no process id, so this number is what ties them to a
    // connection.
    const QByteArray client = line.mid(at + 7).split(' ').value(0);
    if (line.contains(" connected from ") && line.contains(ours)) {
      open.insert(client);
      ++connections;
    } else if (line.endsWith(" disconnected") && open.remove(client) && open.isEmpty()) {
      leftWithout = true;
    }
  }
  // With a single connection there would be no gap to look for, and the check below would prove
  // nothing.
  EXPECT_GE(connections, 2) << "the look and the application's own:\n" << log.constData();
  EXPECT_FALSE(leftWithout) << log.constData();
  host.signal(SIGTERM);
  EXPECT_TRUE(host.finished());
}

TEST(HostProcessTest, SignalsEndTheSessionThroughTheApplication) {
  // TEST_APP_END_SESSION is the delay in milliseconds before the application answers, or "silent"
  // for no answer. In the second case the host's own limit ends the wait.
  struct Case {
    QString endSession;
    qint64 atLeastMs;
    QByteArray line;
  } cases[] = {{QStringLiteral("2000"), 2000, "the application has answered"},
               {QStringLiteral("silent"), 5000, "no answer in time"}};
  for (const Case &c : cases) {
    Host host({}, scripted({{QStringLiteral("TEST_APP_END_SESSION"), c.endSession}}));
    ASSERT_TRUE(host.saw("First frame drawn."));
    QElapsedTimer elapsed;
    // Started before the signal, so the time covers the whole teardown. Only a lower bound is
    // checked: leaving early would mean that the host did not wait for the application.
    elapsed.start();
    host.signal(SIGTERM);
    ASSERT_TRUE(host.saw("test_app: endSession"));
    ASSERT_TRUE(host.finished());
    EXPECT_GE(elapsed.elapsed(), c.atLeastMs);
    EXPECT_TRUE(host.output().contains(c.line)) << host.output().constData();
    // Running out of time is still an orderly end, with the same exit code as an answer.
    EXPECT_EQ(host.exitCode(), 0);
  }
}

// A session save leaves the studio running; the end of the session that
// follows still runs the teardown.
TEST(HostProcessTest, ASaveRequestEndsNothing) {
  Host host({}, scripted({{QStringLiteral("TEST_APP_COMMIT_DATA"), QStringLiteral("1")},
                          {QStringLiteral("TEST_APP_END_SESSION"), QStringLiteral("0")}}));
  ASSERT_TRUE(host.saw("test_app: commitDataRequest answered")) << host.output().constData();
  // Looks at the output up to the answered save; the teardown must not have begun by then.
  EXPECT_FALSE(host.output().contains("endSession")) << host.output().constData();
  // The same host now gets the real end, which shows that the save has not used up or blocked the
  // teardown.
  host.signal(SIGTERM);
  ASSERT_TRUE(host.saw("test_app: endSession"));
  ASSERT_TRUE(host.finished());
  EXPECT_EQ(host.exitCode(), 0);
}

} // namespace
