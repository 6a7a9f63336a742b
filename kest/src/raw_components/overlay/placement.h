#pragma once

#include "kest/src/utils/geometry.h"
#include "kest/src/utils/inherited.h"
#include "kest/src/utils/position.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace kest {

// The placement rule of floating content: below the target point when it
// fits there (or fits neither way, or both), above it only when it fits
// above alone; centred on the point's x, kept inside the overlay, centred on
// the overlay when wider than it. Sizes and points are in overlay
// coordinates; the target's y is the content's top edge.
struct KestPositionDelegate {
  static Offset positionFor(Size child, Size overlay, Offset target);
  // Where the content would go unfitted: centred on the point, top at it.
  static Offset anchoredPositionFor(Size child, Offset target);
  // A menu opened at a point (the pointer): its top-left corner there, to
  // the point's left where it fits only there, above it where it fits only
  // above; kept inside the overlay.
  static Offset positionAtPoint(Size child, Size overlay, Offset point);
};

// The point an automatic anchor asks for (x: the content's centre, y: its
// top), for a target box at `targetOrigin` in overlay coordinates.
Offset targetForAnchor(const KestAnchorAuto &anchor, Offset targetOrigin, Size targetSize,
                       Size child, TextDirection direction);

struct KestAutoPlacement {
  Offset target;
  bool usedFallback = false;
  // How far the placement rule moved the content from where the anchor
  // wanted it (sideways clamping, the vertical flip).
  Offset shift;
  // The content's top-left corner.
  Offset position;
  bool operator==(const KestAutoPlacement &) const = default;
};

// An automatic anchor's placement: its fallback is taken when the primary
// target does not fit vertically and the fallback does.
KestAutoPlacement placeAuto(const KestAnchorAuto &anchor, Offset targetOrigin, Size targetSize,
                            Size overlay, Size child, TextDirection direction);

// A manual anchor's top-left corner for the content: the content's corner at
// the overlay alignment on the target's at the target alignment (both
// resolved for the direction), moved by the offset, which is not mirrored.
// Not fitted into the overlay.
Offset placeManual(const KestAnchor &anchor, Offset targetOrigin, Size targetSize, Size child,
                   TextDirection direction);

// The correction the portal applied, for the content of an entry (a tooltip
// points its arrow with it).
class KestPortalPlacement : public KestInherited {
  Q_OBJECT
public:
  explicit KestPortalPlacement(QWidget *host);

  bool usedFallback() const { return _usedFallback; }
  Offset shift() const { return _shift; }
  // Refreshes the dependants when either value differs.
  void setPlacement(bool usedFallback, Offset shift);

  // The nearest placement's values, listening; zero and false without one.
  static Offset shiftOf(const QWidget *widget);
  static bool usedFallbackOf(const QWidget *widget);

private:
  bool _usedFallback = false;
  Offset _shift;
};

// Keeps `widget` at `position` in its parent, a stack: at each given
// distance from that edge of the parent, stretched between two given
// opposite distances, else at its size hint; an axis without distances
// starts at the start edge. Left and right are taken as given. A second
// call replaces the position. Answers `widget`.
QWidget *positionedWith(QWidget *widget, const KestPosition &position);

} // namespace kest
