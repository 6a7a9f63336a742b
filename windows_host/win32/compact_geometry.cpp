/*
 * Converts between a compact window's content scale and its pixel rectangle. A size is the scale
 * times the aspect plus a fixed chrome, worked out in logical pixels and multiplied by `d` to
 * reach device pixels. The functions divide by the aspect and by `d` unchecked, so a geometry has
 * to pass completeCompactGeometry first and `d` has to be above 0. No state is kept between calls.
 */
#include "windows_host/win32/compact_geometry.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::host {

namespace {
constexpr double kCoordinateLimit = 32767;
} // namespace

std::optional<CompactWindowGeometry> completeCompactGeometry(const CompactWindowGeometry &g) {
  for (const double value : {g.aspectWidth, g.aspectHeight, g.chromeWidth, g.chromeHeight, g.minWidth})
    if (!std::isfinite(value))
      return std::nullopt;
  if (g.aspectWidth <= 0 || g.aspectHeight <= 0 || g.minWidth <= 0)
    return std::nullopt;
  return g;
}

int clampedInt(double value) {
  // std::clamp would hand NaN through, and casting NaN to int is undefined. Infinities need no
  // check, since the clamp turns them into ±32767.
  if (std::isnan(value))
    return 0;
  return static_cast<int>(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
}

double currentCompactScale(const CompactWindowGeometry &g, int windowHeight, double d) {
  // The inverse of the height formula in applyCompactScale. With 900 device pixels, `d` 1.5,
  // chrome 60 and aspect height 9: 600 - 60 = 540, and 540 / 9 gives scale 60.
  return (windowHeight / d - g.chromeHeight) / g.aspectHeight;
}

double enterCompactScale(const CompactWindowGeometry &g, int windowHeight, const IntRect &work, double d) {
  const double height = std::min(0.8 * work.height(), static_cast<double>(windowHeight));
  return (height / d - g.chromeHeight) / g.aspectHeight;
}

IntRect applyCompactScale(const CompactWindowGeometry &g, double requested, const IntRect &window,
                          const IntRect &work, double d) {
  const double fitW = (work.width() / d - g.chromeWidth) / g.aspectWidth;
  const double fitH = (work.height() / d - g.chromeHeight) / g.aspectHeight;
  const double fit = std::min(fitH, fitW);
  // Written this way round so that a NaN request fails the comparison and takes the fit.
  double s = requested <= fit ? requested : fit;
  s = std::max(s, (g.minWidth - g.chromeWidth) / g.aspectWidth);
  // Adding 0.5 rounds a positive size to the nearest pixel. Aspect 16 by 9 without chrome, `d` 1,
  // in a 1920 by 1040 work area: the fit is 115.56, so a request of 200 gives 1849 by 1040.
  const int width = clampedInt((s * g.aspectWidth + g.chromeWidth) * d + 0.5);
  const int height = clampedInt((s * g.aspectHeight + g.chromeHeight) * d + 0.5);
  // In 64 bits: the sums of two clamped coordinates do not overflow.
  long long x = (static_cast<long long>(window.left) + window.right) / 2 - width / 2;
  long long y = (static_cast<long long>(window.top) + window.bottom) / 2 - height / 2;
  // The left limit is applied last, so a window wider than the work area starts at its left edge
  // and overhangs on the right. The next line does the same for the top.
  x = std::max<long long>(std::min<long long>(x, static_cast<long long>(work.right) - width), work.left);
  y = std::max<long long>(std::min<long long>(y, static_cast<long long>(work.bottom) - height), work.top);
  const int left = clampedInt(static_cast<double>(x));
  const int top = clampedInt(static_cast<double>(y));
  return IntRect{left, top, clampedInt(static_cast<double>(left) + width),
                 clampedInt(static_cast<double>(top) + height)};
}

IntSize compactMinimumSize(const CompactWindowGeometry &g, double d) {
  // Truncated where compactSizing rounds, so this width is not above the one a drag to the minimum
  // yields: 416.7 gives 416 here and 417 there.
  return IntSize{clampedInt(g.minWidth * d),
                 clampedInt(((g.minWidth - g.chromeWidth) * g.aspectHeight / g.aspectWidth + g.chromeHeight) * d)};
}

IntRect compactSizing(const CompactWindowGeometry &g, SizingEdge edge, const IntRect &proposed, double d) {
  double w = 0;
  // Only a pure top or bottom drag lets the height decide; corners follow the width. Dragging the
  // bottom edge to 500 at 16 by 9 without chrome, `d` 1, gives `w` 888.9 and so 889 by 500.
  if (edge == SizingEdge::top || edge == SizingEdge::bottom)
    w = (proposed.height() / d - g.chromeHeight) * g.aspectWidth / g.aspectHeight + g.chromeWidth;
  else
    w = proposed.width() / d;
  w = std::max(w, g.minWidth);
  const int width = clampedInt(w * d + 0.5);
  const int height = clampedInt(((w - g.chromeWidth) * g.aspectHeight / g.aspectWidth + g.chromeHeight) * d + 0.5);

  IntRect rect = proposed;
  // A top or bottom drag has no horizontal side of its own, so the right side moves to make up the
  // width; likewise the bottom moves for a left or right drag.
  if (edge == SizingEdge::left || edge == SizingEdge::topLeft || edge == SizingEdge::bottomLeft)
    rect.left = clampedInt(static_cast<double>(rect.right) - width);
  else
    rect.right = clampedInt(static_cast<double>(rect.left) + width);
  if (edge == SizingEdge::top || edge == SizingEdge::topLeft || edge == SizingEdge::topRight)
    rect.top = clampedInt(static_cast<double>(rect.bottom) - height);
  else
    rect.bottom = clampedInt(static_cast<double>(rect.top) + height);
  return rect;
}

SizingEdge resizeCorner(std::optional<std::string_view> corner) {
  if (corner == "topLeft")
    return SizingEdge::topLeft;
  if (corner == "topRight")
    return SizingEdge::topRight;
  if (corner == "bottomLeft")
    return SizingEdge::bottomLeft;
  return SizingEdge::bottomRight;
}

int hitTestOfCorner(SizingEdge corner) {
  switch (corner) {
  case SizingEdge::topLeft:
    return 13;
  case SizingEdge::topRight:
    return 14;
  case SizingEdge::bottomLeft:
    return 16;
  default:
    return 17;
  }
}

} // namespace tarnwick::host
