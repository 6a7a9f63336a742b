/*
 * Starts, reuses, replaces and stops the agent server through OpenCodeServe, with the fake program
 * in the place of the real one. The fake's report gives the pid and arguments of what was started,
 * and running() then tells whether that process has really ended, apart from the state that
 * OpenCodeServe claims. Script, report and pid file are shared by the whole process, so a test
 * sets the script before a start and reads the report before another start overwrites it. The last
 * two tests belong together: one runs the other in a child process and kills it.
 */
#include "app/agent/opencode_serve.h"

#include "app/platform/http_client.h"
#include "app/process/dev_process_pid.h"
#include "app/dev_server/dev_session_cleanup.h"
#include "tests/app/agent/fake_opencode.h"
#include "tests/fakes/fake_process/stand_in.h"
#include "tests/support/await_task.h"
#include "tests/support/group_process.h"

#include "core/async/async.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::FakeOpenCode;

// A process that exists and is no zombie.
bool running(qint64 pid) {
  // Signal 0 sends nothing and only asks whether the process can be signalled. Zero and negative
  // numbers must be sorted out first, since kill() takes them as process groups.
  if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
    return false;
  const QByteArray stat = test::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
  // The program name stands in parentheses and may hold spaces and parentheses itself, so the last
  // one counts. In "12 (a) b) Z 1" it is at index 8, and the state letter is two further on, at
  // 10. Text without a parenthesis counts as running, so a wait for the end does not pass too
  // early.
  const qsizetype close = stat.lastIndexOf(')');
  return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// Catches only the exception that start() is meant to throw; another type gets through and fails
// the test.
QString startError(OpenCodeServe &serve, const QString &dir) {
  try {
    test::awaitTask(serve.start(dir));
  } catch (const OpenCodeServeException &error) {
    return error.message();
  }
  return QStringLiteral("(started)");
}

class OpenCodeServeTest : public ::testing::Test {
protected:
  // Short stops. The health deadline stays long: on a loaded machine the fake
  // (a launcher and its server child are two programs) may take seconds to
  // listen, and a start that succeeds ends as soon as health answers. Only a
  // start that must run out of time gets a short one.
  OpenCodeServeTimings quick(std::chrono::milliseconds healthDeadline = 20s) {
    OpenCodeServeTimings t;
    t.healthDeadline = healthDeadline;
    t.termWait = 500ms;
    t.killWait = 1000ms;
    return t;
  }
  // Must stay below the 5000 ms delay of the "listens late" case, which would otherwise start in
  // time.
  static constexpr std::chrono::milliseconds kRunsOut = 1500ms;
  QString project(const QString &name = QStringLiteral("project")) {
    const QString dir = test::testRoot() + u'/' + name;
    QDir().mkpath(dir);
    // Comes after mkpath, because canonicalPath() is empty for a missing folder. Links are
    // resolved, so the result can equal the working directory a process reports.
    return QDir(dir).canonicalPath();
  }

  FakeOpenCode fake;
  FixedToolchainSource toolchain{Toolchain(ToolchainInventory{})};
};

TEST_F(OpenCodeServeTest, StartsAHealthyServerReusesItAndStopsIt) {
  // Stands for the studio's own password, which the server must refuse below.
  test::EnvGuard password("OPENCODE_SERVER_PASSWORD", "pw-marker-1234");
  OpenCodeServe serve(toolchain, quick());
  const QString dir = project();
  const QUrl url = test::awaitTask(serve.start(dir));
  EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(serve.state(), OpenCodeServeState::running);
  const QJsonObject report = FakeOpenCode::report();
  const QStringList arguments = report.value("arguments").toVariant().toStringList();
  // The port is not known beforehand, so the argument is checked against the one in the returned
  // URL.
  EXPECT_EQ(arguments, (QStringList{"serve", "--hostname", "127.0.0.1", "--port", QString::number(url.port())}));
  EXPECT_EQ(report.value("cwd").toString(), dir);
  // The server asks every request for a password of this start, never the
  // studio's own; the health check gave it.
  EXPECT_TRUE(report.value("environment").toVariant().toStringList().contains("OPENCODE_SERVER_PASSWORD"));
  const auto healthStatus = [&](const QByteArray &authorization) {
    QUrl health = url;
    health.setPath("/global/health");
    HttpRequest request("GET", health);
    if (!authorization.isEmpty())
      request.setHeader("Authorization", authorization);
    return test::awaitTask(makeHttpClient()->send(std::move(request)))->statusCode();
  };
  EXPECT_EQ(healthStatus({}), 401);
  EXPECT_EQ(healthStatus("Basic " + QByteArray("opencode:pw-marker-1234").toBase64()), 401);
  EXPECT_EQ(healthStatus(serve.authorization()), 200);
  const qint64 pid = report.value("pid").toInteger();
  EXPECT_EQ(test::readFile(*pidFile(DevProcessKind::agent)), QByteArray::number(pid));

  EXPECT_EQ(test::awaitTask(serve.start(dir)), url);
  // The URL alone could match by chance if a new server got the same port; a new process would
  // have reported another pid.
  EXPECT_EQ(FakeOpenCode::report().value("pid").toInteger(), pid) << "the running server is reused";

  test::awaitTask(serve.stop());
  EXPECT_EQ(serve.state(), OpenCodeServeState::stopped);
  EXPECT_FALSE(serve.baseUrl());
  EXPECT_FALSE(QFile::exists(*pidFile(DevProcessKind::agent)));
  EXPECT_TRUE(test::waitUntil([&] { return !running(pid); }, 5s));
}

TEST_F(OpenCodeServeTest, FailsWithTheReason) {
  struct Case {
    const char *name;
    QJsonObject script;
    QString message;
    std::chrono::milliseconds deadline = kRunsOut;
  };
  const std::vector<Case> cases = {
      {"503", {{"health", "503"}}, "Timed out waiting for opencode serve"},
      {"200 without the word", {{"health", "plain"}}, "Timed out waiting for opencode serve"},
      {"never answers", {{"health", "never"}}, "Timed out waiting for opencode serve"},
      {"closes", {{"health", "close"}}, "Timed out waiting for opencode serve"},
      {"listens late", {{"startDelayMs", 5000}}, "Timed out waiting for opencode serve"},
      // The exit must come before the deadline, however slowly the fake starts.
      {"exits while waiting", {{"health", "never"}, {"exitAfterMs", 200}, {"exitCode", 3}},
       "opencode exited with code 3", 20s},
  };
  for (const auto &c : cases) {
    // The script must be in place before the start. Setting it also removes the last case's
    // report, so the pid read below belongs to this case.
    fake.setScript(c.script);
    OpenCodeServe serve(toolchain, quick(c.deadline));
    EXPECT_EQ(startError(serve, project()), c.message) << c.name;
    EXPECT_EQ(serve.state(), OpenCodeServeState::stopped) << c.name;
    EXPECT_EQ(serve.lastError().value_or(QString()), c.message) << c.name;
    const qint64 pid = FakeOpenCode::report().value("pid").toInteger();
    EXPECT_TRUE(test::waitUntil([&] { return !running(pid); }, 5s)) << c.name;
  }
}

TEST_F(OpenCodeServeTest, NotInstalledWithoutTheProgramOnPath) {
  // Replaces the whole PATH and so hides the folder that the fixture put there. The guard ends
  // before the fixture does, so the two changes are undone in reverse order.
  test::EnvGuard path("PATH", "/nonexistent");
  OpenCodeServe serve(toolchain, quick());
  EXPECT_EQ(startError(serve, project()),
            "OpenCode is not installed. Install it and make sure `opencode` is on your PATH.");
  EXPECT_EQ(serve.state(), OpenCodeServeState::stopped);
}

TEST_F(OpenCodeServeTest, ALaterExitStopsItAndKeepsTheCode) {
  fake.setScript({{"exitCode", 5}});
  OpenCodeServe serve(toolchain, quick());
  const QUrl url = test::awaitTask(serve.start(project()));
  // Told to exit once the start has succeeded, not after a time that a slow
  // start could outlast.
  QUrl exit = url;
  exit.setPath("/__fake/exit");
  auto http = makeHttpClient();
  test::awaitTask(http->send(HttpRequest("POST", exit)));
  ASSERT_TRUE(test::waitUntil([&] { return serve.state() == OpenCodeServeState::stopped; }, 5s));
  EXPECT_FALSE(serve.baseUrl());
  EXPECT_EQ(serve.lastError().value_or(QString()), "opencode exited with code 5");
  // The file may go a little later than the state changes, so it is waited for.
  EXPECT_TRUE(test::waitUntil([] { return !QFile::exists(*pidFile(DevProcessKind::agent)); }, 5s));
}

TEST_F(OpenCodeServeTest, ANewerStartSupersedesTheFirst) {
  // The delay keeps the first start waiting while the second one comes in.
  fake.setScript({{"startDelayMs", 300}});
  OpenCodeServe serve(toolchain, quick());
  std::optional<QString> firstError;
  bool firstDone = false;
  // The closure stays in a local variable because the coroutine goes on using its captures after
  // it suspends; a temporary would be gone by then.
  auto first = [&]() -> QCoro::Task<void> {
    try {
      co_await serve.start(project("a"));
    } catch (const OpenCodeServeException &error) {
      firstError = error.message();
    }
    firstDone = true;
  };
  detach(first(), "first start");
  // A report shows that the first process exists. Its pid has to be read now, as the second server
  // writes to the same file.
  ASSERT_TRUE(test::waitUntil([] { return !FakeOpenCode::report().isEmpty(); }, 5s));
  const qint64 firstPid = FakeOpenCode::report().value("pid").toInteger();
  test::awaitTask(serve.start(project("b")));
  ASSERT_TRUE(test::waitUntil([&] { return firstDone; }, 5s));
  EXPECT_TRUE(firstError.has_value());
  EXPECT_EQ(serve.state(), OpenCodeServeState::running);
  EXPECT_EQ(*serve.directory(), project("b"));
  EXPECT_TRUE(test::waitUntil([&] { return !running(firstPid); }, 5s));
  EXPECT_TRUE(running(serve.pid()));
}

TEST_F(OpenCodeServeTest, StopEndsWhatIgnoresSigtermAndALaunchersChild) {
  const std::vector<QJsonObject> scripts = {{{"ignoreTerm", true}},
                                            {{"launcher", true}},
                                            {{"launcher", true}, {"ignoreTerm", true}}};
  for (const auto &script : scripts) {
    fake.setScript(script);
    OpenCodeServe serve(toolchain, quick());
    test::awaitTask(serve.start(project()));
    const qint64 pid = FakeOpenCode::report().value("pid").toInteger();
    // Without a launcher there is no child report; the pid is then 0, which running() answers with
    // false.
    const qint64 child = FakeOpenCode::report(".child").value("pid").toInteger();
    test::awaitTask(serve.stop());
    EXPECT_TRUE(test::waitUntil([&] { return !running(pid) && !running(child); }, 5s))
        << QJsonDocument(script).toJson().constData();
  }
}

TEST_F(OpenCodeServeTest, AnotherUsersListenerOnThePortFailsTheStart) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to listen as nobody";
  // Our server listens late; another user's takes its port first.
  fake.setScript({{"startDelayMs", 3000}});
  OpenCodeServe serve(toolchain, quick());
  std::optional<QString> error;
  auto starting = [&]() -> QCoro::Task<void> { error = startError(serve, project()); co_return; };
  // The build tree may be closed to nobody: it runs a copy.
  test::SharedFolder shared;
  const std::optional<QString> program = shared.copyProgram(QStringLiteral(FAKE_OPENCODE_PROGRAM), "opencode");
  ASSERT_TRUE(program);
  test::GroupProcess foreign([] {
    // The group has to change first, since the process may no longer do so once it has given up
    // root. A failure leaves by _exit, which skips the exit handlers that the forked child
    // inherited from the test.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(126);
  });
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // With our script the other server would wait the same 3 s and could not be first on the port.
  env.remove("FAKE_OPENCODE_SCRIPT");
  foreign.setProcessEnvironment(env);
  foreign.setWorkingDirectory(shared.path());
  bool launched = false;
  QObject context;
  QTimer poll;
  // The port is known only from our server's report, which appears while the start is still
  // waiting. The flag keeps later ticks from starting the program twice.
  QObject::connect(&poll, &QTimer::timeout, &context, [&] {
    const QJsonObject report = FakeOpenCode::report();
    if (launched || report.isEmpty())
      return;
    launched = true;
    foreign.start(*program, report.value("arguments").toVariant().toStringList());
  });
  // Has to run before the start: startError() returns only when the start has ended, so the timer
  // can fire only in the event loop that turns during that wait.
  poll.start(10);
  detach(starting(), "start");
  ASSERT_TRUE(test::waitUntil([&] { return error.has_value(); }, 10s));
  EXPECT_TRUE(error->startsWith("Another user's program is listening on the agent's port")) << error->toStdString();
  EXPECT_EQ(serve.state(), OpenCodeServeState::stopped);
}

