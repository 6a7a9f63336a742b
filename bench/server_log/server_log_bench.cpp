// The server log view against a read-only QPlainTextEdit (at most 10 000
// blocks, the same font, the same 800 by 600 size), both rendered with
// QWidget::render after every step:
//   append: 20 000 records (mixed levels, every tenth with an error text,
//           some operations) reach a RunnerLog shown by a following view,
//           20 per event-loop turn with a frame after each burst; the
//           baseline appends the same rows' text in the same bursts;
//   scroll: with the log at its caps, page from top to bottom and paint
//           every page, against the baseline holding the same lines.
// Rounds alternate which side goes first; the program prints the median
// ratio of each measurement beside its goal, and whether it met it.
// Usage: server_log_bench [rounds]

#include "app/theme/app_theme.h"
#include "app/ui/server_log/server_log_view.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/fonts.h"
#include "kest/src/utils/text.h"
#include "bench/support/goal.h"
#include "bench/support/interleaved.h"
#include "bench/support/median.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using tarnwick::bench::goalWord;
using tarnwick::bench::median;

using namespace tarnwick;
using namespace std::chrono;

namespace {

constexpr int kRecords = 20000;
constexpr int kBurst = 20;
constexpr double kGoal = 2.0;
const QSize kSize(800, 600);

RunnerTime timeOf(int i) { return RunnerTime(milliseconds(1767600000000LL + qint64(i) * 37)); }

// The i-th entry and the text of its row.
struct Entry {
  std::optional<RunnerLogRecord> record;
  std::optional<RunnerOperation> operation;
  QString text;
};

Entry entry(int i) {
  Entry e;
  if (i % 50 == 49) {
    e.operation = RunnerOperation{QStringLiteral("Hot reload"), i % 100 != 99, milliseconds(40 + i % 900), timeOf(i)};
    e.text = QString(e.operation->success ? QChar(0x2713) : QChar(0x2717)) + QStringLiteral("     ") +
             formatLogClock(timeOf(i)) + QStringLiteral(" Hot reload (") +
             formatLogDuration(e.operation->duration) + QLatin1Char(')');
    return e;
  }
  static const RunnerLogLevel levels[] = {RunnerLogLevel::info, RunnerLogLevel::info, RunnerLogLevel::debug,
                                          RunnerLogLevel::info, RunnerLogLevel::warning, RunnerLogLevel::info,
                                          RunnerLogLevel::error};
  RunnerLogRecord r;
  r.time = timeOf(i);
  r.level = levels[i % 7];
  r.message = QStringLiteral("GET /api/orders/%1?expand=items 200 in %2 ms").arg(i).arg(3 + i % 40);
  if (i % 10 == 0)
    r.error = QStringLiteral("SocketException: Connection reset by peer (address 10.0.0.%1)").arg(i % 255);
  static const QString tags[] = {"debug", "info", "warn", "error", "fatal"};
  e.text = tags[int(r.level)].leftJustified(5) + QLatin1Char(' ') + formatLogClock(r.time) + QLatin1Char(' ') +
           r.message;
  if (r.error)
    e.text += QLatin1Char('\n') + *r.error;
  e.record = std::move(r);
  return e;
}

const std::vector<Entry> &entries() {
  static const std::vector<Entry> all = [] {
    std::vector<Entry> out;
    for (int i = 0; i < kRecords; ++i)
      out.push_back(entry(i));
    return out;
  }();
  return all;
}

void apply(RunnerLog &log, const Entry &e) {
  if (e.record)
    log.applyEvent(ServerLogEvent{*e.record});
  else
    log.applyEvent(OperationCompletedEvent{QStringLiteral("op"), *e.operation});
}

// A themed top-level widget of the benchmark's size.
struct Host {
  Host() {
    host.resize(kSize);
    new kest::KestTheme(&host, buildLightTheme());
    new kest::KestDefaultTextStyle(&host, kest::TextStyle{.fontSize = 14.0, .fontFamily = QStringLiteral("Inter")});
    host.show();
  }
  void frame() {
    image.fill(Qt::transparent);
    host.render(&image);
  }
  QWidget host;
  QImage image{kSize, QImage::Format_ARGB32_Premultiplied};
};

QPlainTextEdit *baselineEdit(QWidget *parent) {
  auto *edit = new QPlainTextEdit(parent);
  edit->setReadOnly(true);
  edit->setMaximumBlockCount(10000);
  edit->setFont(kest::toQFont(logMonoStyle()));
  edit->setGeometry(QRect(QPoint(), kSize));
  edit->show();
  return edit;
}

double secondsOf(const std::function<void()> &run) {
  const auto start = steady_clock::now();
  run();
  return duration<double>(steady_clock::now() - start).count();
}

double appendView() {
  Host host;
  RunnerLog log;
  LogViewController controller;
  auto *view = new ServerLogView(&log, ServerLogSource{}, &controller, std::nullopt, &host.host);
  view->setGeometry(host.host.rect());
  view->show();
  QCoreApplication::processEvents();
  const double s = secondsOf([&] {
    const auto &all = entries();
    for (size_t at = 0; at < all.size(); at += kBurst) {
      for (size_t i = at; i < std::min(all.size(), at + kBurst); ++i)
        apply(log, all[i]);
      QCoreApplication::sendPostedEvents(); // the turn's coalesced pass
      host.frame();
    }
  });
  if (!view->rows() || !view->rows()->follow() || view->rows()->offset() != view->rows()->maxOffset())
    std::fprintf(stderr, "the view did not follow\n");
  return s;
}

double appendBaseline() {
  Host host;
  QPlainTextEdit *edit = baselineEdit(&host.host);
  QCoreApplication::processEvents();
  return secondsOf([&] {
    const auto &all = entries();
    for (size_t at = 0; at < all.size(); at += kBurst) {
      for (size_t i = at; i < std::min(all.size(), at + kBurst); ++i)
        edit->appendPlainText(all[i].text);
      QCoreApplication::sendPostedEvents();
      host.frame();
    }
  });
}

// The log at its caps: 5000 of the studio's records and 5000 of the runner's.
void fillToCaps(RunnerLog &log) {
  const auto &all = entries();
  for (int i = 0; i < int(RunnerLog::kMaxLocalRecords); ++i)
    log.addLocal(all[size_t(i)].record ? all[size_t(i)].record->message : QStringLiteral("Hot reload"),
                 RunnerLogLevel::info, std::nullopt, timeOf(2 * i));
  for (int i = 0; i < int(RunnerLog::kMaxRunnerItems); ++i)
    apply(log, all[size_t(i)]);
}

int pages = 0;

double scrollView() {
  Host host;
  RunnerLog log;
  fillToCaps(log);
  LogViewController controller;
  auto *view = new ServerLogView(&log, ServerLogSource{}, &controller, std::nullopt, &host.host);
  view->setGeometry(host.host.rect());
  view->show();
  QCoreApplication::processEvents();
  ServerLogRows *rows = view->rows();
  if (!rows->isVisible())
    std::fprintf(stderr, "the rows are not shown\n");
  return secondsOf([&] {
    pages = 0;
    rows->setOffset(0);
    for (;;) {
      host.frame();
      ++pages;
      if (rows->offset() >= rows->maxOffset())
        break;
      rows->setOffset(rows->offset() + rows->viewport()->height());
    }
  });
}

double scrollBaseline() {
  Host host;
  QPlainTextEdit *edit = baselineEdit(&host.host);
  RunnerLog log;
  fillToCaps(log);
  // The same lines: each row's text, through a view that is never shown.
  auto *texts = new ServerLogView(&log, ServerLogSource{}, nullptr, std::nullopt, &host.host);
  texts->hide();
  ServerLogRows *rows = texts->rows();
  QStringList lines;
  for (int i = 0; i < rows->rowCount(); ++i)
    lines << rows->rowText(i);
  edit->setPlainText(lines.join(QLatin1Char('\n')));
  QCoreApplication::processEvents();
  QScrollBar *bar = edit->verticalScrollBar();
  return secondsOf([&] {
    bar->setValue(0);
    for (;;) {
      host.frame();
      if (bar->value() >= bar->maximum())
        break;
      bar->setValue(bar->value() + bar->pageStep());
    }
  });
}

void measure(const char *name, const std::function<double()> &ours, const std::function<double()> &baseline,
             int rounds) {
  std::printf("%s\n%-6s %12s %12s %8s\n", name, "round", "view ms", "baseline ms", "ratio");
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    double a, b;
    if (round % 2 == 0) {
      a = ours();
      b = baseline();
    } else {
      b = baseline();
      a = ours();
    }
    ratios.push_back(a / b);
    std::printf("%-6d %12.1f %12.1f %8.2f\n", round + 1, a * 1000, b * 1000, a / b);
  }
  const double ratio = median(ratios);
  std::printf("%s: time ratio, view / plain text edit (median of %d): %.2f (goal: at most %.1f) %s\n\n", name,
              rounds, ratio, kGoal, goalWord(ratio <= kGoal));
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList missing = kest::loadKitFonts(QStringLiteral(KEST_BUILD_FONTS_DIR));
  if (!missing.isEmpty()) {
    std::fprintf(stderr, "missing kit fonts: %s\n", qPrintable(missing.join(", ")));
    return 1;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  entries();
  // One untimed round of each warms the font caches and the allocator.
  appendView();
  appendBaseline();
  measure("append (20 000 records, 20 per turn, a frame per burst)", appendView, appendBaseline, rounds);
  measure("scroll (the log at its caps, every page painted)", scrollView, scrollBaseline, rounds);
  std::printf("%d pages per scroll\n", pages);
  return 0;
}
