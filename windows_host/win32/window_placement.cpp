/*
 * Computes window rectangles and sizes from the arguments alone, with no state kept; the minimum
 * size builds on the client area left once the frame is taken off.
 */
#include "windows_host/win32/window_placement.h"

#include <algorithm>

namespace tarnwick::host {

IntRect mainWindowPlacement(const IntRect &work, double scale) {
  const int workWidth = clampedInt(work.width() / scale);
  const int workHeight = clampedInt(work.height() / scale);
  const int width = std::min(workWidth, 1280);
  const int height = std::min(workHeight, 800);
  // At scale 2, a 3840 x 2080 work area at the origin becomes 1920 x 1040, giving x 320 and y 120.
  const int x = (workWidth - width) / 2 + clampedInt(work.left / scale);
  const int y = (workHeight - height) / 2 + clampedInt(work.top / scale);
  return IntRect{x, y, x + width, y + height};
}

IntRect clientArea(const IntRect &outer, const FrameMargins &frame) {
  return IntRect{outer.left + frame.left, outer.top + frame.top, outer.right - frame.right,
                 outer.bottom - frame.bottom};
}

IntSize mainWindowMinimumSize(const IntRect &workLogical, const FrameMargins &frame) {
  const IntRect room = clientArea(workLogical, frame);
  // Margins wider than the work area make room negative, which becomes 0.
  return IntSize{std::clamp(room.width(), 0, 670), std::clamp(room.height(), 0, 600)};
}

} // namespace tarnwick::host
