#include "app/dev_server/dev_session_cleanup.h"
#include "app/process/dev_process_pid.h"
#include "app/runner/runner_ownership.h"

#include "tests/fakes/fake_process/stand_in.h"
#include "tests/fakes/fake_runner/fake_runner_process.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using test::awaitTask;

QString standInNamed(const QString &name) {
  return test::linkProgram(test::fakeProcessProgram(), test::testRoot() + "/bin", name);
}

void writePidFile(DevProcessKind kind, const QByteArray &text, int ageSeconds = 0) {
  const QString path = *pidFile(kind);
  // Clears a folder left at the path by the unreadable-file test. On a regular file or a missing
  // path rmdir changes nothing.
  QDir().rmdir(path);
  ASSERT_TRUE(test::writeFile(path, text));
  // Setting the file's time back makes the process younger than the file that names it, as when a
  // pid has been given to a new process. With 3600 the file looks an hour old.
  if (ageSeconds > 0) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
  }
}

TEST(DevSessionCleanup, StopsTheChildrenItsPidFilesStillName) {
  struct Case {
    const char *what;
    DevProcessKind kind;
    QString program;
    QByteArray format; // %1 is the stand-in's pid
    int ageSeconds;
    bool stopped;
  } cases[] = {
      {"the agent, spaces and a line end", DevProcessKind::agent, "opencode", " %1\n", 0, true},
      {"a cloud publish run", DevProcessKind::cloudPublish, "brevix", "%1", 0, true},
      {"a run that ignores the polite signal", DevProcessKind::cloudPublish, "brevix", "%1", 0, true},
      {"another program", DevProcessKind::agent, "other", "%1", 0, false},
      {"the cloud program as the agent", DevProcessKind::agent, "brevix", "%1", 0, false},
      {"started after the file was written", DevProcessKind::agent, "opencode", "%1", 3600, false},
  };
  for (const Case &c : cases) {
    test::StandIn standIn;
    // Chosen by the word "ignores" in the label, so rewording that label would turn the case into
    // an ordinary one.
    const QStringList arguments = QString(c.what).contains("ignores") ? QStringList{"--ignore-term"} : QStringList{};
    ASSERT_TRUE(standIn.start(standInNamed(c.program), arguments)) << c.what;
    writePidFile(c.kind, QByteArray(c.format).replace("%1", QByteArray::number(standIn.pid())), c.ageSeconds);
    awaitTask(cleanupOrphanedDevSession());
    // The file goes in every case, including those where the process is left running.
    EXPECT_FALSE(QFile::exists(*pidFile(c.kind))) << c.what;
    // Up to 10 seconds for a process that must end, as one of them ignores the first signal. For a
    // survivor the full 300 ms are spent to give a wrong signal time to show.
    EXPECT_EQ(standIn.waitGone(c.stopped ? 10000 : 300), c.stopped) << c.what;
  }
}

TEST(DevSessionCleanup, DeletesPidFilesWithoutANumber) {
  // Text and an empty file hold no number. 0 and -5 do, but neither is the id of a single process:
  // kill would take them as process groups.
  for (const QByteArray &text : {QByteArray("abc"), QByteArray(""), QByteArray("0"), QByteArray("-5")}) {
    writePidFile(DevProcessKind::agent, text);
    awaitTask(reclaimRegisteredPids());
    EXPECT_FALSE(QFile::exists(*pidFile(DevProcessKind::agent))) << text.constData();
  }
}

TEST(DevSessionCleanup, AnUnreadablePidFileStaysAndTheOtherKindIsHandled) {
  QDir().mkpath(*pidFile(DevProcessKind::agent)); // a folder cannot be read as the file
  test::StandIn publish;
  ASSERT_TRUE(publish.start(standInNamed("brevix")));
  writePidFile(DevProcessKind::cloudPublish, QByteArray::number(publish.pid()));
  awaitTask(reclaimRegisteredPids());
  EXPECT_TRUE(QFileInfo(*pidFile(DevProcessKind::agent)).isDir());
  EXPECT_TRUE(publish.waitGone());
  // The cleanup leaves the folder in place, so the test removes it to free the path for the next
  // one.
  QDir().rmdir(*pidFile(DevProcessKind::agent));
}

