/*
 * Tests how the PATH of a user's login shell is found, which can differ from the PATH this process
 * has. On Linux the capture starts the shell with a small script that prints PATH between two
 * markers, and takes the text between them from whatever else the shell prints. The tests use real
 * shell scripts that play the login shell, and check that the process group is gone afterwards. On
 * Windows no shell is run; the answer is put together from registry values held in memory.
 */
#include "app/toolchain/login_shell_path.h"

#include "tests/fakes/fake_tools/memory_probe_system.h"
#include "tests/support/await_task.h"
#include "tests/support/group_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

class LoginShell : public ::testing::Test {
protected:
  // The name matters as much as the body, because the capture picks its script by it: a shell
  // called "fish" is given different syntax from one called "zsh".
  QString shell(const QString &name, const QByteArray &body) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeScript(path, "#!/bin/sh\n" + body));
    return path;
  }
  std::optional<QString> capture(const QString &shell, std::chrono::milliseconds timeout = 5s) {
    LoginShellOptions options;
    options.shellOverride = shell;
    options.timeout = timeout;
    options.host = HostPlatform(HostOs::linux);
    return awaitTask(captureLoginShellPath(options));
  }
  // The script the capture gave the shell (its last argument, after -l -i -c).
  QString printedBy(const QString &shellName) {
    // Writes the pid on the first line and then one line per argument. The first redirection
    // truncates the file, so a second call does not see the arguments of the first.
    const QString path = shell(shellName, "echo $$ > '" + dir.filePath("args").toUtf8() +
                                              "'\nprintf '%s\\n' \"$@\" >> '" + dir.filePath("args").toUtf8() + "'\n");
    // The result is ignored because this shell prints no markers; it is run only for the file it
    // leaves behind.
    capture(path);
    return QString::fromUtf8(readFile(dir.filePath("args")));
  }

  QTemporaryDir dir{testRoot() + "/ls-XXXXXX"};
};

} // namespace

TEST_F(LoginShell, MarkedPathIsTheTrimmedTextBetweenTheFirstTwoMarkers) {
  const QString m = "__TARNWICK_PATH__";
  EXPECT_EQ(extractMarkedPath("hello\n" + m + " /a:/b \n" + m + "prompt$ " + m), "/a:/b");
  // A single marker may mean the output was cut off, so it gives nothing instead of a partial
  // path.
  EXPECT_EQ(extractMarkedPath(m + "/a"), std::nullopt);
  EXPECT_EQ(extractMarkedPath(m + "  " + m), std::nullopt);
  EXPECT_EQ(extractMarkedPath("/a:/b"), std::nullopt);
}

TEST_F(LoginShell, GreetingAndPromptAroundTheMarkersAreIgnored) {
  const QString path = shell("sh", "printf 'Welcome back!\\n'\n"
                                   "printf '__TARNWICK_PATH__/opt/a:/usr/bin__TARNWICK_PATH__'\n"
                                   "printf 'user@host$ '\n");
  EXPECT_EQ(capture(path), "/opt/a:/usr/bin");
}

TEST_F(LoginShell, TheScriptPrintsPathBetweenMarkersAndFishJoinsItsList) {
  const QString posix = printedBy("zsh");
  EXPECT_TRUE(posix.contains("-l\n-i\n-c\nprintf %s%s%s \"__TARNWICK_PATH__\" \"${PATH}\" \"__TARNWICK_PATH__\"\n"))
      << posix.toStdString();
  const QString fish = printedBy("fish");
  EXPECT_TRUE(fish.contains("printf %s%s%s \"__TARNWICK_PATH__\" (string join : $PATH) \"__TARNWICK_PATH__\""))
      << fish.toStdString();
  // A real POSIX shell running that script prints its own PATH.
  const QString sh = shell("real", "exec /bin/sh -c \"$4\"\n");
  EXPECT_EQ(capture(sh), qEnvironmentVariable("PATH"));
}

