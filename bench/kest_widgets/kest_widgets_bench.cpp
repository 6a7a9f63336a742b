// The cost of the kit's button against Qt's push button, each side measured
// in the same run. Rounds alternate which side goes first; each round times
// a slice of both, and the median of the per-round ratios is printed.
//  - Build, first paint and destruction of a host of 300 buttons with text
//    (made, placed at their size hints, their posted events delivered,
//    rendered once, destroyed, and the events the tear-down left
//    delivered). Goal: at most 2.5 times.
//  - One repaint frame of all of them after a theme change (the kit theme's
//    data, a new palette for the push buttons). Goal: at most 3 times.
// `--only kit|push CALLS` builds, paints and destroys one side CALLS times
// in `measuredCalls` and prints nothing else: a steady load for an
// instruction counter (see README.md).
#include "bench/support/goal.h"
#include "bench/support/interleaved.h"
#include "kest/src/components/button.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/fonts.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/theme/theme_fixtures.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace kest;
using namespace tarnwick::bench;
using Clock = std::chrono::steady_clock;

constexpr int kButtons = 300;
constexpr int kColumns = 10;
constexpr int kRounds = 11;
// Each side of a round runs for about this long.
constexpr double kSliceSeconds = 0.2;

KestThemeData::Ptr themeOf(bool dark) {
  return KestThemeData::create(
      {.colorScheme = KestColorScheme::create(dark ? test::darkColors() : test::lightColors()),
       .brightness = dark ? Brightness::dark : Brightness::light,
       .radius = BorderRadius::circular(8)});
}

QString label(int i) { return QStringLiteral("Button %1").arg(i + 1); }

// Places the buttons in rows at their size hints, as a form would.
template <class Place> void placeAll(const std::vector<QWidget *> &buttons, Place place) {
  int x = 0, y = 0, rowHeight = 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const QSize hint = buttons[i]->sizeHint();
    if (i % kColumns == 0 && i > 0) {
      x = 0;
      y += rowHeight + 4;
      rowHeight = 0;
    }
    place(buttons[i], QRect(QPoint(x, y), hint));
    x += hint.width() + 4;
    rowHeight = std::max(rowHeight, hint.height());
  }
}

// A host of buttons of one side, and the canvas it paints on.
struct Side {
  virtual ~Side() = default;
  virtual std::unique_ptr<QWidget> build() = 0;
  // A theme change: light to dark and back.
  virtual void retheme(QWidget *host, bool dark) = 0;
};

QImage &canvas() {
  static QImage image(QSize(1400, 500), QImage::Format_ARGB32_Premultiplied);
  return image;
}

void paint(QWidget *host) {
  canvas().fill(Qt::transparent);
  host->render(&canvas(), QPoint(), QRegion(), QWidget::DrawChildren);
}

struct PushButtons : Side {
  std::unique_ptr<QWidget> build() override {
    auto host = std::make_unique<QWidget>();
    host->resize(canvas().size());
    std::vector<QWidget *> buttons;
    for (int i = 0; i < kButtons; ++i)
      buttons.push_back(new QPushButton(label(i), host.get()));
    placeAll(buttons, [](QWidget *b, QRect r) { b->setGeometry(r); });
    return host;
  }
  void retheme(QWidget *host, bool dark) override {
    QPalette palette = host->palette();
    palette.setColor(QPalette::Button, dark ? QColor(0x0F172A) : QColor(0xF8FAFC));
    palette.setColor(QPalette::ButtonText, dark ? QColor(0xF8FAFC) : QColor(0x0F172A));
    host->setPalette(palette);
  }
};

struct KitButtons : Side {
  std::unique_ptr<QWidget> build() override {
    auto host = std::make_unique<QWidget>();
    host->resize(canvas().size());
    static const auto theme = themeOf(false);
    new KestTheme(host.get(), theme);
    std::vector<QWidget *> buttons;
    for (int i = 0; i < kButtons; ++i)
      buttons.push_back(new KestButton({}, new KestText({.text = label(i)}), host.get()));
    placeAll(buttons, [](QWidget *b, QRect r) { KestWidget::placeBox(b, r); });
    return host;
  }
  void retheme(QWidget *host, bool dark) override {
    static const auto light = themeOf(false), darkTheme = themeOf(true);
    host->findChild<KestTheme *>()->setData(dark ? darkTheme : light);
  }
};

// Rounds are printed in milliseconds.
Interleaving interleaving(const char *name) {
  return {kRounds, kSliceSeconds, [name](int round, double base, double meas) {
            std::printf("%s, round %d: push buttons %.2f ms, kit buttons %.2f ms\n", name, round, base * 1e3,
                        meas * 1e3);
          }};
}

double elapsed(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The events a turn of the event loop would deliver now, deferred
// deletions included.
void runPostedEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A screen's life: built, its posted events delivered (the polish request
// Qt posts for every widget), painted once, destroyed, and the events its
// tear-down left delivered.
Slice buildAndPaint(std::shared_ptr<Side> side) {
  return loopOf([side] {
    std::unique_ptr<QWidget> host = side->build();
    runPostedEvents();
    paint(host.get());
    host.reset();
    runPostedEvents();
  });
}

Slice repaintFrame(std::shared_ptr<Side> side) {
  auto host = std::shared_ptr<QWidget>(side->build());
  paint(host.get());
  auto dark = std::make_shared<bool>(false);
  return sumOf([side, host, dark] {
    *dark = !*dark;
    const auto start = Clock::now();
    side->retheme(host.get(), *dark);
    paint(host.get());
    return elapsed(start);
  });
}

// Kept out of line: an instruction counter collects inside it alone.
[[gnu::noinline]] void measuredCalls(const Slice &side, long calls) { side(calls); }

} // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Both sides draw their labels in the kit's text face.
  const QStringList missing = loadKitFonts(QStringLiteral(KEST_BUILD_FONTS_DIR));
  if (missing.contains(QStringLiteral("Inter")))
    std::fprintf(stderr, "warning: the kit's Inter faces are missing; text uses a fallback\n");
  QApplication::setFont(QFont(QStringLiteral("Inter"), 10));
  canvas();

  const auto push = std::make_shared<PushButtons>();
  const auto kit = std::make_shared<KitButtons>();
  if (argc == 4 && QByteArray(argv[1]) == "--only") {
    const Slice side = buildAndPaint(QByteArray(argv[2]) == "kit" ? std::shared_ptr<Side>(kit) : push);
    side(1); // what a first call sets up once
    measuredCalls(side, QByteArray(argv[3]).toLong());
    return 0;
  }
  const double build = medianRatio(interleaving("build, first paint and destruction"), buildAndPaint(push), buildAndPaint(kit));
  const double repaint = medianRatio(interleaving("repaint frame"), repaintFrame(push), repaintFrame(kit));
  std::printf("build, first paint and destruction of %d kit buttons / push buttons: %.2fx (median "
              "of %d, goal: at most 2.5x) %s\n",
              kButtons, build, kRounds, goalWord(build <= 2.5));
  std::printf("repaint frame of %d kit buttons / push buttons after a theme change: %.2fx (median "
              "of %d, goal: at most 3x) %s\n",
              kButtons, repaint, kRounds, goalWord(repaint <= 3));
  return 0;
}
