// Output throughput of a session streaming 128 MiB with prompt
// acknowledgements, against a bare blocking read loop on a pty running the
// same command. Each repetition runs both, in alternating order, so a change
// of load reaches both sides of a ratio. Prints every pair, then the median
// throughput ratio beside its goal (at least 0.8) and the median ratio of
// this process's CPU time (all its threads; the child's is the same on both
// sides and left out). Fails when a stream is cut short or more than the
// credit window was ever unacknowledged.
//
// Usage: ptyrelay_output_bench [repetitions]   (default 5)
#include "ptyrelay_host/ptyrelay.h"
#include "bench/support/goal.h"
#include "bench/support/median.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using tarnwick::bench::median;

namespace {

constexpr uint64_t streamBytes = 128ull << 20;
constexpr uint64_t creditWindow = 262144;
const std::string command =
    "stty raw -echo; yes | head -c " + std::to_string(streamBytes);

// --- baseline: the same child on a bare pty ---------------------------------

uint64_t bareReadLoop() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    std::abort();
  const char *slaveName = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slaveName, O_RDWR);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0), dup2(slave, 1), dup2(slave, 2);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  std::vector<char> buffer(65536);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = read(master, buffer.data(), buffer.size());
    if (n > 0)
      total += static_cast<uint64_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break; // EIO: the child and its terminal side are gone
  }
  close(master);
  waitpid(pid, nullptr, 0);
  return total;
}

// --- the session, with a consumer that acknowledges promptly -----------------

// Everything is guarded by `lock`, which the posting function takes too.
struct Consumer {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<char>> chunks;
  bool outputClosed = false;
  bool sessionClosed = false;
  uint64_t posted = 0;
  uint64_t acknowledged = 0; // counted only once the library was told
  uint64_t mostUnacknowledged = 0; // over every run
};

Consumer consumer;

int32_t post(void *, int64_t, const PtyEventValue *values, size_t count) {
  const int32_t kind = static_cast<int32_t>(values[0].integer);
  std::lock_guard lock(consumer.lock);
  if (kind == PTY_EVENT_OUTPUT && count == 2) {
    const auto *bytes = static_cast<const char *>(values[1].data);
    consumer.posted += values[1].length;
    consumer.mostUnacknowledged =
        std::max(consumer.mostUnacknowledged, consumer.posted - consumer.acknowledged);
    consumer.chunks.emplace_back(bytes, bytes + values[1].length); // the message's copy
  } else if (kind == PTY_EVENT_OUTPUT_CLOSED) {
    consumer.outputClosed = true;
  } else if (kind == PTY_EVENT_SESSION_CLOSED) {
    consumer.sessionClosed = true;
  }
  consumer.changed.notify_all();
  return 1;
}

uint64_t sessionStream() {
  const char *const argv[] = {"-c", command.c_str(), nullptr};
  const char *const env[] = {"PATH=/usr/bin:/bin", nullptr};
  PtySpawnOptions options{};
  options.executable = "/bin/sh";
  options.argv = argv;
  options.argc = 2;
  options.env = env;
  options.envc = 1;
  options.size = PtySize{24, 80, 0, 0};
  options.inputQueueCapacity = 1048576;
  options.outputCreditWindow = creditWindow;
  options.port = 1;
  {
    std::lock_guard lock(consumer.lock);
    consumer.chunks.clear();
    consumer.outputClosed = consumer.sessionClosed = false;
    consumer.posted = consumer.acknowledged = 0;
  }
  PtySession *session = nullptr;
  PtyError error;
  if (!pty_session_start(&options, &session, &error)) {
    std::fprintf(stderr, "start failed: %s\n", error.message);
    std::abort();
  }
  uint64_t total = 0;
  std::unique_lock lock(consumer.lock);
  for (;;) {
    consumer.changed.wait(lock, [] { return !consumer.chunks.empty() || consumer.outputClosed; });
    if (consumer.chunks.empty())
      break;
    std::vector<char> chunk = std::move(consumer.chunks.front());
    consumer.chunks.pop_front();
    lock.unlock();
    const uint64_t size = chunk.size(); // the application reads it here
    total += size;
    chunk = {};
    lock.lock();
    // Told first, counted after, both under the lock the post takes: a post
    // that spends this credit sees it counted, and no earlier post does.
    pty_session_ack_output(session, size);
    consumer.acknowledged += size;
  }
  lock.unlock();
  pty_session_begin_close(session);
  lock.lock();
  consumer.changed.wait(lock, [] { return consumer.sessionClosed; });
  lock.unlock();
  pty_session_release(session);
  return total;
}

