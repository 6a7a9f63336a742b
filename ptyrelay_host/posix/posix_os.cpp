// POSIX backend: a pty master (close-on-exec, so no other child of the
// application inherits it), the child in its own session and process group
// with the pty as its controlling terminal, a "go" socket standing in for the
// suspended start (a child that has not exec'ed yet ends with its host), an
// exec-status pipe that reports a late execve failure, reads and writes made
// cancellable with poll and an eventfd, and the process group killed in place
// of a job. Nothing acts on the pid once it is reaped.
#include "ptyrelay_host/core/os.h"
#include "ptyrelay_host/core/text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace ptyrelay::os {

struct Thread {
  pthread_t handle;
  bool joined = false;
};

struct Child {
  pid_t pid = -1;
  bool consoleMade = false;
  int consoleFd = -1; // the master, for resizes; closed as "the console"
  int inputFd = -1;   // duplicate of the master used by the writer
  int outputFd = -1;  // duplicate of the master used by the reader
  int cancelOutput = -1;
  int cancelInput = -1;
  int goFd = -1;     // the child waits for one byte here before it runs
  int statusFd = -1; // the child's chdir/execve failure, or end of file
  std::mutex reapLock;
  bool reaped = false;
  int status = 0;
};

namespace {

struct ThreadStart {
  ThreadMain main;
  void *argument;
};

void *threadTrampoline(void *raw) {
  const ThreadStart start = *static_cast<ThreadStart *>(raw);
  delete static_cast<ThreadStart *>(raw);
  start.main(start.argument);
  return nullptr;
}

void closeFd(int &fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

int kindForErrno(int error) {
  switch (error) {
  case ENOENT:
  case ENOTDIR:
    return PTY_ERROR_NOT_FOUND;
  case EACCES:
  case EPERM:
    return PTY_ERROR_PERMISSION_DENIED;
  default:
    return PTY_ERROR_SPAWN_FAILED;
  }
}

void fillPosix(PtyError *error, int kind, int number, const char *message) {
  fillError(error, PTY_ERROR_DOMAIN_POSIX, kind, static_cast<uint64_t>(number), message);
}

// Answers 0 when `path` names an executable regular file, else the errno.
int checkExecutable(const std::string &path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return errno;
  if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
    return EACCES;
  return 0;
}

// Finds the program as the system would: a name with a slash as it is (made
// absolute against the library's folder), otherwise on the library's PATH
// as it was when the session started.
int resolveExecutable(const char *executable, const char *pathVariable, std::string *out) {
  if (std::strchr(executable, '/')) {
    std::string path = executable;
    if (path[0] != '/') {
      char cwd[4096];
      if (!::getcwd(cwd, sizeof cwd))
        return errno;
      path = std::string(cwd) + "/" + path;
    }
    *out = path;
    return checkExecutable(path);
  }
  const std::string search = pathVariable && *pathVariable ? pathVariable : "/usr/bin:/bin";
  int firstFailure = ENOENT;
  size_t start = 0;
  for (;;) {
    const size_t end = search.find(':', start);
    const std::string folder =
        end == std::string::npos ? search.substr(start) : search.substr(start, end - start);
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + executable;
    const int failure = checkExecutable(candidate);
    if (failure == 0) {
      *out = candidate;
      return 0;
    }
    if (failure == EACCES)
      firstFailure = EACCES;
    if (end == std::string::npos)
      return firstFailure;
    start = end + 1;
  }
}

bool allValidUtf8(const PtySpawnOptions &options) {
  if (!isValidUtf8(options.executable))
    return false;
  for (int32_t i = 0; i < options.argc; ++i)
    if (!isValidUtf8(options.argv[i]))
      return false;
  for (int32_t i = 0; i < options.envc; ++i)
    if (!isValidUtf8(options.env[i]))
      return false;
  return !options.workingDirectory || isValidUtf8(options.workingDirectory);
}

// In the forked child: closes every descriptor above the standard three but
// `keepA` and `keepB`. The copies of the application's descriptors must not
// reach the program, and the child must not hold them while it waits for its
// go byte either: a host that dies then would leave its pipes (and another
// session's go socket, forked at the same moment) open in a process of ours.
void closeAllAboveStandardBut(int keepA, int keepB) {
  const int low = std::min(keepA, keepB);
  const int high = std::max(keepA, keepB);
  struct rlimit limit;
  unsigned end = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    end = static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  const auto closeFrom = [end](unsigned first, unsigned last) {
    first = std::max(first, 3U);
    if (first > last || ::close_range(first, last, 0) == 0)
      return;
    for (unsigned fd = first; fd <= last && fd < end; ++fd)
      ::close(static_cast<int>(fd));
  };
  closeFrom(3, static_cast<unsigned>(low) - 1);
  closeFrom(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1);
  closeFrom(static_cast<unsigned>(high) + 1, ~0U);
}

// Runs in the forked child: only async-signal-safe calls until execve.
[[noreturn]] void runChild(pid_t host, int slave, int goRead, int statusWrite, const char *path,
                           char *const *argv, char *const *envp, const char *workingDirectory) {
  // Until its program runs, the child ends with the host's thread that forked
  // it, which lives until the child has exec'ed (it reads the status pipe to
  // its end). A host that died before the signal was asked for is seen in the
  // parent pid.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != host)
    _exit(127);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
    if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
      sigaction(signalNumber, &fallback, nullptr);

  const auto fail = [&](int stage) {
    const int message[2] = {stage, errno};
    [[maybe_unused]] ssize_t ignored = ::write(statusWrite, message, sizeof message);
    _exit(127);
  };
  if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0)
    fail(2);
  // dup2 onto the slave's own number keeps its close-on-exec flag (the
  // application had that descriptor closed), so the flag is cleared after.
  for (int fd = 0; fd <= 2; ++fd)
    if (::dup2(slave, fd) < 0 || ::fcntl(fd, F_SETFD, 0) < 0)
      fail(2);
  // The go socket and the status pipe are close-on-exec and keep working
  // until execve.
  closeAllAboveStandardBut(goRead, statusWrite);
  char go = 0;
  ssize_t got;
  do {
    got = ::read(goRead, &go, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1)
    _exit(127);
  // The program is not tied to that thread, which ends once the session has
  // started: like any program on a terminal it gets the hangup (SIGHUP) when
  // the host's end of the terminal closes, the host's death included.
  if (::prctl(PR_SET_PDEATHSIG, 0) != 0)
    fail(2);
  if (workingDirectory && ::chdir(workingDirectory) != 0)
    fail(1);
  ::execve(path, argv, envp);
  fail(2);
  _exit(127);
}

bool waitReadable(int fd, int cancelFd, short events, bool *cancelled) {
  pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0)
      return false;
    *cancelled = fds[1].revents != 0;
    return true;
  }
}

} // namespace

