#pragma once

// The overlay's loading bar in a shot: the sweep set to a frame where it
// shows (a still clock leaves it at its first, where it has not come in
// yet), and whether the shot shows its ink.
#include "app/ui/preview/preview_status_overlay.h"
#include "kest/src/components/progress.h"
#include "kest/src/utils/clock.h"
#include "tests/kest/support/kit_host.h"

#include <QRect>

namespace tarnwick::test {

struct SweepShot {
  QRect bar; // in the host, from the last host prepared

  void prepare(kest::test::KitHost &host) {
    auto *overlay = host.findChild<PreviewStatusOverlay *>();
    if (!overlay || !overlay->progress()->isVisible() || !overlay->progress()->controller())
      return;
    overlay->progress()->controller()->setValue(0.5);
    bar = QRect(overlay->progress()->mapTo(&host, QPoint()), overlay->progress()->size());
  }
  // A bright pixel along the bar's middle row: the sweep, not the dim track.
  bool inked(const QImage &image) const {
    for (int x = bar.left(); x <= bar.right(); ++x)
      if (kest::test::probe(image, QPointF(x + 0.5, bar.top() + 1.5)).lightnessF() > 0.7)
        return true;
    return false;
  }
};

} // namespace tarnwick::test
