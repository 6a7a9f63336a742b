#pragma once

// The compact window's shape, in one Qt-free module that the Qt window and
// the Win32 one share. Window rectangles are in device pixels; `d` is device
// pixels per logical pixel. Every conversion to an integer is clamped to
// ±32767, the coordinate range both window systems accept.

#include <optional>
#include <string_view>

namespace tarnwick::host {

struct CompactWindowGeometry {
  double aspectWidth = 0;
  double aspectHeight = 0;
  double chromeWidth = 0;
  double chromeHeight = 0;
  double minWidth = 0;
  bool operator==(const CompactWindowGeometry &) const = default;
};

struct IntRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const IntRect &) const = default;
};

struct IntSize {
  int width = 0;
  int height = 0;
  bool operator==(const IntSize &) const = default;
};

// The geometry when complete: every value finite, the aspect and the
// minimum width above 0 (the chrome may be 0 or negative). None otherwise.
std::optional<CompactWindowGeometry> completeCompactGeometry(const CompactWindowGeometry &geometry);

// Truncates toward zero into ±32767; a value that is not a number gives 0.
int clampedInt(double value);

// The content scale of a window of `windowHeight` device pixels.
double currentCompactScale(const CompactWindowGeometry &g, int windowHeight, double d);

// The scale a window entering compact starts at: as tall as it is now, at
// most 80 % of the work area.
double enterCompactScale(const CompactWindowGeometry &g, int windowHeight, const IntRect &work, double d);

// The window for `requested` scale: no larger than fits the work area, no
// narrower than the minimum width (which wins), centred where `window` is
// and then moved into the work area.
IntRect applyCompactScale(const CompactWindowGeometry &g, double requested, const IntRect &window,
                          const IntRect &work, double d);

// The smallest window the user may size it to.
IntSize compactMinimumSize(const CompactWindowGeometry &g, double d);

// The dragged edges and corners, numbered as Win32's WM_SIZING does.
enum class SizingEdge { left = 1, right = 2, top = 3, topLeft = 4, topRight = 5, bottom = 6, bottomLeft = 7, bottomRight = 8 };

// `proposed` with the dragged edge or corner moved so that the shape keeps
// its aspect; the opposite sides stay.
IntRect compactSizing(const CompactWindowGeometry &g, SizingEdge edge, const IntRect &proposed, double d);

// The corner of "startResize": "topLeft", "topRight", "bottomLeft"; any
// other value or none is the bottom-right corner.
SizingEdge resizeCorner(std::optional<std::string_view> corner);

// The Win32 hit-test code of a corner (HTTOPLEFT 13 ... HTBOTTOMRIGHT 17).
int hitTestOfCorner(SizingEdge corner);

} // namespace tarnwick::host