int32_t errorDomain() { return PTY_ERROR_DOMAIN_POSIX; }

uint64_t createThread(ThreadMain main, void *argument, Thread **out) {
  *out = nullptr;
  auto *start = new (std::nothrow) ThreadStart{main, argument};
  auto *thread = new (std::nothrow) Thread;
  if (!start || !thread) {
    delete start;
    delete thread;
    return ENOMEM;
  }
  const int failure = pthread_create(&thread->handle, nullptr, threadTrampoline, start);
  if (failure != 0) {
    delete start;
    delete thread;
    return static_cast<uint64_t>(failure);
  }
  *out = thread;
  return 0;
}

void joinThread(Thread *thread) {
  if (thread->joined)
    return;
  pthread_join(thread->handle, nullptr);
  thread->joined = true;
}

void closeThread(Thread *thread) {
  if (!thread->joined)
    pthread_detach(thread->handle);
  delete thread;
}

const char *searchPathVariable() { return std::getenv("PATH"); }

bool spawn(const PtySpawnOptions &options, const char *searchPath, Child **out, PtyError *error) {
  *out = nullptr;
  auto *child = new (std::nothrow) Child;
  if (!child) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, 8,
              "allocating Windows PTY session failed");
    return false;
  }
  int slave = -1;
  int goRead = -1;
  int statusWrite = -1;
  const auto failWith = [&](int kind, int number, const char *message) {
    fillPosix(error, kind, number, message);
    return false;
  };
  const bool made = [&]() -> bool {
    child->consoleFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (child->consoleFd < 0)
      return failWith(PTY_ERROR_IO, errno, "opening PTY failed");
    child->consoleMade = true;
    char slaveName[128];
    if (::grantpt(child->consoleFd) != 0 || ::unlockpt(child->consoleFd) != 0 ||
        ::ptsname_r(child->consoleFd, slaveName, sizeof slaveName) != 0)
      return failWith(PTY_ERROR_IO, errno, "opening PTY failed");
    struct winsize size = {static_cast<unsigned short>(options.size.rows),
                           static_cast<unsigned short>(options.size.columns), 0, 0};
    if (::ioctl(child->consoleFd, TIOCSWINSZ, &size) != 0)
      return failWith(PTY_ERROR_SPAWN_FAILED, errno, "opening PTY failed");
    slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
      return failWith(PTY_ERROR_IO, errno, "opening PTY failed");
    const int flags = ::fcntl(child->consoleFd, F_GETFL);
    ::fcntl(child->consoleFd, F_SETFL, flags | O_NONBLOCK);
    child->inputFd = ::fcntl(child->consoleFd, F_DUPFD_CLOEXEC, 3);
    child->outputFd = ::fcntl(child->consoleFd, F_DUPFD_CLOEXEC, 3);
    child->cancelOutput = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    child->cancelInput = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (child->inputFd < 0 || child->outputFd < 0 || child->cancelOutput < 0 ||
        child->cancelInput < 0)
      return failWith(PTY_ERROR_IO, errno, "creating PTY pipes failed");

    if (!allValidUtf8(options)) {
      fillError(error, PTY_ERROR_DOMAIN_WIN32, PTY_ERROR_OUT_OF_MEMORY, 8,
                "building Windows process arguments failed");
      return false;
    }
    const char *workingDirectory =
        options.workingDirectory && options.workingDirectory[0] ? options.workingDirectory : nullptr;
    if (workingDirectory) {
      struct stat info;
      if (::stat(workingDirectory, &info) != 0)
        return failWith(PTY_ERROR_WORKING_DIRECTORY_FAILED, errno,
                        "checking PTY working directory failed");
      if (!S_ISDIR(info.st_mode)) {
        fillError(error, PTY_ERROR_DOMAIN_WIN32, PTY_ERROR_WORKING_DIRECTORY_FAILED, 267,
                  "Windows working directory is not a directory");
        return false;
      }
    }
    std::string path;
    if (const int failure = resolveExecutable(options.executable, searchPath, &path); failure != 0)
      return failWith(kindForErrno(failure), failure, "creating PTY process failed");

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(options.executable));
    for (int32_t i = 0; i < options.argc; ++i)
      argv.push_back(const_cast<char *>(options.argv[i]));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (int32_t i = 0; i < options.envc; ++i)
      envp.push_back(const_cast<char *>(options.env[i]));
    envp.push_back(nullptr);

    int go[2];
    int status[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0)
      return failWith(PTY_ERROR_IO, errno, "creating PTY pipes failed");
    goRead = go[0];
    child->goFd = go[1];
    if (::pipe2(status, O_CLOEXEC) != 0)
      return failWith(PTY_ERROR_IO, errno, "creating PTY pipes failed");
    child->statusFd = status[0];
    statusWrite = status[1];

    const pid_t host = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
      return failWith(PTY_ERROR_SPAWN_FAILED, errno, "creating PTY process failed");
    if (pid == 0)
      runChild(host, slave, goRead, statusWrite, path.c_str(), argv.data(), envp.data(),
               workingDirectory);
    child->pid = pid;
    return true;
  }();
  closeFd(slave);
  closeFd(goRead);
  closeFd(statusWrite);
  if (made) {
    *out = child;
    return true;
  }
  closeFd(child->inputFd);
  closeFd(child->outputFd);
  closeFd(child->cancelOutput);
  closeFd(child->cancelInput);
  closeFd(child->goFd);
  closeFd(child->statusFd);
  if (child->consoleFd >= 0) {
    countPseudoConsoleClose();
    closeFd(child->consoleFd);
  }
  delete child;
  return false;
}

