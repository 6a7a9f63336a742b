/*
 * Computes where floating content goes and applies fixed positions inside a stack. The free
 * functions are plain arithmetic on boxes in overlay coordinates: placeAuto() picks a target
 * point, fits the content with KestPositionDelegate and reports the correction, while
 * placeManual() only aligns. KestPortalPlacement hands that correction to widgets below its host.
 * positionedWith() attaches a helper object that sets a widget's geometry again when its
 * surroundings change.
 */
#include "kest/src/raw_components/overlay/placement.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kest {
namespace {

Offset minus(Offset a, Offset b) { return {a.dx - b.dx, a.dy - b.dy}; }

bool fitsVertically(Offset target, Size child, Size overlay) {
  return target.dy >= 0 && target.dy + child.height <= overlay.height;
}

} // namespace

// Content of 200 x 100 in an overlay of 800 x 600 with its target at (50, 550) does not fit below
// (650 > 600) but does above (450 >= 0). Its y becomes 450, and its x, wanted at -50, is clamped
// to 0.
Offset KestPositionDelegate::positionFor(Size child, Size overlay, Offset target) {
  const bool fitsBelow = target.dy + child.height <= overlay.height;
  const bool fitsAbove = target.dy - child.height >= 0;
  const bool below = fitsBelow || !fitsAbove;
  const double y = below ? std::min(target.dy, overlay.height)
                         : std::max(target.dy - child.height, 0.0);
  const double free = overlay.width - child.width;
  // std::clamp needs its lower bound not above the upper one, so content wider than the overlay is
  // handled first: 1000 in 800 starts at -100 and overhangs both sides equally.
  const double x = free <= 0 ? free / 2 : std::clamp(target.dx - child.width / 2, 0.0, free);
  return {x, y};
}

Offset KestPositionDelegate::positionAtPoint(Size child, Size overlay, Offset point) {
  auto along = [](double at, double size, double room) {
    // With a room of 800 and a size of 100, a point at 780 flips to 680. With a room of 120 and a
    // point at 60 neither side fits, so the start slides back to 20. Content larger than the room
    // starts at 0.
    if (at + size <= room || at - size < 0)
      return std::max(0.0, std::min(at, room - size));
    return at - size;
  };
  return {along(point.dx, child.width, overlay.width), along(point.dy, child.height, overlay.height)};
}

Offset KestPositionDelegate::anchoredPositionFor(Size child, Offset target) {
  return {target.dx - child.width / 2, target.dy};
}

Offset targetForAnchor(const KestAnchorAuto &anchor, Offset targetOrigin, Size targetSize,
                       Size child, TextDirection direction) {
  return targetOrigin + anchor.placement(targetSize, child, direction);
}

KestAutoPlacement placeAuto(const KestAnchorAuto &anchor, Offset targetOrigin, Size targetSize,
                            Size overlay, Size child, TextDirection direction) {
  KestAutoPlacement placed;
  placed.target = targetForAnchor(anchor, targetOrigin, targetSize, child, direction);
  // Only the height decides between the anchors. When neither fits, the primary target stays and
  // positionFor() does what it can with it.
  if (anchor.fallback && !fitsVertically(placed.target, child, overlay)) {
    const Offset fallback =
        targetForAnchor(*anchor.fallback, targetOrigin, targetSize, child, direction);
    if (fitsVertically(fallback, child, overlay)) {
      placed.target = fallback;
      placed.usedFallback = true;
    }
  }
  placed.position = KestPositionDelegate::positionFor(child, overlay, placed.target);
  // In the example at positionFor() the content wanted (-50, 550) and got (0, 450), so the shift
  // is (50, -100).
  placed.shift =
      minus(placed.position, KestPositionDelegate::anchoredPositionFor(child, placed.target));
  return placed;
}

Offset placeManual(const KestAnchor &anchor, Offset targetOrigin, Size targetSize, Size child,
                   TextDirection direction) {
  const Alignment t = anchor.targetAlignment.resolve(direction);
  const Alignment c = anchor.overlayAlignment.resolve(direction);
  // Alignments run from -1 to 1 and are turned into a share of the box: on a width of 200, -1
  // gives 0, 0 gives 100 and 1 gives 200.
  const Offset point = targetOrigin +
                       Offset{(t.x + 1) / 2 * targetSize.width, (t.y + 1) / 2 * targetSize.height} +
                       anchor.offset;
  return minus(point, {(c.x + 1) / 2 * child.width, (c.y + 1) / 2 * child.height});
}