TEST_F(LoginShell, TheSecondMarkerInALaterChunkAnswersWithoutWaitingForTheEnd) {
  // The shell keeps running after the second marker: the answer comes from
  // the chunk, and the shell's group is ended.
  const QString pidFile = dir.filePath("pid");
  const QString path = shell("sh", "echo $$ > '" + pidFile.toUtf8() + "'\n"
                                   "printf '__TARNWICK_PATH__/first'\n/bin/sleep 0.2\n"
                                   "printf ':/second__TARNWICK_PATH__'\n/bin/sleep 1000\n");
  // The two halves arrive in separate chunks, so the search must cover all text collected so far.
  // The limit of 20 s is far below the script's final sleep of 1000 s, so an answer proves the
  // capture did not wait for the end.
  EXPECT_EQ(capture(path, 20s), "/first:/second");
  const qint64 pgid = readFile(pidFile).trimmed().toLongLong();
  // The shell's pid doubles as its group id. An unreadable pid file would parse as 0, which names
  // no group of its own, so the check below would mean nothing.
  ASSERT_GT(pgid, 1);
  EXPECT_TRUE(waitUntil([&] { return !groupAlive(pgid); }, 5s));
}

TEST_F(LoginShell, AShellThatNeverAnswersGivesNothingAtTheLimitAndIsEnded) {
  const QString pidFile = dir.filePath("pid");
  // The background sleep is a second process in the group; ending just the shell would leave it
  // running and keep the group alive.
  const QString path = shell("sh", "echo $$ > '" + pidFile.toUtf8() + "'\n/bin/sleep 1000 &\n/bin/sleep 1000\n");
  EXPECT_EQ(capture(path, 300ms), std::nullopt);
  const qint64 pgid = readFile(pidFile).trimmed().toLongLong();
  ASSERT_GT(pgid, 1);
  EXPECT_TRUE(waitUntil([&] { return !groupAlive(pgid); }, 5s));
}

TEST_F(LoginShell, MissingShellOneMarkerOrAnErrorGiveNothing) {
  EXPECT_EQ(capture(dir.filePath("no-such-shell")), std::nullopt);
  EXPECT_EQ(capture(shell("one", "printf '__TARNWICK_PATH__/a'\n")), std::nullopt);
  EXPECT_EQ(capture(shell("fails", "exit 3\n")), std::nullopt);
}

TEST_F(LoginShell, WindowsAnswersTheStoredPaths) {
  const QString machineKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
  // Hides the fixture's method of the same name, since on Windows the answer depends on a registry
  // and not on a shell or a time limit.
  auto capture = [](MemoryWindowsSystem &registry) {
    LoginShellOptions options;
    options.host = HostPlatform(HostOs::windows);
    options.windows = &registry;
    return awaitTask(captureLoginShellPath(options));
  };
  MemoryWindowsSystem userOnly;
  userOnly.setString(RegistryRoot::currentUser, "Environment", "Path", "C:\\Users\\me\\bin");
  EXPECT_EQ(capture(userOnly), "C:\\Users\\me\\bin");
  MemoryWindowsSystem both;
  both.setString(RegistryRoot::localMachine, machineKey, "Path", "C:\\Windows");
  both.setString(RegistryRoot::currentUser, "Environment", "Path", "C:\\Users\\me\\bin");
  // The machine's folders come before the user's, joined with a semicolon.
  EXPECT_EQ(capture(both), "C:\\Windows;C:\\Users\\me\\bin");
  MemoryWindowsSystem empty;
  empty.setString(RegistryRoot::localMachine, machineKey, "Path", "");
  EXPECT_EQ(capture(empty), std::nullopt);
  MemoryWindowsSystem failing;
  // A registry read that fails ends as no answer, not as an exception passed to the caller.
  failing.failOn(RegistryRoot::localMachine, machineKey, "Path");
  EXPECT_EQ(capture(failing), std::nullopt);
}
