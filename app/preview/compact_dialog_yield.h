#pragma once

#include "app/preview/preview_mode_controller.h"
#include "kest/src/raw_components/navigator/navigator.h"

namespace tarnwick::preview {

// The application navigator's observer over the preview mode. It reacts to
// no navigation yet; it is where a dialog over the compact window would
// make the window give way.
class CompactDialogYield : public kest::KestNavigatorObserver {
public:
  explicit CompactDialogYield(PreviewModeController &previewMode) : _previewMode(&previewMode) {}

  PreviewModeController &previewMode() const { return *_previewMode; }

private:
  PreviewModeController *_previewMode;
};

} // namespace tarnwick::preview