uint32_t pid(const Child *child) { return static_cast<uint32_t>(child->pid); }
bool hasJob(const Child *child) { return child->pid > 0; }
bool hasConsole(const Child *child) { return child->consoleMade; }

bool resume(Child *child, PtyError *error) {
  const char go = 'g';
  ssize_t sent;
  do {
    sent = ::send(child->goFd, &go, 1, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  const int sendError = sent == 1 ? 0 : errno;
  closeFd(child->goFd);
  // A peer that is gone was killed by a close before it read the go byte, or
  // failed and said why on the status pipe: both are told apart below, as a
  // resumed thread of a terminated process is on Windows.
  const bool childGone = sendError == EPIPE || sendError == ECONNRESET;
  if (sent != 1 && !childGone) {
    closeFd(child->statusFd);
    fillPosix(error, PTY_ERROR_SPAWN_FAILED, sendError, "resuming PTY process failed");
    return false;
  }
  // End of file: execve succeeded (or the child was killed before it ran).
  int message[2] = {0, 0};
  size_t got = 0;
  while (got < sizeof message) {
    const ssize_t n = ::read(child->statusFd, reinterpret_cast<char *>(message) + got,
                             sizeof message - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  closeFd(child->statusFd);
  if (got < sizeof message)
    return true;
  if (message[0] == 1)
    fillPosix(error, PTY_ERROR_WORKING_DIRECTORY_FAILED, message[1],
              "checking PTY working directory failed");
  else
    fillPosix(error, kindForErrno(message[1]), message[1], "creating PTY process failed");
  return false;
}

void resumeTerminated(Child *child) { closeMainThread(child); }

bool terminateJob(Child *child, PtyError *error) {
  std::lock_guard lock(child->reapLock);
  if (child->reaped)
    return true;
  if (::kill(-child->pid, SIGKILL) != 0) {
    fillPosix(error, PTY_ERROR_IO, errno, "terminating PTY process group failed");
    return false;
  }
  return true;
}

void terminateProcess(Child *child) {
  std::lock_guard lock(child->reapLock);
  if (!child->reaped)
    ::kill(child->pid, SIGKILL);
}

bool processSignalled(Child *child) {
  std::lock_guard lock(child->reapLock);
  if (child->reaped)
    return true;
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  return ::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

void waitProcess(Child *child) {
  std::lock_guard lock(child->reapLock);
  while (!child->reaped) {
    if (::waitpid(child->pid, &child->status, 0) >= 0 || errno != EINTR)
      child->reaped = true;
  }
}

WaitResult waitExit(Child *child, PtyError *error) {
  siginfo_t info;
  for (;;) {
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) == 0)
      break;
    if (errno != EINTR) {
      fillPosix(error, PTY_ERROR_IO, errno, "waiting for PTY process failed");
      return WaitResult::failed;
    }
  }
  waitProcess(child);
  return WaitResult::exited;
}

bool readExit(Child *child, int32_t *kind, uint32_t *value, PtyError *error) {
  std::lock_guard lock(child->reapLock);
  if (WIFEXITED(child->status)) {
    *kind = 0;
    *value = static_cast<uint32_t>(WEXITSTATUS(child->status));
    return true;
  }
  if (WIFSIGNALED(child->status)) {
    *kind = 1;
    *value = static_cast<uint32_t>(WTERMSIG(child->status));
    return true;
  }
  fillPosix(error, PTY_ERROR_IO, EINVAL, "reading PTY process exit failed");
  return false;
}

ReadResult readOutput(Child *child, void *buffer, size_t size, size_t *got, PtyError *error) {
  *got = 0;
  for (;;) {
    const ssize_t n = ::read(child->outputFd, buffer, size);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return ReadResult::data;
    }
    if (n == 0 || errno == EIO)
      return ReadResult::end; // every holder of the terminal's other side is gone
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN) {
      fillPosix(error, PTY_ERROR_IO, errno, "reading PTY output failed");
      return ReadResult::failed;
    }
    bool cancelled = false;
    if (!waitReadable(child->outputFd, child->cancelOutput, POLLIN, &cancelled)) {
      fillPosix(error, PTY_ERROR_IO, errno, "reading PTY output failed");
      return ReadResult::failed;
    }
    if (cancelled) {
      fillPosix(error, PTY_ERROR_IO, ECANCELED, "reading PTY output failed");
      return ReadResult::failed;
    }
  }
}

size_t readReadyOutput(Child *child, void *buffer, size_t size) {
  // The descriptor is non-blocking, so EAGAIN means nothing is ready.
  for (;;) {
    const ssize_t n = ::read(child->outputFd, buffer, size);
    if (n > 0)
      return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR)
      continue;
    return 0;
  }
}

