#pragma once

#include "app/preview/preview_mode_controller.h"

#include <QSizeF>

#include <optional>

namespace tarnwick::preview {

// The page viewport of a phone upright or on its side.
QSizeF previewPhoneViewportSize(PreviewOrientation orientation);
// The page size a browser starts with: the phone viewport in the phone
// modes, whatever was measured; in desktop mode the measured size when both
// sides are at least 1, else 1280 x 800.
QSizeF previewInitialSurfaceSize(PreviewViewMode mode, std::optional<QSizeF> measured = std::nullopt);

} // namespace tarnwick::preview
