// One animated frame of the preview's mesh-gradient background at 1280 x 800
// (low-resolution frame, smooth scale-up, grain tile) against a four-stop
// linear gradient fill of the same area on the same canvas, measured
// interleaved in one run. Goal: at most 8 times the fill.
#include "app/ui/preview/preview_hero_gradient.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using tarnwick::ui::MeshGradientPainter;
using tarnwick::ui::PreviewHeroGradient;

constexpr int kRounds = 11;
constexpr double kSliceSeconds = 0.1;
constexpr double kGoal = 8;
const QSize kArea(1280, 800);

using Step = std::function<void()>;

double secondsOf(const Step &step, long calls) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i)
    step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long callsPerSlice(const Step &step) {
  secondsOf(step, 3);
  long calls = 1;
  for (;;) {
    const double seconds = secondsOf(step, calls);
    if (seconds >= kSliceSeconds / 4)
      return std::max(1L, long(calls * kSliceSeconds / seconds));
    calls *= 2;
  }
}

double medianRatio(const Step &baseline, const Step &measured) {
  const long baseCalls = callsPerSlice(baseline), measuredCalls = callsPerSlice(measured);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double base, meas;
    if (round % 2 == 0) {
      base = secondsOf(baseline, baseCalls) / double(baseCalls);
      meas = secondsOf(measured, measuredCalls) / double(measuredCalls);
    } else {
      meas = secondsOf(measured, measuredCalls) / double(measuredCalls);
      base = secondsOf(baseline, baseCalls) / double(baseCalls);
    }
    ratios.push_back(meas / base);
    std::printf("round %d: linear fill %.0f us, gradient frame %.0f us\n", round, base * 1e6, meas * 1e6);
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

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
  Step fill = [&] {
    QPainter painter(&canvas);
    painter.fillRect(area, linear);
  };

  MeshGradientPainter mesh(colors, PreviewHeroGradient::options());
  double seconds = 0;
  Step frame = [&] {
    seconds += 1.0 / 60;
    QPainter painter(&canvas);
    mesh.paint(painter, area, seconds);
  };

  const double ratio = medianRatio(fill, frame);
  benchmark::DoNotOptimize(canvas.constBits());
  std::printf("gradient frame / four-stop linear fill at 1280 x 800: %.1fx (median of %d, goal: at most %.0fx) %s\n",
              ratio, kRounds, kGoal, ratio <= kGoal ? "met" : "NOT MET");
  return 0;
}