bool writeInput(Child *child, const void *bytes, size_t size, size_t *written, PtyError *error) {
  *written = 0;
  for (;;) {
    const ssize_t n = ::write(child->inputFd, bytes, size);
    if (n > 0) {
      *written = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      fillPosix(error, PTY_ERROR_IO, EIO, "writing PTY input failed");
      return false;
    }
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN) {
      fillPosix(error, PTY_ERROR_IO, errno, "writing PTY input failed");
      return false;
    }
    bool cancelled = false;
    if (!waitReadable(child->inputFd, child->cancelInput, POLLOUT, &cancelled)) {
      fillPosix(error, PTY_ERROR_IO, errno, "writing PTY input failed");
      return false;
    }
    if (cancelled) {
      fillPosix(error, PTY_ERROR_IO, ECANCELED, "writing PTY input failed");
      return false;
    }
  }
}

void cancelIo(Child *child, Direction direction, Thread *) {
  const int fd = direction == Direction::output ? child->cancelOutput : child->cancelInput;
  const eventfd_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(fd, &one, sizeof one);
}

bool hasReleaseFunction(const Child *) { return false; }
bool releaseConsole(Child *) { return false; }

void closeConsole(Child *child) { closeFd(child->consoleFd); }

bool resizeConsole(Child *child, PtySize size, PtyError *error) {
  struct winsize value = {static_cast<unsigned short>(size.rows),
                          static_cast<unsigned short>(size.columns), 0, 0};
  if (::ioctl(child->consoleFd, TIOCSWINSZ, &value) != 0) {
    fillPosix(error, PTY_ERROR_IO, errno, "resizing PTY failed");
    return false;
  }
  return true;
}

