#include "core/async/one_shot.h"
#include "core/host/errors.h"
#include "tests/support/await_task.h"
#include "tests/support/group_process.h"
#include "tests/support/process_report.h"
#include "tests/support/test_support.h"
#include "tests/support/virtual_display.h"

#include <QCoreApplication>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <utility>

#include <sys/stat.h>

using namespace tarnwick::test;

TEST(TestRoots, StaleFoldersOfEndedProgramsAreRemovedOthersKept) {
  QProcess ended;
  qint64 endedPid = 0;
  QObject::connect(&ended, &QProcess::started, &ended, [&] { endedPid = ended.processId(); });
  ended.start(QStringLiteral("/bin/true"), {});
  ASSERT_TRUE(ended.waitForFinished(30000));
  ASSERT_GT(endedPid, 0);

  QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  const QString stale = testRootPrefix(endedPid) + QStringLiteral("abc123");
  const QStringList kept = {testRootPrefix(QCoreApplication::applicationPid()) + QStringLiteral("abc123"),
                            QStringLiteral("tw-abc123"), QStringLiteral("other")};
  const QStringList all = QStringList(kept) << stale;
  for (const QString &name : all)
    ASSERT_TRUE(writeFile(parent.filePath(name + QStringLiteral("/home/x")), "x"));

  removeStaleTestRoots(parent.path());
  EXPECT_FALSE(QDir(parent.filePath(stale)).exists());
  for (const QString &name : kept)
    EXPECT_TRUE(QDir(parent.filePath(name)).exists()) << name.toStdString();
}

// A condition that takes what it finds, as reaping a child does, answers
// true once: that answer ends the wait.
TEST(WaitUntil, ATrueAnswerEndsTheWaitThoughTheNextWouldBeFalse) {
  bool arrived = false;
  QObject context;
  QTimer::singleShot(0, &context, [&] { arrived = true; });
  int taken = 0;
  EXPECT_TRUE(waitUntil([&] { return std::exchange(arrived, false) && ++taken; }, std::chrono::seconds(5)));
  EXPECT_EQ(taken, 1);
}

// Run only by the test below, in a process of its own: each fails.
TEST(DISABLED_Escaping, ATimedOutAwait) {
  tarnwick::OneShot<void> never;
  awaitTask([](tarnwick::OneShot<void> shot) -> QCoro::Task<void> { co_await shot; }(never),
            std::chrono::milliseconds(10));
}
TEST(DISABLED_Escaping, AnAppException) { throw tarnwick::TimeoutException(QStringLiteral("the peer kept quiet")); }

// An exception that escapes a test is named by its type and message, and an
// await that timed out says so at the caller's line.
TEST(EscapedExceptions, AreNamedByTypeAndMessage) {
  QProcess run;
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(QCoreApplication::applicationFilePath(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_Escaping.*"});
  ASSERT_TRUE(run.waitForFinished(120000));
  const QString output = QString::fromUtf8(run.readAll());
  EXPECT_NE(run.exitCode(), 0);
  EXPECT_TRUE(output.contains(
      QRegularExpression("test_support_test\\.cpp:\\d+: Failure\nFailed\nthe awaited task did not finish within 10 ms")))
      << output.toStdString();
  EXPECT_TRUE(output.contains("the exception that escaped DISABLED_Escaping.ATimedOutAwait: tarnwick::test::TaskTimedOut: the awaited task did not "
                              "finish within 10 ms"))
      << output.toStdString();
  EXPECT_TRUE(output.contains("the exception that escaped DISABLED_Escaping.AnAppException: tarnwick::TimeoutException: the peer kept quiet"))
      << output.toStdString();
}

// A display takes clients once made and is gone with its object; one whose
// server cannot start is replaced twice, and the failure carries what each
// server said.
// A wait that ran out says what the process below is doing: here a shell
// waiting on its child, which sleeps.
TEST(ProcessReportTest, NamesEachProcessBelowAndWhereItsThreadsWait) {
  GroupProcess shell;
  shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30; true")});
  ASSERT_TRUE(shell.waitForStarted());
  const qint64 pid = shell.processId();
  ASSERT_TRUE(waitUntil([&] { return processReport(pid).contains(QStringLiteral("sleep 30\n")); }));
  const QString report = processReport(pid);
  EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("\n  pid \\d+: sleep 30\n    tid \\d+ sleep S wchan=\\S+"))))
      << qPrintable(report);
  shell.killGroup();
  EXPECT_EQ(processReport(pid), QStringLiteral("pid %1: gone\n").arg(pid));
}

namespace {
// Which server holds an X display's number: when its socket was made, in
// nanoseconds, as each server makes its own anew (0 while none does).
long long displayHolder(const QString &name) {
  struct stat socket {};
  if (::stat(qPrintable(QStringLiteral("/tmp/.X11-unix/X") + name.mid(1)), &socket) != 0)
    return 0;
  return socket.st_ctim.tv_sec * 1'000'000'000LL + socket.st_ctim.tv_nsec;
}
} // namespace

TEST(VirtualDisplayTest, TakesClientsWhileItLivesAndSaysWhyWhenItCannot) {
  QString name;
  long long holder = 0;
  {
    VirtualDisplay display(QSize(320, 200));
    ASSERT_FALSE(display.name().isEmpty()) << display.failure().toStdString();
    name = display.name();
    holder = displayHolder(name);
    EXPECT_NE(holder, 0);
    EXPECT_TRUE(VirtualDisplay::acceptsClients(name, std::chrono::seconds(10)));
  }
  QString why;
  const bool accepted = VirtualDisplay::acceptsClients(name, std::chrono::milliseconds(200), &why);
  // Another test's server may take the freed number at once: the name is
  // then that server's and says nothing of this one, which is gone.
  const long long now = displayHolder(name);
  EXPECT_NE(now, holder);
  if (now == 0) {
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(why.startsWith(QStringLiteral("cannot connect"))) << why.toStdString();
  }

  // A depth of 7 bits is no screen Xvfb can make.
  const VirtualDisplay broken(QSize(320, 200), {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x200x7")});
  EXPECT_TRUE(broken.name().isEmpty());
  for (const char *server : {"server 1: ", "server 2: ", "server 3: "})
    EXPECT_TRUE(broken.failure().contains(QString::fromLatin1(server))) << broken.failure().toStdString();
  EXPECT_TRUE(broken.failure().contains(QStringLiteral("Couldn't add screen 0"))) << broken.failure().toStdString();
}