// --- measuring --------------------------------------------------------------

struct Run {
  double seconds = 0;
  double cpuSeconds = 0; // this process, every thread
  bool complete = false;
};

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Run measure(uint64_t (*stream)()) {
  const double cpuBefore = processCpuSeconds();
  const auto before = std::chrono::steady_clock::now();
  const uint64_t total = stream();
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  run.cpuSeconds = processCpuSeconds() - cpuBefore;
  run.complete = total == streamBytes;
  return run;
}

double mebibytesPerSecond(const Run &run) {
  return static_cast<double>(streamBytes) / (1 << 20) / run.seconds;
}

} // namespace

int main(int argc, char **argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const PtyEventPosting posting{PTY_EVENT_POSTING_VERSION, sizeof(PtyEventPosting), nullptr, post};
  if (pty_init_event_posting(&posting) != 0)
    return 2;

  std::printf("%llu MiB per stream, credit window %llu bytes\n",
              static_cast<unsigned long long>(streamBytes >> 20),
              static_cast<unsigned long long>(creditWindow));
  std::printf("%-4s %-9s %10s %13s %7s %11s %14s %9s\n", "rep", "first", "bare MiB/s",
              "session MiB/s", "ratio", "bare CPU ms", "session CPU ms", "CPU ratio");
  std::vector<double> throughputRatios, cpuRatios;
  bool complete = true;
  for (int i = 0; i < repetitions; ++i) {
    const bool bareFirst = i % 2 == 0;
    Run bare, session;
    if (bareFirst) {
      bare = measure(bareReadLoop);
      session = measure(sessionStream);
    } else {
      session = measure(sessionStream);
      bare = measure(bareReadLoop);
    }
    complete = complete && bare.complete && session.complete;
    const double ratio = bare.seconds / session.seconds;
    const double cpuRatio = session.cpuSeconds / bare.cpuSeconds;
    throughputRatios.push_back(ratio);
    cpuRatios.push_back(cpuRatio);
    std::printf("%-4d %-9s %10.1f %13.1f %7.3f %11.0f %14.0f %9.3f\n", i + 1,
                bareFirst ? "bare" : "session", mebibytesPerSecond(bare),
                mebibytesPerSecond(session), ratio, bare.cpuSeconds * 1e3,
                session.cpuSeconds * 1e3, cpuRatio);
    std::fflush(stdout);
  }
  const double throughput = median(throughputRatios);
  std::printf("session/bare throughput ratio, median of %d: %.3f (goal >= 0.8) %s\n", repetitions, throughput,
              tarnwick::bench::goalWord(throughput >= 0.8));
  std::printf("session/bare CPU time of this process, median of %d: %.3f\n", repetitions,
              median(cpuRatios));
  int status = 0;
  if (!complete) {
    std::printf("FAILED: a stream was cut short\n");
    status = 1;
  }
  uint64_t most;
  {
    std::lock_guard lock(consumer.lock);
    most = consumer.mostUnacknowledged;
  }
  std::printf("most bytes unacknowledged: %llu of the window's %llu\n",
              static_cast<unsigned long long>(most), static_cast<unsigned long long>(creditWindow));
  if (most > creditWindow) {
    std::printf("FAILED: more than the credit window was unacknowledged\n");
    status = 1;
  }
  return status;
}
