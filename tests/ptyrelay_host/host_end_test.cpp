// A host that ends at any point of a session's start leaves no process of
// the session behind: a child that has not run its program yet ends with the
// host, a program that runs gets its terminal's hangup.
#include "tests/support/process_report.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace ptyrelay::test {
namespace {

// Live processes whose environment has an entry starting with `prefix`, with
// that entry. The session's child carries the host's environment before it
// runs its program and the program carries the one the host passed, so both
// are found, as the test run's leftover check finds its own marker.
std::map<pid_t, std::string> markedProcesses(const std::string &prefix) {
  std::map<pid_t, std::string> found;
  const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString &name : entries) {
    bool isPid = false;
    const pid_t pid = name.toInt(&isPid);
    QFile file("/proc/" + name + "/environ");
    if (!isPid || !file.open(QIODevice::ReadOnly))
      continue;
    for (const QByteArray &entry : file.readAll().split('\0'))
      if (entry.startsWith(QByteArray::fromStdString(prefix)))
        found[pid] = entry.toStdString();
  }
  return found;
}

// Starts the host with `mark` added to its environment and its standard
// descriptors on /dev/null, so that nothing left behind holds a pipe of ours.
pid_t startHost(const std::string &mark, long microseconds) {
  std::vector<std::string> environment{mark};
  for (char **entry = environ; *entry; ++entry)
    environment.emplace_back(*entry);
  std::vector<char *> env;
  for (auto &entry : environment)
    env.push_back(entry.data());
  env.push_back(nullptr);
  std::string delay = std::to_string(microseconds);
  std::string host = PTYRELAY_END_HOST, program = "/bin/sleep", seconds = "60";
  char *argv[] = {host.data(), delay.data(), program.data(), seconds.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  const int failure = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  return failure == 0 ? pid : -1;
}

// From before the fork until long after the program runs; each several
// times, since the narrow gaps are hit by chance. The hosts of one delay run
// side by side (a sanitizer's start takes about a second).
TEST(HostEndTest, AHostThatEndsAnywhereInTheStartLeavesNoProcess) {
  const std::vector<long> delays = {0,    25,   50,    100,   200,    300,   500,
                                    1000, 2000, 5000, 20000, 100000, 300000};
  constexpr int repeats = 4;
  const std::string prefix = "PTYRELAY_END_HOST_RUN=" + std::to_string(::getpid()) + "-";
  for (const long delay : delays) {
    std::map<pid_t, std::string> hosts;
    for (int run = 0; run < repeats; ++run) {
      const std::string mark = prefix + std::to_string(delay) + "us-" + std::to_string(run);
      const pid_t host = startHost(mark, delay);
      ASSERT_GT(host, 0) << mark;
      hosts[host] = mark;
    }
    for (const auto &[host, mark] : hosts) {
      int status = 0;
      ASSERT_TRUE(tarnwick::test::waitUntil([&] { return ::waitpid(host, &status, WNOHANG) == host; }))
          << mark << ": the host did not end\n" << tarnwick::test::processReport(host).toStdString();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mark << ": status " << status;
    }
  }
  // Ending a process and its terminal's hangup take a moment.
  tarnwick::test::waitUntil([&] { return markedProcesses(prefix).empty(); });
  const auto left = markedProcesses(prefix);
  for (const auto &[pid, mark] : left)
    ADD_FAILURE() << mark.substr(prefix.size()) << " left pid " << pid << "\n"
                  << tarnwick::test::processReport(pid).toStdString();
  for (const auto &[pid, mark] : left)
    ::kill(pid, SIGKILL);
}

} // namespace
} // namespace ptyrelay::test
