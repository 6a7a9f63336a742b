// Reading runner events off the wire into the runner log, against reading
// the same bytes with the JSON parser alone. Both sides split the byte
// stream into lines and check their UTF-8 as the line channel does; the
// full side then goes through the peer and the client into the log.
//
// Each repetition times a few passes of each side, interleaved, in
// alternating order; the program prints the median ratio of their times
// beside the goal. Usage: runner_log_bench [repetitions] [passes]

#include "app/runner/runner_client.h"
#include "app/runner/runner_log.h"
#include "bench/support/goal.h"
#include "bench/support/median.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using tarnwick::bench::median;

using namespace tarnwick;

namespace {

constexpr int kEvents = 200000;
constexpr double kGoal = 2.0;
// What one read of the socket hands the channel.
constexpr qsizetype kChunkBytes = 64 * 1024;

// What a busy runner sends: mostly log records, some app output and
// operations, one line each.
const QByteArray &eventStream() {
  static const QByteArray stream = [] {
    QByteArray out;
    for (int i = 0; i < kEvents; ++i) {
      const QByteArray n = QByteArray::number(i);
      QByteArray params;
      switch (i % 10) {
      case 0:
        params = R"({"event":"flutterLine","appId":"web","line":"\u001b[32mcompiled\u001b[0m lib/main.dart )" + n + R"("})";
        break;
      case 1:
        params = R"({"event":"operationStarted","id":"op)" + n + R"(","label":"Reload","startedAt":"2024-05-01T10:00:00.123456Z"})";
        break;
      case 2:
        params = R"({"event":"operationCompleted","operationId":"op)" + QByteArray::number(i - 1) +
                 R"(","label":"Reload","success":true,"durationMs":41.5,"completedAt":"2024-05-01T10:00:01.5Z"})";
        break;
      default:
        params = R"({"event":"log","level":"info","message":"GET /api/items/)" + n +
                 R"( 200 in 3 ms \u00b5s caf\u00e9 ✓","scope":{"id":"s)" + n + R"(","label":"HTTP"},"time":"2024-05-01T10:00:00.)" +
                 QByteArray::number(100000 + i % 900000) + R"(Z"})";
      }
      out += R"({"jsonrpc":"2.0","method":"event","params":)" + params + "}\n";
    }
    return out;
  }();
  return stream;
}

// Feeds the stream in socket-sized chunks to a splitter; answers the lines.
int splitStream(const LineSplitter::Sink &sink) {
  LineSplitter splitter;
  int lines = 0;
  const auto counting = [&](LineSplitter::Kind kind, const QByteArray &line) {
    ++lines;
    return kind == LineSplitter::Kind::line && sink(kind, line);
  };
  const QByteArray &stream = eventStream();
  for (qsizetype at = 0; at < stream.size(); at += kChunkBytes)
    if (!splitter.feed(QByteArrayView(stream).sliced(at, std::min(kChunkBytes, stream.size() - at)), counting))
      break;
  splitter.finish(counting);
  return lines;
}

// The far end of the wire: the stream's lines arrive as a socket's would.
class ReplayChannel final : public LineChannel {
public:
  void send(const QByteArray &) override {}
  void close() override {
    if (_open) {
      _open = false;
      emit closed();
    }
  }
  bool isOpen() const override { return _open; }
  int replay() {
    return splitStream([this](LineSplitter::Kind, const QByteArray &line) {
      emit lineReceived(line);
      return _open;
    });
  }

private:
  bool _open = true;
};

bool parseAlone() {
  const int lines = splitStream([](LineSplitter::Kind, const QByteArray &line) {
    QJsonDocument document = QJsonDocument::fromJson(line);
    benchmark::DoNotOptimize(document);
    return true;
  });
  return lines == kEvents;
}

bool decodeAndAppend() {
  auto *channel = new ReplayChannel;
  RunnerClient client{LineChannelPtr(channel)};
  RunnerLog log;
  QObject::connect(&client, &RunnerClient::eventReceived, &log,
                   [&log](const RunnerEvent &event) { log.applyEvent(event); });
  const int lines = channel->replay();
  benchmark::DoNotOptimize(log.version());
  return lines == kEvents && log.version() == kEvents;
}

// Seconds for `passes` runs of `pass`; negative when a pass went wrong.
double timePasses(const std::function<bool()> &pass, int passes) {
  double seconds = 0;
  for (int i = 0; i < passes; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = pass();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The dropped channels, outside the timed part.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!ok)
      return -1;
  }
  return seconds;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  eventStream();
  // One untimed pass of each warms caches and the allocator.
  if (!parseAlone() || !decodeAndAppend()) {
    std::fprintf(stderr, "not every event was read\n");
    return 1;
  }
  std::printf("%d events (%.1f MiB) per pass, %d passes per side and repetition\n", kEvents,
              eventStream().size() / 1048576.0, passes);
  std::printf("%-4s %14s %18s %8s\n", "rep", "parse alone ms", "decode+append ms", "ratio");
  std::vector<double> ratios;
  for (int rep = 0; rep < repetitions; ++rep) {
    double parse, full;
    if (rep % 2 == 0) {
      parse = timePasses(parseAlone, passes);
      full = timePasses(decodeAndAppend, passes);
    } else {
      full = timePasses(decodeAndAppend, passes);
      parse = timePasses(parseAlone, passes);
    }
    if (parse <= 0 || full <= 0) {
      std::fprintf(stderr, "not every event was read\n");
      return 1;
    }
    ratios.push_back(full / parse);
    std::printf("%-4d %14.1f %18.1f %8.2f\n", rep + 1, parse * 1000 / passes, full * 1000 / passes,
                full / parse);
  }
  const double ratio = median(ratios);
  std::printf("time ratio, decode and append / split and parse alone (median of %d): %.2f (goal: at most %.1f) %s\n",
              repetitions, ratio, kGoal, bench::goalWord(ratio <= kGoal));
  return 0;
}
