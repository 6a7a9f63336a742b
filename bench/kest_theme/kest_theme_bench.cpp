// One frame of a light-to-dark theme animation: the colour scheme, text
// theme and control decoration interpolated once. The baseline is twenty
// bare colour interpolations (the scheme's colours alone), measured in the
// same run; the program prints the frame's cost as a multiple of it.
#include "kest/src/theme/color_scheme/slate.h"
#include "kest/src/theme/themes/default_theme_variant.h"

#include "kest/src/utils/shadow.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace kest;

KestColorScheme::Colors colors(bool dark) {
  Color bg(dark ? 0xFF020817 : 0xFFFFFFFF), fg(dark ? 0xFFF8FAFC : 0xFF020817);
  Color muted(dark ? 0xFF1E293B : 0xFFF1F5F9);
  return {bg, fg, bg, fg, bg, fg, fg, bg, muted, fg, muted, Color(0xFF64748B), muted, fg,
          Color(0xFFEF4444), bg, muted, muted, fg, Color(0x4D1295F0)};
}

struct Theme {
  KestColorScheme::Ptr scheme;
  KestTextTheme::Ptr text;
  KestDecoration::Ptr decoration;
};

Theme makeTheme(bool dark) {
  auto scheme = KestSlateColorScheme::create(
                    colors(dark), {{"success", Color(dark ? 0xFF16A34A : 0xFF22C55E)},
                                   {"warning", Color(dark ? 0xFFD97706 : 0xFFF59E0B)}})
                    ->applyAccent();
  auto variant = KestDefaultThemeVariant::create(
      {scheme, BorderRadius::circular(8), KestTextTheme::create(), KestStyleTokens::lumo(), {4}});
  return {scheme, variant->textTheme, variant->decorationTheme()};
}

void BM_Baseline_TwentyColorLerps(benchmark::State &state) {
  // Twenty distinct colour pairs, as many as a scheme holds.
  Color ca[20], cb[20];
  for (int i = 0; i < 20; ++i) {
    ca[i] = Color(0xFF000000u | uint32_t(i * 0x0A0B0C));
    cb[i] = Color(0xFF000000u | uint32_t(0xFFFFFF - i * 0x0C0B0A));
  }
  double t = 0;
  for (auto _ : state) {
    t = t >= 1 ? 0 : t + 0.01;
    Color out[20];
    for (int i = 0; i < 20; ++i)
      out[i] = Color::lerp(ca[i], cb[i], t);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Baseline_TwentyColorLerps);

void BM_ThemeFrame_SchemeTextDecoration(benchmark::State &state) {
  Theme light = makeTheme(false), dark = makeTheme(true);
  double t = 0;
  for (auto _ : state) {
    t = t >= 1 ? 0 : t + 0.01;
    auto scheme = KestColorScheme::lerp(light.scheme, dark.scheme, t);
    auto text = KestTextTheme::lerp(light.text, dark.text, t);
    auto decoration = KestDecoration::lerp(light.decoration, dark.decoration, t);
    benchmark::DoNotOptimize(scheme);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(decoration);
  }
}
BENCHMARK(BM_ThemeFrame_SchemeTextDecoration);

// One shadow layer that the cache does not hold yet (a large box that
// changes size every frame), against filling the same box without shadows.
const QRectF kLargeBox(0, 0, 900, 600);

void BM_Baseline_FillLargeBox(benchmark::State &state) {
  QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  auto plain = KestShadowDecoration::box(Color(0xFFFFFFFF), std::nullopt,
                                         BorderRadius::circular(10), makeShadows({}));
  int frame = 0;
  for (auto _ : state) {
    QImage layer(kLargeBox.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    plain->paint(p, kLargeBox.adjusted(0, 0, ++frame % 100, 0), TextDirection::ltr);
    p.end();
    painter.drawImage(0, 0, layer);
  }
}
BENCHMARK(BM_Baseline_FillLargeBox);

void BM_ShadowLayer_LargeBoxNewSize(benchmark::State &state) {
  QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  auto shadowed = KestShadowDecoration::box(Color(0xFFFFFFFF), std::nullopt,
                                            BorderRadius::circular(10), kestLargeShadows());
  int frame = 0;
  for (auto _ : state)
    shadowed->paint(painter, kLargeBox.adjusted(0, 0, 0.25 * (++frame % 4000), 0),
                    TextDirection::ltr);
}
BENCHMARK(BM_ShadowLayer_LargeBoxNewSize);

// Prints the results as usual and keeps each run's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto &run : runs)
      times[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto base = reporter.times.find("BM_Baseline_TwentyColorLerps");
  auto frame = reporter.times.find("BM_ThemeFrame_SchemeTextDecoration");
  if (base != reporter.times.end() && frame != reporter.times.end() && base->second > 0)
    std::printf("theme frame / baseline: %.1fx\n", frame->second / base->second);
  auto fill = reporter.times.find("BM_Baseline_FillLargeBox");
  auto shadow = reporter.times.find("BM_ShadowLayer_LargeBoxNewSize");
  if (fill != reporter.times.end() && shadow != reporter.times.end() && fill->second > 0)
    std::printf("new shadow layer / plain fill: %.1fx\n", shadow->second / fill->second);
  benchmark::Shutdown();
  return 0;
}
