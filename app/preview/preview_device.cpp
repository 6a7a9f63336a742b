/*
 * Chooses the page size from fixed phone viewports or the measured desktop area; each phone
 * viewport is the 416 x 870 frame less 13 on every side.
 */
#include "app/preview/preview_device.h"

namespace tarnwick::preview {

QSizeF previewPhoneViewportSize(PreviewOrientation orientation) {
  return orientation == PreviewOrientation::portrait ? QSizeF(390, 844) : QSizeF(844, 390);
}

QSizeF previewInitialSurfaceSize(PreviewViewMode mode, std::optional<QSizeF> measured) {
  if (displayMode(mode) == PreviewDisplayMode::phone)
    return previewPhoneViewportSize(orientation(mode));
  if (measured && measured->width() >= 1 && measured->height() >= 1)
    return *measured;
  return {1280, 800};
}

} // namespace tarnwick::preview