bool signalsSupported() { return true; }

bool signalForeground(Child *child, int32_t signalNumber, PtyError *error) {
  if (signalNumber < 1 || signalNumber >= NSIG) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_INVALID_ARGUMENT, 87,
              "invalid PTY signal");
    return false;
  }
  std::lock_guard lock(child->reapLock);
  if (child->reaped)
    return true;
  const pid_t group = ::tcgetpgrp(child->outputFd);
  if (group <= 0) {
    fillPosix(error, PTY_ERROR_IO, errno, "reading PTY foreground process group failed");
    return false;
  }
  if (::kill(-group, signalNumber) != 0) {
    fillPosix(error, PTY_ERROR_IO, errno, "signalling PTY process group failed");
    return false;
  }
  return true;
}

void closeMainThread(Child *child) {
  closeFd(child->goFd);
  closeFd(child->statusFd);
}

void closeHandles(Child *child) {
  closeMainThread(child);
  closeFd(child->inputFd);
  closeFd(child->outputFd);
  closeFd(child->cancelOutput);
  closeFd(child->cancelInput);
  if (child->pid > 0) {
    {
      std::lock_guard lock(child->reapLock);
      if (!child->reaped && ::kill(-child->pid, SIGKILL) != 0)
        ::kill(child->pid, SIGKILL);
    }
    waitProcess(child);
  }
}

void freeChild(Child *child) {
  closeFd(child->consoleFd);
  delete child;
}

} // namespace ptyrelay::os
