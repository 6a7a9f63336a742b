// Two costs of the kit's theme layer, each against a baseline measured in the
// same run. Rounds alternate which side goes first; each round times a slice
// of both, and the median of the per-round ratios is printed.
//  - One frame of a light-to-dark theme animation (colour scheme, text theme
//    and control decoration interpolated once) against twenty bare colour
//    interpolations, as many as the scheme holds.
//  - One frame of a light-to-dark animation of whole theme data built as the
//    studio builds it (interpolation plus the comparison with the previous
//    frame that decides whether dependants refresh) against the scheme,
//    text and decoration frame above. Goal: at most 100 times.
//  - One new shadow layer of a large box with the large shadows (a box that
//    changes size every frame, as a window or dialog being resized), painted
//    with its fill, against the plain fill of the same box on the same
//    canvas. Goal: at most 25 times.
#include "bench/support/goal.h"
#include "bench/support/interleaved.h"
#include "kest/src/theme/color_scheme/slate.h"
#include "kest/src/theme/data.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_variant.h"

#include "kest/src/utils/shadow.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace kest;
using namespace tarnwick::bench;

constexpr int kRounds = 11;
// Each side of a round runs for about this long.
constexpr double kSliceSeconds = 0.05;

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

// A side of a comparison: one call is one unit of work.
using Step = std::function<void()>;

double medianRatio(const char *name, const Step &baseline, const Step &measured) {
  const Interleaving how{kRounds, kSliceSeconds, [name](int round, double base, double meas) {
                           std::printf("%s, round %d: baseline %.2f us, measured %.2f us per call\n", name, round,
                                       base * 1e6, meas * 1e6);
                         }};
  return tarnwick::bench::medianRatio(how, loopOf(baseline), loopOf(measured));
}

// One frame of the scheme, text theme and control decoration.
Step schemeFrame() {
  auto light = std::make_shared<Theme>(makeTheme(false));
  auto dark = std::make_shared<Theme>(makeTheme(true));
  auto t = std::make_shared<double>(0);
  return [=] {
    *t = *t >= 1 ? 0 : *t + 0.01;
    auto scheme = KestColorScheme::lerp(light->scheme, dark->scheme, *t);
    auto text = KestTextTheme::lerp(light->text, dark->text, *t);
    auto decoration = KestDecoration::lerp(light->decoration, dark->decoration, *t);
    benchmark::DoNotOptimize(scheme);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(decoration);
  };
}

double themeFrameRatio() {
  // Twenty distinct colour pairs.
  static Color ca[20], cb[20];
  for (int i = 0; i < 20; ++i) {
    ca[i] = Color(0xFF000000u | uint32_t(i * 0x0A0B0C));
    cb[i] = Color(0xFF000000u | uint32_t(0xFFFFFF - i * 0x0C0B0A));
  }
  double baseT = 0;
  Step lerps = [&] {
    baseT = baseT >= 1 ? 0 : baseT + 0.01;
    Color out[20];
    for (int i = 0; i < 20; ++i)
      out[i] = Color::lerp(ca[i], cb[i], baseT);
    benchmark::DoNotOptimize(out);
  };
  return medianRatio("theme frame", lerps, schemeFrame());
}

// The studio's theme data of one brightness.
KestThemeData::Ptr studioThemeData(bool dark) {
  const Theme theme = makeTheme(dark);
  return KestThemeData::create(
      {.colorScheme = theme.scheme,
       .brightness = dark ? Brightness::dark : Brightness::light,
       .radius = BorderRadius::circular(8),
       .tooltipTheme = KestTooltipTheme::create({.waitDuration = std::chrono::milliseconds(700)}),
       .textTheme = KestTextTheme::create(),
       .cardTheme = KestCardTheme::create(
           {.padding = EdgeInsets::all(8), .radius = BorderRadius::circular(10)})},
      KestStyleTokens::lumo());
}

double themeDataFrameRatio() {
  const auto light = studioThemeData(false), dark = studioThemeData(true);
  double t = 0;
  KestThemeData::Ptr previous = light;
  Step frame = [&] {
    t = t >= 1 ? 0 : t + 0.01;
    auto shown = KestThemeData::lerp(light, dark, t);
    const bool changed = !(*shown == *previous);
    benchmark::DoNotOptimize(changed);
    previous = std::move(shown);
  };
  return medianRatio("theme data frame", schemeFrame(), frame);
}

// Box sizes that never repeat in the process (so no shadow layer comes from
// the cache), about 900 x 600, in quarter steps.
QRectF nextLargeBox() {
  static long frame = 0;
  const long n = frame++;
  return QRectF(0, 0, 900 + 0.25 * double(n % 400), 600 + 0.25 * double(n / 400));
}

double shadowLayerRatio() {
  // Room for the box and its shadows; both sides paint on it directly.
  QImage canvas(1100, 2000, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.translate(50, 50);
  auto plain = KestShadowDecoration::box(Color(0xFFFFFFFF), std::nullopt,
                                         BorderRadius::circular(10), kestNoShadows());
  auto shadowed = KestShadowDecoration::box(Color(0xFFFFFFFF), std::nullopt,
                                            BorderRadius::circular(10), kestLargeShadows());
  Step fill = [&] { plain->paint(painter, nextLargeBox(), TextDirection::ltr); };
  Step layer = [&] { shadowed->paint(painter, nextLargeBox(), TextDirection::ltr); };
  return medianRatio("shadow layer", fill, layer);
}

} // namespace

int main() {
  const double frame = themeFrameRatio();
  const double data = themeDataFrameRatio();
  const double shadow = shadowLayerRatio();
  std::printf("theme frame / twenty colour lerps: %.1fx (median of %d; no goal)\n", frame,
              kRounds);
  std::printf("theme data frame / scheme frame: %.1f\u00d7 (median of %d, goal: at most 100\u00d7) %s\n",
              data, kRounds, goalWord(data <= 100));
  std::printf("new shadow layer / plain fill: %.1fx (median of %d, goal: at most 25x) %s\n",
              shadow, kRounds, goalWord(shadow <= 25));
  return 0;
}
