// A host that ends in the middle of a session's start: it starts the program
// of its arguments on a terminal, with its own environment as the
// application passes its own, waits the given number of microseconds and
// _exits without closing anything, as a crash or a kill would end it.
//   ptyrelay_end_host <microseconds> <program> [arguments...]
#include "ptyrelay_host/ptyrelay.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

int32_t dropEvent(void *, int64_t, const PtyEventValue *, size_t) { return 1; }

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return 2;
  const long delay = std::strtol(argv[1], nullptr, 10);
  static const PtyEventPosting posting{PTY_EVENT_POSTING_VERSION, sizeof(PtyEventPosting),
                                       nullptr, dropEvent};
  if (pty_init_event_posting(&posting) != 0)
    return 3;
  std::vector<const char *> env;
  for (char **entry = environ; *entry; ++entry)
    env.push_back(*entry);
  env.push_back(nullptr);
  PtySpawnOptions options{};
  options.executable = argv[2];
  options.argv = const_cast<const char *const *>(argv + 3);
  options.argc = argc - 3;
  options.env = env.data();
  options.envc = static_cast<int32_t>(env.size() - 1);
  options.size = PtySize{24, 80, 0, 0};
  options.inputQueueCapacity = 1048576;
  options.outputCreditWindow = 262144;
  options.port = 1;
  PtySession *session = nullptr;
  PtyError error;
  if (pty_session_start(&options, &session, &error) != 1)
    return 4;
  if (delay > 0) {
    const timespec wait{delay / 1000000, (delay % 1000000) * 1000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);
  }
  _exit(0);
}