TEST(DevSessionCleanup, LeavesAnotherUsersProcessAlone) {
  if (!test::runningAsRoot())
    GTEST_SKIP() << "needs root to start a process of another user";
  test::StandIn foreign;
  // The foreign process bears the agent's usual name, so the user it runs as is what sets it apart
  // from a process that would be stopped.
  const std::optional<QString> copy = foreign.startAs("nobody", "opencode");
  ASSERT_TRUE(copy);
  writePidFile(DevProcessKind::agent, QByteArray::number(foreign.pid()));
  awaitTask(reclaimRegisteredPids());
  EXPECT_FALSE(QFile::exists(*pidFile(DevProcessKind::agent)));
  EXPECT_FALSE(foreign.waitGone(300));
}

bool received(const test::FakeRunnerProcess &runner, const QByteArray &method) {
  // Searches the raw line for compact JSON. The closing quote keeps a longer method name with the
  // same beginning from matching.
  for (const QByteArray &line : runner.receivedLines())
    if (line.contains("\"method\":\"" + method + "\""))
      return true;
  return false;
}

TEST(DevSessionCleanup, ReclaimsTheRunnerTheRecordNames) {
  const QString brevix = test::linkProgram(test::FakeRunnerProcess::program(), test::testRoot() + "/bin", "brevix");
  // A runner that answers on its socket is asked to stop. Without a socket it is ended unasked,
  // provided that the pid and program fit and the manifest does not show a finished stop. An
  // offset of 1 records a pid next to the runner's, which must spare it in both situations.
  struct Case {
    const char *what;
    QJsonObject scenario;
    bool namedBrevix;
    qint64 pidOffset; // recorded pid minus the runner's
    bool stopped;
    bool askedToStop;
  } cases[] = {
      {"live, the recorded pid", {}, true, 0, true, true},
      {"live, another pid", {}, true, 1, false, false},
      {"socket gone, the recorded pid", {{"socket", "none"}}, true, 0, true, false},
      {"socket gone, another program", {{"socket", "none"}}, false, 0, false, false},
      {"socket gone, a finished stop",
       {{"socket", "none"}, {"manifest", QJsonObject{{"stage", "stopping"}, {"exitCode", 0}}}}, true, 0, false, false},
      {"socket gone, another pid", {{"socket", "none"}}, true, 1, false, false},
  };
  for (const Case &c : cases) {
    test::FakeRunnerProcess runner(c.scenario);
    if (c.namedBrevix)
      runner.setProgram(brevix);
    else
      runner.setProgram(test::FakeRunnerProcess::otherProgram());
    ASSERT_TRUE(runner.start()) << c.what;
    awaitTask(recordOwnedRunner({runner.serverDir(), runner.process().processId() + c.pidOffset}));
    awaitTask(cleanupOrphanedDevSession());
    EXPECT_FALSE(QFile::exists(*ownedRunnerRecordPath())) << c.what;
    EXPECT_EQ(runner.waitForExit(c.stopped ? 10000 : 300), c.stopped) << c.what;
    EXPECT_EQ(received(runner, "stop"), c.askedToStop) << c.what;
  }
}

TEST(DevSessionCleanup, HandlesTheAgentThenTheCloudPublishRunThenTheRunner) {
  QStringList ended;
  test::StandIn agent;
  test::StandIn publish;
  ASSERT_TRUE(agent.start(standInNamed("opencode")));
  ASSERT_TRUE(publish.start(standInNamed("brevix")));
  test::FakeRunnerProcess runner;
  ASSERT_TRUE(runner.start());
  // Declared after the processes and so destroyed before them, which cuts the connections before a
  // process's destructor could still report an end.
  QObject context;
  for (auto [process, name] : {std::pair{&agent.process(), "agent"}, std::pair{&publish.process(), "publish"},
                               std::pair{&runner.process(), "runner"}})
    QObject::connect(process, &QProcess::finished, &context, [&ended, name] { ended.append(name); });
  // Written before the agent's file on purpose for the check: the expected order, agent first,
  // cannot come from the order of writing.
  writePidFile(DevProcessKind::cloudPublish, QByteArray::number(publish.pid()));
  writePidFile(DevProcessKind::agent, QByteArray::number(agent.pid()));
  awaitTask(recordOwnedRunner({runner.serverDir(), runner.process().processId()}));
  awaitTask(cleanupOrphanedDevSession());
  EXPECT_TRUE(test::waitUntil([&] { return ended.size() == 3; }));
  EXPECT_EQ(ended, (QStringList{"agent", "publish", "runner"}));
}

} // namespace
} // namespace tarnwick
