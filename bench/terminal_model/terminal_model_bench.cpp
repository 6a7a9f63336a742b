// 16 MiB of typical program output (text with colour changes, scrolling into
// the scroll-back, some multi-byte characters) written into the terminal
// model, against the same bytes in the same chunks written into a bare
// libvterm screen whose callbacks do nothing. Rounds alternate which side
// goes first; the median of the per-round ratios is printed.

#include "standins/terminal/terminal_model.h"

#include <QCoreApplication>
#include <QString>

#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr qsizetype kTotalBytes = 16 * 1024 * 1024;
constexpr qsizetype kChunkBytes = 4096;
constexpr int kRounds = 9;
constexpr double kGoal = 0.8;

// Chunks are cut only between lines, so no escape sequence or multi-byte character spans two
// chunks, and main can decode each chunk on its own.
std::vector<QByteArray> outputChunks() {
  static const char *colours[] = {"\x1b[32m", "\x1b[1;34m", "\x1b[38;5;208m", "\x1b[0m", "\x1b[38;2;90;160;255m"};
  std::vector<QByteArray> chunks;
  QByteArray chunk;
  qsizetype total = 0;
  for (int i = 0; total < kTotalBytes; ++i) {
    QByteArray line = colours[i % 5];
    line += "[" + QByteArray::number(i) + "] compiling lib/src/module_" + QByteArray::number(i % 97) + ".dart";
    line += "\x1b[0m ";
    if (i % 7 == 0)
      line += "\xe2\x9c\x93 done \xe2\x80\x94 \xe4\xb8\x96\xe7\x95\x8c";
    else
      line += "in " + QByteArray::number(i % 1000) + " ms";
    line += "\r\n";
    // A chunk holding 4060 bytes and a 50-byte line would make 4110, over 4096, so the 4060 bytes
    // go out and the line starts the next chunk. Only pushed chunks count towards the total.
    if (chunk.size() + line.size() > kChunkBytes) {
      total += chunk.size();
      chunks.push_back(chunk);
      chunk.clear();
    }
    // After the last push this line lands in a chunk that is not returned; the total has already
    // been reached.
    chunk += line;
  }
  return chunks;
}

int noDamage(VTermRect, void *) { return 1; }
int noPush(int, const VTermScreenCell *, void *) { return 1; }

double bareSeconds(const std::vector<QByteArray> &chunks) {
  VTerm *vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen *screen = vterm_obtain_screen(vt);
  // libvterm keeps the pointer, not a copy, so this struct must outlive every write below.
  // Callbacks left null are skipped.
  VTermScreenCallbacks callbacks{};
  callbacks.damage = &noDamage;
  callbacks.sb_pushline = &noPush;
  vterm_screen_set_callbacks(screen, &callbacks, nullptr);
  vterm_screen_enable_altscreen(screen, 1);
  // The screen must be reset before its first input; doing it here keeps set-up out of the timing.
  vterm_screen_reset(screen, 1);
  const auto start = std::chrono::steady_clock::now();
  for (const QByteArray &chunk : chunks)
    vterm_input_write(vt, chunk.constData(), size_t(chunk.size()));
  const auto end = std::chrono::steady_clock::now();
  vterm_free(vt);
  return std::chrono::duration<double>(end - start).count();
}

double modelSeconds(const std::vector<QString> &chunks) {
  tarnwick::TerminalModel model;
  const auto start = std::chrono::steady_clock::now();
  for (const QString &chunk : chunks)
    model.write(chunk);
  const auto end = std::chrono::steady_clock::now();
  // Lines are under 100 bytes, so 16 MiB scrolls far more than 10000 of them away and the
  // scroll-back must end full. A mismatch only warns; the time still counts.
  if (model.scrollbackLineCount() != 10000)
    std::fprintf(stderr, "unexpected scroll-back size %d\n", model.scrollbackLineCount());
  return std::chrono::duration<double>(end - start).count();
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const std::vector<QByteArray> bytes = outputChunks();
  // The model takes QString, so decoding happens once up front and stays out of its time.
  std::vector<QString> decoded;
  for (const QByteArray &chunk : bytes)
    decoded.push_back(QString::fromUtf8(chunk));

  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double bare, model;
    if (round % 2 == 0) {
      bare = bareSeconds(bytes);
      model = modelSeconds(decoded);
    } else {
      model = modelSeconds(decoded);
      bare = bareSeconds(bytes);
    }
    // Throughput is the inverse of time, hence bare over model: 80 ms against 100 ms gives 0.80,
    // and higher is better.
    ratios.push_back(bare / model);
    std::printf("round %d: libvterm alone %.1f ms, terminal model %.1f ms\n", round, bare * 1e3, model * 1e3);
  }
  std::sort(ratios.begin(), ratios.end());
  // With nine rounds, index 4 is the true middle; an even count would give the upper of the two
  // middle values.
  const double median = ratios[ratios.size() / 2];
  std::printf("terminal model throughput / libvterm alone: %.2f (median of %d, goal: at least %.1f) %s\n", median,
              kRounds, kGoal, median >= kGoal ? "met" : "NOT MET");
  // A missed goal shows only in the printed text, not in the exit code.
  return 0;
}
