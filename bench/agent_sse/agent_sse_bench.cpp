// Decoding the agent's event stream, against the least a reader must do with
// the same bytes: split them at "\n" and read each data line with the same
// JSON reader. The stream holds small events and a few 4 MiB tool outputs;
// both sides get it in 64 KiB and in 1 KiB pieces.
//
// Each repetition times one pass of each side, interleaved, in alternating
// order; the program prints the median ratio beside the goal and the rate.
// Usage: agent_sse_bench [repetitions] [MiB]

#include "app/agent/sse_decoder.h"
#include "bench/support/goal.h"
#include "bench/support/median.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace tarnwick;
using tarnwick::bench::median;

namespace {

// The decoder may take at most one and a half times as long as the plain split and read. The
// result is only printed: missing the goal does not change the exit code.
constexpr double kGoal = 1.5;

struct Stream {
  QByteArray bytes;
  int events = 0;
};

// Adds whole events until the target is reached, so the stream can run past it by up to one event.
// The count kept alongside is what both passes are checked against.
Stream makeStream(qsizetype mebibytes) {
  Stream out;
  const qsizetype target = mebibytes * 1024 * 1024;
  const QByteArray bigOutput = QByteArray(4 * 1024 * 1024, 'o');
  for (int i = 0; out.bytes.size() < target; ++i) {
    const QByteArray n = QByteArray::number(i);
    QByteArray data;
    // True for i = 19999, 39999 and so on: one large tool output after 19999 small events.
    if (i % 20000 == 19999) {
      data = R"({"type":"message.part.updated","properties":{"part":{"messageID":"m","id":"t)" + n +
             R"(","type":"tool","state":{"title":"Run","output":")" + bigOutput + R"("}}}})";
    } else {
      data = R"({"type":"message.part.delta","properties":{"messageID":"m)" + n +
             R"(","partID":"p","delta":"caf\u00e9 ✓ some words of the answer )" + n + R"("}})";
    }
    out.bytes += "data: " + data + "\n\n";
    ++out.events;
  }
  return out;
}

int decodeEvents(const Stream &stream, qsizetype piece) {
  SseDecoder decoder;
  int events = 0;
  for (qsizetype at = 0; at < stream.bytes.size(); at += piece) {
    // The last piece is usually shorter, and the minimum keeps the slice inside the stream. An
    // event cut by a boundary is counted by the call that completes it.
    auto objects = decoder.feed(QByteArrayView(stream.bytes).sliced(at, std::min(piece, stream.bytes.size() - at)));
    events += int(objects.size());
    benchmark::DoNotOptimize(objects);
  }
  return events;
}

// An unfinished line stays in the buffer for the next piece. With "data: x\nda" the newline is at
// 7, start becomes 8, and the removal leaves "da" with searchFrom at 2. The next search thus
// covers new bytes only; otherwise a 4 MiB line arriving in 1 KiB pieces would be scanned again
// from its start for each piece.
int splitAndRead(const Stream &stream, qsizetype piece) {
  QByteArray buffer;
  qsizetype searchFrom = 0;
  int events = 0;
  for (qsizetype at = 0; at < stream.bytes.size(); at += piece) {
    buffer.append(QByteArrayView(stream.bytes).sliced(at, std::min(piece, stream.bytes.size() - at)));
    qsizetype start = 0;
    for (qsizetype end; (end = buffer.indexOf('\n', searchFrom)) >= 0; searchFrom = start = end + 1) {
      const QByteArrayView line = QByteArrayView(buffer).sliced(start, end - start);
      // The continue still runs the loop's step, so start also moves past the blank lines between
      // events.
      if (!line.startsWith("data: "))
        continue;
      const QString text = QString::fromUtf8(line.sliced(6));
      auto value = parseOrderedJson(QStringView(text), SseDecoder::kMaxJsonDepth);
      events += value ? 1 : 0;
      benchmark::DoNotOptimize(value);
    }
    buffer.remove(0, start);
    searchFrom = buffer.size();
  }
  return events;
}

// A pass that lost events would look fast, so a wrong count gives -1, which the caller treats as
// failure.
double seconds(const std::function<int()> &pass, int expected) {
  const auto start = std::chrono::steady_clock::now();
  const int events = pass();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return events == expected ? s : -1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The floor of 8 MiB guarantees a large event: the 19999 small ones before it take less than 3
  // MiB.
  const qsizetype mebibytes = argc > 2 ? std::max(8, std::atoi(argv[2])) : 256;
  const Stream stream = makeStream(mebibytes);
  const double mib = stream.bytes.size() / 1048576.0;
  std::printf("%d events, %.1f MiB per pass\n", stream.events, mib);
  for (const qsizetype piece : {qsizetype(64 * 1024), qsizetype(1024)}) {
    std::vector<double> ratios;
    double decodeTotal = 0;
    for (int rep = 0; rep < repetitions; ++rep) {
      const auto decode = [&] { return decodeEvents(stream, piece); };
      const auto baseline = [&] { return splitAndRead(stream, piece); };
      double d, b;
      // Swapping the order on each repetition keeps one side from always running first and gaining
      // or losing by it.
      if (rep % 2 == 0) {
        d = seconds(decode, stream.events);
        b = seconds(baseline, stream.events);
      } else {
        b = seconds(baseline, stream.events);
        d = seconds(decode, stream.events);
      }
      // Zero is refused as well, since b is a divisor below.
      if (d <= 0 || b <= 0) {
        std::fprintf(stderr, "not every event was read\n");
        return 1;
      }
      ratios.push_back(d / b);
      decodeTotal += d;
      std::printf("piece %6lld rep %d: decoder %.0f ms, split+read %.0f ms, ratio %.2f\n",
                  static_cast<long long>(piece), rep + 1, d * 1000, b * 1000, d / b);
    }
    // The ratio is the median over the repetitions, while the rate uses the summed time: 5 passes
    // of 256 MiB in 10 s print 128 MiB/s.
    const double ratio = median(ratios);
    std::printf("piece %lld: decoder %.0f MiB/s; time ratio decoder / split at \\n and read (median of %d): "
                "%.2f (goal: at most %.1f) %s\n",
                static_cast<long long>(piece), mib * repetitions / decodeTotal, repetitions, ratio, kGoal,
                bench::goalWord(ratio <= kGoal));
  }
  return 0;
}