KestPortalPlacement::KestPortalPlacement(QWidget *host) : KestInherited(host) { attached(); }

void KestPortalPlacement::setPlacement(bool usedFallback, Offset shift) {
  // A portal calls this on each placement, so equal values must not refresh the dependants.
  if (usedFallback == _usedFallback && shift == _shift)
    return;
  _usedFallback = usedFallback;
  _shift = shift;
  notifyDependents();
}

Offset KestPortalPlacement::shiftOf(const QWidget *widget) {
  auto *placement = lookUp<KestPortalPlacement>(widget, true);
  return placement ? placement->_shift : Offset{};
}

bool KestPortalPlacement::usedFallbackOf(const QWidget *widget) {
  auto *placement = lookUp<KestPortalPlacement>(widget, true);
  return placement && placement->_usedFallback;
}

namespace {

// Re-applies a position whenever the stack or the widget's size hint
// changes.
class KestPositioned : public QObject {
public:
  static constexpr const char *kName = "kestPositioned";

  // The widget owns this object as its QObject parent, so both go together.
  KestPositioned(QWidget *widget, KestPosition position)
      : QObject(widget), _widget(widget), _position(position) {
    // positionedWith() finds an earlier helper by this name.
    setObjectName(kName);
    widget->installEventFilter(this);
    watchParent();
  }

  void setPosition(const KestPosition &position) {
    _position = position;
    apply();
  }

  void apply() {
    QWidget *stack = _widget->parentWidget();
    // A widget without a parent has nothing to be placed in; the ParentChange event brings it back
    // here later.
    if (!stack)
      return;
    const double width = stack->width(), height = stack->height();
    const QSize hint = _widget->sizeHint().expandedTo(_widget->minimumSizeHint());
    const auto &p = _position;
    // Both distances stretch the widget: 10 and 20 in a stack 300 wide leave 270. Distances that
    // exceed the stack give 0, not a negative width.
    const double w = p.left && p.right ? std::max(0.0, width - *p.left - *p.right) : hint.width();
    double h = hint.height();
    if (p.top && p.bottom)
      h = std::max(0.0, height - *p.top - *p.bottom);
    else if (_widget->hasHeightForWidth())
      h = _widget->heightForWidth(int(std::lround(w)));
    const bool rtl = _widget->layoutDirection() == Qt::RightToLeft;
    const double x = p.left ? *p.left : p.right ? width - *p.right - w : rtl ? width - w : 0;
    const double y = p.top ? *p.top : p.bottom ? height - *p.bottom - h : 0;
    _widget->setGeometry(QRect(QPoint(int(std::lround(x)), int(std::lround(y))),
                               QSize(int(std::lround(w)), int(std::lround(h)))));
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == _widget && event->type() == QEvent::ParentChange)
      watchParent();
    else if (watched == _parent &&
             (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
      apply();
    // The events are only observed; the widget and its parent still handle them.
    return false;
  }

private:
  void watchParent() {
    // The old parent must be let go, or its resizes would keep arriving here. The QPointer covers
    // a parent that was deleted.
    if (_parent)
      _parent->removeEventFilter(this);
    _parent = _widget->parentWidget();
    if (_parent)
      _parent->installEventFilter(this);
    apply();
  }

  QWidget *_widget;
  QPointer<QWidget> _parent;
  KestPosition _position;
};

} // namespace

QWidget *positionedWith(QWidget *widget, const KestPosition &position) {
  // The helper has no Q_OBJECT macro, so qobject_cast cannot be used on it.
  auto *existing = dynamic_cast<KestPositioned *>(
      widget->findChild<QObject *>(KestPositioned::kName, Qt::FindDirectChildrenOnly));
  if (existing)
    existing->setPosition(position);
  else
    new KestPositioned(widget, position);
  return widget;
}

} // namespace kest

#include "moc_placement.cpp"