TEST_F(OpenCodeServeTest, StopWithoutAProcessDeletesALeftOverPidFile) {
  ASSERT_TRUE(test::writeFile(*pidFile(DevProcessKind::agent), "12345"));
  OpenCodeServe serve(toolchain, quick());
  test::awaitTask(serve.stop());
  EXPECT_FALSE(QFile::exists(*pidFile(DevProcessKind::agent)));
}

TEST_F(OpenCodeServeTest, StartUpCleanUpStopsAFakeInThePidFileButNoOtherProgram) {
  QProcess agent;
  // Both processes run the same program, this one through the link named `opencode` and the other
  // by its own path, so the name is what tells them apart. Port 0 lets the system pick a free port
  // for each.
  agent.start(QStandardPaths::findExecutable("opencode"),
              {"serve", "--hostname", "127.0.0.1", "--port", "0"});
  ASSERT_TRUE(agent.waitForStarted());
  QProcess other;
  other.start(QStringLiteral(FAKE_OPENCODE_PROGRAM), {"serve", "--hostname", "127.0.0.1", "--port", "0"});
  ASSERT_TRUE(other.waitForStarted());
  ASSERT_TRUE(test::waitUntil([] { return !FakeOpenCode::report().isEmpty(); }, 5s));

  // The pid file holds one pid, so each process is registered and cleaned up in its own turn.
  for (QProcess *process : {&other, &agent}) {
    test::awaitTask(registerDevSessionPid(DevProcessKind::agent, process->processId()));
    test::awaitTask(cleanupOrphanedDevSession());
  }
  EXPECT_TRUE(test::waitUntil([&] { return agent.state() == QProcess::NotRunning; }, 5s));
  EXPECT_EQ(other.state(), QProcess::Running) << "a program of another name is left alone";
  other.kill();
  other.waitForFinished();
}

