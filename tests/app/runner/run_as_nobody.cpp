// The database server and its control program refuse to run as root. Started
// as root, this test program therefore runs itself again as "nobody" through
// runuser, before main(), so the code under test, pg_ctl and the server share
// one user. When the build tree is closed to that user the program runs from
// a copy in a fresh folder that every user can read.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Every folder on the way can be entered by others and the file run by them.
bool openToOthers(const std::string &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || (info.st_mode & S_IROTH) == 0 || (info.st_mode & S_IXOTH) == 0)
    return false;
  for (std::string dir = path.substr(0, path.rfind('/')); !dir.empty(); dir = dir.substr(0, dir.rfind('/')))
    if (::stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
      return false;
  return true;
}

bool copyFile(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in && out && ::chmod(to.c_str(), 0755) == 0;
}

int runAsNobody() {
  char exe[PATH_MAX] = {};
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0)
    return 2;
  std::vector<std::string> arguments;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  for (std::string argument; std::getline(cmdline, argument, '\0');)
    arguments.push_back(argument);

  std::string program = exe;
  std::string copyFolder;
  if (!openToOthers(program)) {
    char folder[] = "/tmp/tw-nobody-XXXXXX";
    if (!::mkdtemp(folder) || ::chmod(folder, 0755) != 0)
      return 2;
    copyFolder = folder;
    program = copyFolder + "/" + program.substr(program.rfind('/') + 1);
    if (!copyFile(exe, program))
      return 2;
  }
  std::vector<char *> argv{const_cast<char *>("runuser"), const_cast<char *>("-u"),
                           const_cast<char *>("nobody"), const_cast<char *>("--"), program.data()};
  for (std::size_t i = 1; i < arguments.size(); ++i)
    argv.push_back(arguments[i].data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // The current folder may be closed to nobody too.
    if (::chdir("/tmp") != 0)
      ::_exit(2);
    ::execv("/usr/sbin/runuser", argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!copyFolder.empty()) {
    ::unlink(program.c_str());
    ::rmdir(copyFolder.c_str());
  }
  if (child < 0)
    return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const bool ranAsNobody = [] {
  if (::geteuid() == 0)
    ::_exit(runAsNobody());
  return false;
}();

} // namespace
