// Decoding runner events and appending them to the runner log, against
// parsing the same lines with the JSON parser alone.

#include "app/runner/runner_client.h"
#include "app/runner/runner_log.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace tarnwick;

namespace {

constexpr int kEvents = 200000;

// What a busy runner sends: mostly log records, some app output and
// operations.
const QList<QByteArray> &eventLines() {
  static const QList<QByteArray> lines = [] {
    QList<QByteArray> out;
    out.reserve(kEvents);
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
                 R"( 200 in 3 ms","scope":{"id":"s)" + n + R"(","label":"HTTP"},"time":"2024-05-01T10:00:00.)" +
                 QByteArray::number(100000 + i % 900000) + R"(Z"})";
      }
      out << R"({"jsonrpc":"2.0","method":"event","params":)" + params + "}";
    }
    return out;
  }();
  return lines;
}

// Hands prepared lines to whoever listens, as a socket would.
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
  void replay(const QList<QByteArray> &lines) {
    for (const QByteArray &line : lines)
      emit lineReceived(line);
  }

private:
  bool _open = true;
};

void parseOnly(benchmark::State &state) {
  const auto &lines = eventLines();
  for (auto _ : state) {
    for (const QByteArray &line : lines) {
      QJsonDocument document = QJsonDocument::fromJson(line);
      benchmark::DoNotOptimize(document);
    }
  }
  state.SetItemsProcessed(state.iterations() * lines.size());
}

void decodeAndAppend(benchmark::State &state) {
  const auto &lines = eventLines();
  for (auto _ : state) {
    auto *channel = new ReplayChannel;
    RunnerClient client{LineChannelPtr(channel)};
    RunnerLog log;
    QObject::connect(&client, &RunnerClient::eventReceived,
                     [&log](const RunnerEvent &event) { log.applyEvent(event); });
    channel->replay(lines);
    benchmark::DoNotOptimize(log.version());
    if (log.version() != kEvents)
      state.SkipWithError("not every event reached the log");
  }
  state.SetItemsProcessed(state.iterations() * lines.size());
}

BENCHMARK(parseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeAndAppend)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  eventLines();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto parse = reporter.times.find("parseOnly");
  const auto full = reporter.times.find("decodeAndAppend");
  if (parse != reporter.times.end() && full != reporter.times.end() && parse->second > 0)
    std::printf("decode and append / JSON parse alone, %d events: %.2f\n", kEvents,
                full->second / parse->second);
  benchmark::Shutdown();
  return 0;
}
