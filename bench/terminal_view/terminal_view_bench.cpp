// Painting the terminal view at 200 by 60 cells into an image, frame after
// frame, each frame a fresh full screen written into the model first (not
// timed): a colour change about every 16 columns, some bold, a few wide
// characters. The baseline draws the same 60 lines into an image of the same
// size with one drawText per line in one colour. Rounds alternate which side
// goes first; the median of the per-round ratios is printed.

#include "app/theme/app_theme.h"
#include "app/ui/terminal/interactive_terminal_view.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/fonts.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using tarnwick::InteractiveTerminalView;
using tarnwick::TerminalModel;

constexpr int kColumns = 200;
constexpr int kRows = 60;
constexpr int kFrames = 30;
constexpr int kRounds = 9;
constexpr double kGoal = 2.0;

// Frame `frame`'s screen: escape sequences for the model, plain text for
// the baseline.
struct Screen {
  QString styled;
  QStringList plain;
};

Screen screenFor(int frame) {
  static const char16_t *colours[] = {u"\x1b[32m", u"\x1b[1;34m", u"\x1b[38;5;208m", u"\x1b[0m",
                                      u"\x1b[1;31m", u"\x1b[36m",  u"\x1b[38;2;90;160;255m"};
  Screen screen;
  screen.styled = QStringLiteral("\x1b[H");
  for (int row = 0; row < kRows; ++row) {
    QString plain;
    QString styled = QStringLiteral("\x1b[%1;1H").arg(row + 1);
    int column = 0;
    int run = 0;
    while (column < kColumns) {
      styled += QString::fromUtf16(colours[(row + run + frame) % 7]);
      const int end = std::min(kColumns, column + 16);
      for (; column < end; ++column) {
        // A few wide characters: one in every fourth line, taking two cells.
        if (row % 4 == 0 && column == 100 && column + 2 <= kColumns) {
          styled += QChar(0x4E16);
          plain += QChar(0x4E16);
          ++column;
          continue;
        }
        const QChar c(u'!' + (row * 7 + column * 3 + frame) % 90);
        styled += c;
        plain += c;
      }
      ++run;
    }
    styled += QStringLiteral("\x1b[0m");
    screen.styled += styled;
    screen.plain << plain;
  }
  return screen;
}

double viewSeconds(TerminalModel &model, InteractiveTerminalView &view, const std::vector<Screen> &screens,
                   QImage &image) {
  double seconds = 0;
  for (const Screen &screen : screens) {
    model.write(screen.styled);
    image.fill(Qt::transparent);
    const auto start = std::chrono::steady_clock::now();
    view.render(&image);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

double baselineSeconds(const std::vector<Screen> &screens, QImage &image) {
  const QFont font = InteractiveTerminalView::terminalFont();
  const double cellHeight = InteractiveTerminalView::cellSize().height();
  double seconds = 0;
  for (const Screen &screen : screens) {
    image.fill(Qt::transparent);
    const auto start = std::chrono::steady_clock::now();
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int row = 0; row < kRows; ++row)
      painter.drawText(QPointF(InteractiveTerminalView::kPadding,
                               InteractiveTerminalView::kPadding + row * cellHeight + 11),
                       screen.plain[row]);
    painter.end();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

} // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList missing = kest::loadKitFonts(QStringLiteral(KEST_BUILD_FONTS_DIR));
  if (!missing.isEmpty())
    std::fprintf(stderr, "missing kit fonts: %s\n", qPrintable(missing.join(QStringLiteral(", "))));

  QWidget host;
  new kest::KestTheme(&host, tarnwick::buildDarkTheme());
  TerminalModel model;
  InteractiveTerminalView view(&model, {}, &host);
  const QSizeF cell = InteractiveTerminalView::cellSize();
  const QSize size(int(std::ceil(kColumns * cell.width())) + 2 * InteractiveTerminalView::kPadding,
                   int(std::ceil(kRows * cell.height())) + 2 * InteractiveTerminalView::kPadding);
  view.resize(size);
  host.resize(size);
  host.show();
  QApplication::processEvents();
  if (model.columns() != kColumns || model.rows() != kRows)
    std::fprintf(stderr, "unexpected grid %dx%d\n", model.columns(), model.rows());

  std::vector<Screen> screens;
  for (int frame = 0; frame < kFrames; ++frame)
    screens.push_back(screenFor(frame));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(1);

  // Warm the glyph caches of both sides.
  viewSeconds(model, view, screens, image);
  baselineSeconds(screens, image);

  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double baseline, painted;
    if (round % 2 == 0) {
      baseline = baselineSeconds(screens, image);
      painted = viewSeconds(model, view, screens, image);
    } else {
      painted = viewSeconds(model, view, screens, image);
      baseline = baselineSeconds(screens, image);
    }
    ratios.push_back(painted / baseline);
    std::printf("round %d: drawText per line %.2f ms/frame, terminal view %.2f ms/frame\n", round,
                baseline * 1e3 / kFrames, painted * 1e3 / kFrames);
  }
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  std::printf("terminal view paint / drawText per line: %.2f (median of %d, goal: at most %.1f) %s\n", median,
              kRounds, kGoal, median <= kGoal ? "met" : "NOT MET");
  return 0;
}
