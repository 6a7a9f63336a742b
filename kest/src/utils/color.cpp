/*
 * Does the arithmetic behind Color: alpha scaling, luminance, contrast, interpolation and text
 * form. Computed channels pass through clampChannel before they are packed, because fromARGB masks
 * with 0xff and would turn 256 into 0.
 */
#include "kest/src/utils/color.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kest {

namespace {

int clampChannel(double v) {
  // std::clamp lets NaN through, and converting NaN to int is undefined.
  if (std::isnan(v))
    return 0;
  return int(std::clamp(v, 0.0, 255.0));
}

int lerpChannel(int a, int b, double t) {
  // Truncated like an integer conversion, then clamped.
  return clampChannel(std::trunc(a + (b - a) * t));
}

Color scaleAlpha(Color c, double factor) {
  return c.withAlpha(clampChannel(std::round(c.alpha() * factor)));
}

double linearise(int channel) {
  double c = channel / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

Color Color::withOpacity(double opacity) const {
  return withAlpha(clampChannel(std::round(255.0 * opacity)));
}

Color Color::washed(double factor) const { return scaleAlpha(*this, factor); }

double Color::computeLuminance() const {
  return 0.2126 * linearise(red()) + 0.7152 * linearise(green()) + 0.0722 * linearise(blue());
}

double Color::contrast(Color a, Color b) {
  const double x = a.computeLuminance(), y = b.computeLuminance();
  // The lighter colour goes on top, so argument order does not matter; black with white gives 1.05
  // / 0.05 = 21.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

std::optional<Color> Color::lerp(const std::optional<Color> &a, const std::optional<Color> &b,
                                 double t) {
  // Also catches both sides absent, so the dereferences below have a value.
  if (a == b)
    return a;
  if (!a)
    return scaleAlpha(*b, t);
  if (!b)
    return scaleAlpha(*a, 1.0 - t);
  // Truncates where withOpacity rounds: 0 to 255 at t 0.5 gives 127, withOpacity(0.5) gives 128.
  return fromARGB(lerpChannel(a->alpha(), b->alpha(), t), lerpChannel(a->red(), b->red(), t),
                  lerpChannel(a->green(), b->green(), t), lerpChannel(a->blue(), b->blue(), t));
}

QString Color::toString() const {
  return QStringLiteral("Color(0x%1)").arg(_value, 8, 16, QLatin1Char('0'));
}

std::size_t hashValue(const Color &c) { return std::hash<std::uint32_t>{}(c.value()); }

} // namespace kest
