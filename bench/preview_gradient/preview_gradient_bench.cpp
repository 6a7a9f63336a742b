// One animated frame of the preview's mesh-gradient background at 1280 x 800
// (low-resolution frame, smooth scale-up, grain tile) against a four-stop
// linear gradient fill of the same area on the same canvas, measured
// interleaved in one run. Goal: at most 8 times the fill.
#include "app/ui/preview/preview_hero_gradient.h"
#include "bench/support/goal.h"
#include "bench/support/interleaved.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using tarnwick::MeshGradientPainter;
using tarnwick::PreviewHeroGradient;
using namespace tarnwick::bench;

constexpr int kRounds = 11;
constexpr double kGoal = 8;
const QSize kArea(1280, 800);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QImage canvas(kArea, QImage::Format_ARGB32_Premultiplied);
  const QRectF area(QPointF(), kArea);

  QLinearGradient linear(area.topLeft(), area.bottomRight());
  const auto &colors = PreviewHeroGradient::colors();
  for (int i = 0; i < 4; ++i)
    linear.setColorAt(i / 3.0, colors[i]);
  Slice fill = loopOf([&] {
    QPainter painter(&canvas);
    painter.fillRect(area, linear);
  });

  MeshGradientPainter mesh(colors, PreviewHeroGradient::options());
  double seconds = 0;
  Slice frame = loopOf([&] {
    seconds += 1.0 / 60;
    QPainter painter(&canvas);
    mesh.paint(painter, area, seconds);
  });

  const Interleaving how{kRounds, 0.1, [](int round, double base, double meas) {
                           std::printf("round %d: linear fill %.0f us, gradient frame %.0f us\n", round, base * 1e6,
                                       meas * 1e6);
                         }};
  const double ratio = medianRatio(how, fill, frame);
  benchmark::DoNotOptimize(canvas.constBits());
  std::printf("gradient frame / four-stop linear fill at 1280 x 800: %.1fx (median of %d, goal: at most %.0fx) %s\n",
              ratio, kRounds, kGoal, goalWord(ratio <= kGoal));
  return 0;
}
