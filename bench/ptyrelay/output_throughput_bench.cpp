// Output throughput of a session streaming 256 MiB with prompt
// acknowledgements, against a bare blocking read loop on a pty running the
// same command, measured in the same run. Prints the ratio (goal: at least
// 0.8) and fails when more than the credit window was ever unacknowledged.
#include "ptyrelay_host/ptyrelay.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t streamBytes = 256ull << 20;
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

// --- the session, with a consumer thread that acknowledges promptly ----------

struct Consumer {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<char>> chunks;
  bool outputClosed = false;
  bool sessionClosed = false;
  std::atomic<uint64_t> posted{0};
  std::atomic<uint64_t> acknowledged{0};
  std::atomic<bool> windowExceeded{false};
};

Consumer consumer;

int32_t post(void *, int64_t, const PtyEventValue *values, size_t count) {
  const int32_t kind = static_cast<int32_t>(values[0].integer);
  std::lock_guard lock(consumer.lock);
  if (kind == PTY_EVENT_OUTPUT && count == 2) {
    const auto *bytes = static_cast<const char *>(values[1].data);
    const uint64_t inFlight = consumer.posted.fetch_add(values[1].length) + values[1].length -
                              consumer.acknowledged.load();
    if (inFlight > creditWindow)
      consumer.windowExceeded = true;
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
  }
  consumer.posted = 0;
  consumer.acknowledged = 0;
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
    total += chunk.size();
    consumer.acknowledged.fetch_add(chunk.size());
    pty_session_ack_output(session, chunk.size());
    lock.lock();
  }
  lock.unlock();
  pty_session_begin_close(session);
  lock.lock();
  consumer.changed.wait(lock, [] { return consumer.sessionClosed; });
  lock.unlock();
  pty_session_release(session);
  return total;
}

void checkBytes(benchmark::State &state, uint64_t total) {
  if (total != streamBytes)
    state.SkipWithError("the stream was cut short");
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_BarePtyReadLoop(benchmark::State &state) {
  for (auto _ : state)
    checkBytes(state, bareReadLoop());
}

void BM_SessionOutput(benchmark::State &state) {
  for (auto _ : state)
    checkBytes(state, sessionStream());
}

BENCHMARK(BM_BarePtyReadLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionOutput)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &run : runs)
      seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char **argv) {
  const PtyEventPosting posting{PTY_EVENT_POSTING_VERSION, sizeof(PtyEventPosting), nullptr, post};
  if (pty_init_event_posting(&posting) != 0)
    return 2;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double bare = reporter.seconds["BM_BarePtyReadLoop/iterations:3/real_time"];
  const double session = reporter.seconds["BM_SessionOutput/iterations:3/real_time"];
  if (bare > 0 && session > 0)
    std::printf("session/bare throughput ratio: %.3f (goal >= 0.8)\n", bare / session);
  if (consumer.windowExceeded) {
    std::printf("FAILED: more than the credit window was unacknowledged\n");
    return 1;
  }
  std::printf("credit window never exceeded\n");
  return 0;
}
