#include "app/process/dev_process_pid.h"
#include "app/process/process_identity.h"
#include "app/process/process_killer.h"

#include "tests/fakes/fake_process/stand_in.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarnwick {
namespace {

using test::awaitTask;
using namespace std::chrono_literals;

// Links the fake program under `name`. Identity checks go by that name, while runsExecutable
// resolves the link to the shared binary.
QString standInNamed(const QString &name) {
  return test::linkProgram(test::fakeProcessProgram(), test::testRoot() + "/bin", name);
}

TEST(ProcessKiller, NeverSignalsLowIdsOrTheStudioItself) {
  // For kill(), 0 means the caller's own process group, -1 every process it may signal, and -5 the
  // group 5, so none of them names a single process.
  for (qint64 pid : {qint64(0), qint64(1), qint64(-1), qint64(-5), qint64(::getpid()),
                     qint64(::getpgrp())})
    EXPECT_FALSE(ProcessKiller::maySignal(pid)) << pid;
  // Had either reached us, this program would have ended here.
  awaitTask(processKiller().requestStop(::getpid()));
  awaitTask(processKiller().stopTree(::getpid(), 0ms));
  awaitTask(processKiller().stopTree(1, 0ms));
  EXPECT_TRUE(awaitTask(processKiller().isAlive(::getpid())));
  // An id below 1 counts as not alive, although kill() with signal 0 could succeed for the group
  // it stands for.
  EXPECT_FALSE(awaitTask(processKiller().isAlive(0)));
  EXPECT_FALSE(awaitTask(processKiller().isAlive(-1)));
}

TEST(ProcessKiller, StopTreeEndsWhatIgnoresTheFirstSignalAfterTheGrace) {
  struct Case {
    QStringList arguments;
  } cases[] = {{{}}, {{"--ignore-term"}}};
  for (const Case &c : cases) {
    test::StandIn standIn;
    ASSERT_TRUE(standIn.start(standInNamed("opencode"), c.arguments));
    EXPECT_TRUE(awaitTask(processKiller().isAlive(standIn.pid())));
    awaitTask(processKiller().stopTree(standIn.pid(), 50ms));
    EXPECT_TRUE(standIn.waitGone()) << c.arguments.join(' ').toStdString();
  }
}

TEST(ProcessKiller, StopTreeReachesTheGroupOfALeader) {
  test::StandIn leader;
  ASSERT_TRUE(leader.start(standInNamed("opencode"), {"--group", "--ignore-term"}));
  // The child's pid is needed for the last check; 0 would mean there is no child to look for.
  ASSERT_GT(leader.childPid(), 0);
  awaitTask(processKiller().stopTree(leader.pid(), 50ms));
  EXPECT_TRUE(leader.waitGone());
  // The child belongs to the leader and not to this test, so its end is polled by pid.
  EXPECT_TRUE(test::waitUntil([&] { return test::processGone(leader.childPid()); }));
}

TEST(ProcessKiller, RequestStopSendsOneTermToThatProcess) {
  test::StandIn polite;
  test::StandIn stubborn;
  ASSERT_TRUE(polite.start(standInNamed("brevix")));
  ASSERT_TRUE(stubborn.start(standInNamed("brevix"), {"--ignore-term"}));
  awaitTask(processKiller().requestStop(polite.pid()));
  awaitTask(processKiller().requestStop(stubborn.pid()));
  EXPECT_TRUE(polite.waitGone());
  // Still there after the polite one has gone: requestStop doesn't follow up with a stronger
  // signal as stopTree does.
  EXPECT_FALSE(test::processGone(stubborn.pid()));
}

TEST(ProcessKiller, ReadsTasklistRows) {
  // What tasklist prints in place of rows when its filter matches nothing.
  const QByteArray none = "INFO: No tasks are running which match the specified criteria.\r\n";
  const QByteArray row = "\"brevix.exe\",\"1234\",\"Console\",\"1\",\"10,240 K\"\r\n";
  // The pid 12345 begins with 1234, so a plain search for the digits would wrongly match; the
  // whole field has to be equal.
  const QByteArray longer = "\"brevix.exe\",\"12345\",\"Console\",\"1\",\"10,240 K\"\r\n";
  EXPECT_FALSE(tasklistListsPid(none, 1234));
  EXPECT_TRUE(tasklistListsPid(row, 1234));
  EXPECT_FALSE(tasklistListsPid(longer, 1234));
  EXPECT_EQ(tasklistImageName(row, 1234), QString("brevix.exe"));
  EXPECT_EQ(tasklistImageName(longer, 1234), std::nullopt);
  EXPECT_EQ(tasklistImageName(none, 1234), std::nullopt);
}

TEST(ProcessIdentity, ConfirmsOnlyTheUsersOwnProgramStartedBeforeItsFile) {
  test::StandIn agent;
  test::StandIn other;
  ASSERT_TRUE(agent.start(standInNamed("opencode")));
  ASSERT_TRUE(other.start(standInNamed("other")));
  const QDateTime now = QDateTime::currentDateTime();
  struct Case {
    const char *what;
    qint64 pid;
    KnownProgram program;
    // The process must have started before its file was written, with some slack: a file time one
    // second back still confirms, sixty seconds back doesn't, since the pid could then have passed
    // to a newer process.
    QDateTime writtenAt;
    bool confirmed;
  } cases[] = {
      {"the agent", agent.pid(), KnownProgram::agent, now, true},
      {"the agent, file changed just before it started", agent.pid(), KnownProgram::agent,
       now.addSecs(-1), true},
      {"started after the file was written", agent.pid(), KnownProgram::agent, now.addSecs(-60),
       false},
      {"the agent taken for the runner", agent.pid(), KnownProgram::runner, now, false},
      {"another program", other.pid(), KnownProgram::agent, now, false},
      {"the studio itself", qint64(::getpid()), KnownProgram::agent, now, false},
      {"no process", 0, KnownProgram::agent, now, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(awaitTask(ProcessIdentity::confirms(c.pid, c.program, c.writtenAt)), c.confirmed)
        << c.what;
}

TEST(ProcessIdentity, KnowsAScriptByItsFirstArgument) {
  // An interpreter runs the script: argv[0] is the shell, argv[1] the script.
  const QString script = test::testRoot() + "/scripts/brevix";
  // The script prints its own pid and then blocks on read, which keeps the process alive while it
  // is examined.
  ASSERT_TRUE(test::writeScript(script, "echo ready $$\nread line\n"));
  QProcess shell;
  shell.start("/bin/sh", {script});
  ASSERT_TRUE(test::waitUntil([&] { return shell.canReadLine(); }));
  // "ready " is six characters long, so from "ready 4321" the text after them gives 4321.
  const qint64 pid = shell.readLine().mid(6).trimmed().toLongLong();
  const QDateTime now = QDateTime::currentDateTime();
  EXPECT_TRUE(awaitTask(ProcessIdentity::confirms(pid, KnownProgram::runner, now)));
  EXPECT_FALSE(awaitTask(ProcessIdentity::confirms(pid, KnownProgram::agent, now)));
  // End of input releases the script's read, and the shell then runs out of commands and exits.
  shell.closeWriteChannel();
  EXPECT_TRUE(shell.waitForFinished());
}

TEST(ProcessIdentity, RefusesAnotherUsersProcess) {
  if (!test::runningAsRoot())
    GTEST_SKIP() << "needs root to start a process of another user";
  test::StandIn foreign;
  const std::optional<QString> copy = foreign.startAs("nobody", "opencode");
  ASSERT_TRUE(copy);
  // The process is alive and its name fits the agent, so only its owner is left as the reason for
  // the refusals below.
  EXPECT_TRUE(awaitTask(processKiller().isAlive(foreign.pid())));
  EXPECT_FALSE(awaitTask(
      ProcessIdentity::confirms(foreign.pid(), KnownProgram::agent, QDateTime::currentDateTime())));
  EXPECT_FALSE(ProcessIdentity::runsExecutable(foreign.pid(), *copy));
}

TEST(ProcessIdentity, MatchesTheResolvedExecutable) {
  test::StandIn standIn;
  const QString link = standInNamed("postgres");
  ASSERT_TRUE(standIn.start(link));
  // The target and the link both match because paths are resolved before they are compared,
  // whatever name the process was started under.
  EXPECT_TRUE(ProcessIdentity::runsExecutable(standIn.pid(), test::fakeProcessProgram()));
  EXPECT_TRUE(ProcessIdentity::runsExecutable(standIn.pid(), link));
  EXPECT_FALSE(ProcessIdentity::runsExecutable(standIn.pid(), "/bin/sh"));
  // A path that doesn't exist is a plain false, not an error.
  EXPECT_FALSE(ProcessIdentity::runsExecutable(standIn.pid(), test::testRoot() + "/missing"));
}

TEST(DevProcessPid, WritesTheBareNumberInTheStudioFolder) {
  const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  EXPECT_EQ(pidFile(DevProcessKind::agent), folder + "/tarnwick-agent.pid");
  EXPECT_EQ(pidFile(DevProcessKind::cloudPublish), folder + "/tarnwick-cloud-publish.pid");
  EXPECT_EQ(toString(DevProcessKind::cloudPublish), "DevProcessKind.cloudPublish");

  awaitTask(registerDevSessionPid(DevProcessKind::agent, 1234));
  // The file holds the digits alone, without a line end.
  EXPECT_EQ(test::readFile(*pidFile(DevProcessKind::agent)), "1234");
  // An id that can't name a single process must not leave a file behind.
  for (qint64 pid : {qint64(0), qint64(-3)}) {
    awaitTask(registerDevSessionPid(DevProcessKind::cloudPublish, pid));
    EXPECT_FALSE(QFile::exists(*pidFile(DevProcessKind::cloudPublish))) << pid;
  }
  awaitTask(clearDevSessionPid(DevProcessKind::agent));
  EXPECT_FALSE(QFile::exists(*pidFile(DevProcessKind::agent)));
  // Clearing again with the file already gone must finish quietly; awaitTask would rethrow an
  // error here.
  awaitTask(clearDevSessionPid(DevProcessKind::agent));
}

} // namespace
} // namespace tarnwick
