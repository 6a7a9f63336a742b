// A stand-in for a long-running child of the studio (the coding agent, a
// cloud publish run): it waits for signals and does nothing else. Tests run
// it through links named like the real programs.
//
//   fake_process [--ignore-term] [--group]
//
// --ignore-term ignores SIGTERM, so only SIGKILL ends it. --group makes it a
// process-group leader with one child in its group. Once set up it prints
// "ready <pid>" (with --group "ready <pid> <child pid>") on stdout.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv) {
  bool ignoreTerm = false;
  bool group = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ignore-term") == 0)
      ignoreTerm = true;
    else if (std::strcmp(argv[i], "--group") == 0)
      group = true;
  }
  if (ignoreTerm)
    std::signal(SIGTERM, SIG_IGN);
  pid_t child = 0;
  if (group) {
    if (setpgid(0, 0) != 0)
      return 1;
    child = fork();
    if (child < 0)
      return 1;
    if (child == 0) {
      for (;;)
        pause();
    }
    std::printf("ready %d %d\n", int(getpid()), int(child));
  } else {
    std::printf("ready %d\n", int(getpid()));
  }
  std::fflush(stdout);
  for (;;)
    pause();
}
