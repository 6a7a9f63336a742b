#pragma once

#include "windows_host/win32/compact_geometry.h"

namespace tarnwick::host {

// The main window's first place, in logical pixels: 1280 x 800 (smaller
// when the work area is), centred in the primary screen's work area.
// `work` is in device pixels, `scale` device pixels per logical pixel.
IntRect mainWindowPlacement(const IntRect &work, double scale);

// What a window manager's frame adds on each side of a client area.
struct FrameMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The client area of an outer window (frame included) of `outer`.
IntRect clientArea(const IntRect &outer, const FrameMargins &frame);

// The normal window's smallest client size, 670 x 600 logical pixels, never
// more than fits in the work area (logical) with its frame.
IntSize mainWindowMinimumSize(const IntRect &workLogical, const FrameMargins &frame = {});

} // namespace tarnwick::host
