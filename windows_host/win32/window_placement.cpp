#include "windows_host/win32/window_placement.h"

#include <algorithm>

namespace tarnwick::host {

IntRect mainWindowPlacement(const IntRect &work, double scale) {
  const int workWidth = clampedInt(work.width() / scale);
  const int workHeight = clampedInt(work.height() / scale);
  const int width = std::min(workWidth, 1280);
  const int height = std::min(workHeight, 800);
  const int x = (workWidth - width) / 2 + clampedInt(work.left / scale);
  const int y = (workHeight - height) / 2 + clampedInt(work.top / scale);
  return IntRect{x, y, x + width, y + height};
}

IntSize mainWindowMinimumSize(const IntRect &workLogical) {
  return IntSize{std::min(670, workLogical.width()), std::min(600, workLogical.height())};
}

} // namespace tarnwick::host