// Run by the next test in a child of its own, which it then kills.
TEST_F(OpenCodeServeTest, HelperStartsAServerAndWaits) {
  if (qEnvironmentVariable("TARNWICK_AGENT_HELPER") != QStringLiteral("1"))
    GTEST_SKIP() << "helper";
  OpenCodeServe serve(toolchain, quick());
  test::awaitTask(serve.start(project()));
  // Standard output to a pipe is buffered in full, so without the flush the parent would wait in
  // vain for this line.
  std::printf("ready %lld\n", static_cast<long long>(serve.pid()));
  std::fflush(stdout);
  // Keeps the event loop turning until the parent kills this process, and ends after 60 s if it
  // does not.
  test::waitUntil([] { return false; }, 60s);
}

TEST_F(OpenCodeServeTest, AKilledStudioLeavesNoServer) {
  QProcess studio;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TARNWICK_AGENT_HELPER", "1");
  studio.setProcessEnvironment(env);
  studio.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=OpenCodeServeTest.HelperStartsAServerAndWaits"});
  QByteArray output;
  // Each read empties the pipe and may bring only part of the text, so the pieces are collected.
  ASSERT_TRUE(test::waitUntil([&] { return (output += studio.readAllStandardOutput()).contains("ready "); }, 20s));
  ASSERT_TRUE(test::waitUntil([&] { return (output += studio.readAllStandardOutput()).contains('\n'); }, 5s));
  // Skips the 6 characters of "ready " and reads to the line end: "ready 4711" gives 4711.
  const qint64 pid = output.mid(output.indexOf("ready ") + 6).split('\n').value(0).toLongLong();
  // Shows that the server lives before the kill. SIGKILL lets no destructor and no stop() run in
  // the studio, so the server's end must come about without them.
  ASSERT_TRUE(running(pid));
  ::kill(pid_t(studio.processId()), SIGKILL);
  studio.waitForFinished();
  EXPECT_TRUE(test::waitUntil([&] { return !running(pid); }, 10s));
}

} // namespace
} // namespace tarnwick
