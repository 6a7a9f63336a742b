#pragma once

#include "windows_host/win32/compact_geometry.h"

namespace tarnwick::host {

// The main window's first place, in logical pixels: 1280 x 800 (smaller
// when the work area is), centred in the primary screen's work area.
// `work` is in device pixels, `scale` device pixels per logical pixel.
IntRect mainWindowPlacement(const IntRect &work, double scale);

// The normal window's smallest client size, 670 x 600 logical pixels, never
// more than the work area (logical).
IntSize mainWindowMinimumSize(const IntRect &workLogical);

} // namespace tarnwick::host
