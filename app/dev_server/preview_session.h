#pragma once

// The preview session's phase: what the preview pane and the project's
// ready state show while the runner starts and the app loads.

#include "core/util/enum.h"

namespace tarnwick {

#define TARNWICK_PREVIEW_PHASE(V)                                                                          \
  V(idle) V(stopping) V(fetchingDependencies) V(startingBrevix) V(waitingForServer) V(loadingApp)         \
      V(connecting) V(ready) V(failed)
TARNWICK_ENUM(PreviewPhase, TARNWICK_PREVIEW_PHASE)

class ProjectReadyView {
public:
  virtual ~ProjectReadyView() = default;
  virtual PreviewPhase phase() const = 0;
};

} // namespace tarnwick
