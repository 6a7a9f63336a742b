/*
 * Lets a widget paint outside its layout box while pointer input is handled by the box. placeBox
 * enlarges the geometry by the overflow and records it; while that record is not null, event()
 * passes input through retargetPointer, which resends what falls outside the box to the widget
 * boxWidgetAt finds there. Press, hover and cursor state last between events, so a gesture keeps
 * its target. Apart from this, refreshSubtree refreshes a widget and the kit widgets below it, as
 * after a change of parent.
 */
#include "kest/src/utils/kest_widget.h"

#include <vector>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace kest {

namespace {

// Set while the widget sends itself a synthesized enter or leave, which its
// own filtering must let through.
thread_local const QWidget *deliveringTo = nullptr;

// Where a pointer event is, in the receiver's and in global coordinates.
std::pair<QPoint, QPoint> pointOf(QEvent *event) {
  switch (event->type()) {
  case QEvent::ToolTip: {
    auto *e = static_cast<QHelpEvent *>(event);
    return {e->pos(), e->globalPos()};
  }
  case QEvent::ContextMenu: {
    auto *e = static_cast<QContextMenuEvent *>(event);
    return {e->pos(), e->globalPos()};
  }
  // Mouse and wheel events share the base QSinglePointEvent, so one cast serves both; an event of
  // another family must not reach this branch.
  default: {
    auto *e = static_cast<QSinglePointEvent *>(event);
    return {e->position().toPoint(), e->globalPosition().toPoint()};
  }
  }
}
QPoint localPosOf(QEvent *event) { return pointOf(event).first; }
QPoint globalPosOf(QEvent *event) { return pointOf(event).second; }

// `event` again for `target`, at the same global point.
void forward(QEvent *event, QWidget *target) {
  // With no target the event is dropped, yet retargetPointer still reports it handled.
  if (!target)
    return;
  const QPoint global = globalPosOf(event);
  const QPointF local = target->mapFromGlobal(QPointF(global));
  switch (event->type()) {
  case QEvent::ToolTip: {
    QHelpEvent copy(QEvent::ToolTip, local.toPoint(), global);
    QCoreApplication::sendEvent(target, &copy);
    return;
  }
  case QEvent::ContextMenu: {
    auto *e = static_cast<QContextMenuEvent *>(event);
    QContextMenuEvent copy(e->reason(), local.toPoint(), global, e->modifiers());
    QCoreApplication::sendEvent(target, &copy);
    return;
  }
  case QEvent::Wheel: {
    auto *e = static_cast<QWheelEvent *>(event);
    QWheelEvent copy(local, QPointF(global), e->pixelDelta(), e->angleDelta(), e->buttons(),
                     e->modifiers(), e->phase(), e->inverted(), e->source(), e->pointingDevice());
    QCoreApplication::sendEvent(target, &copy);
    return;
  }
  default: {
    auto *e = static_cast<QMouseEvent *>(event);
    // Qt sends moves without a button just to widgets that track the mouse, and a forwarded move
    // keeps to that rule.
    if (event->type() == QEvent::MouseMove && e->buttons() == Qt::NoButton &&
        !target->hasMouseTracking())
      return;
    QMouseEvent copy(e->type(), local, QPointF(global), e->button(), e->buttons(), e->modifiers(),
                     e->pointingDevice());
    QCoreApplication::sendEvent(target, &copy);
  }
  }
}

void sendEnter(QWidget *widget, QPoint global) {
  const QPointF local = widget->mapFromGlobal(QPointF(global));
  QEnterEvent enter(local, local, QPointF(global));
  QCoreApplication::sendEvent(widget, &enter);
  // Widgets with WA_Hover expect hover events besides the plain enter, and sending an enter by
  // hand does not produce them. The old position (-1, -1) stands for outside.
  if (widget->testAttribute(Qt::WA_Hover)) {
    QHoverEvent hover(QEvent::HoverEnter, local, QPointF(global), QPointF(-1, -1));
    QCoreApplication::sendEvent(widget, &hover);
  }
}

void sendLeave(QWidget *widget) {
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(widget, &leave);
  if (widget->testAttribute(Qt::WA_Hover)) {
    QHoverEvent hover(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(-1, -1));
    QCoreApplication::sendEvent(widget, &hover);
  }
}

} // namespace

KestWidget::~KestWidget() = default;

void KestWidget::refreshSubtree(QWidget *root) {
  if (!root)
    return;
  // The root's own refresh may delete it, so it is checked again before its children are listed.
  // Listing them afterwards also picks up children that the refresh created.
  const QPointer<QWidget> guard(root);
  if (auto *kit = qobject_cast<KestWidget *>(root))
    kit->refresh();
  if (!guard)
    return;
  // A refresh may delete widgets further down (a component rebuilding its
  // children), so the list is held through guarded pointers.
  std::vector<QPointer<KestWidget>> below;
  for (KestWidget *child : root->findChildren<KestWidget *>())
    below.emplace_back(child);
  for (const QPointer<KestWidget> &child : below)
    if (child)
      child->refresh();
}

void KestWidget::setPaintOverflow(const QMarginsF &overflow) {
  if (overflow == _paintOverflow)
    return;
  // The placed overflow stays as it was until placeBox runs again, so the box still matches the
  // current geometry in the meantime.
  _paintOverflow = overflow;
  updateGeometry();
  update();
}

QMargins KestWidget::overflowPixels(const QWidget *widget) {
  auto *kit = qobject_cast<const KestWidget *>(widget);
  if (!kit)
    return {};
  const QMarginsF o = kit->paintOverflow();
  auto whole = [](double v) { return v > 0 ? ceilPixels(v) : 0; };
  return QMargins(whole(o.left()), whole(o.top()), whole(o.right()), whole(o.bottom()));
}

// Takes the box in parent coordinates: a box at (10, 10) of 100 by 40 with 4 pixels of overflow on
// each side gets a geometry at (6, 6) of 108 by 48. boxGeometry takes the recorded margins off
// again, so the two must use the same record.
void KestWidget::placeBox(QWidget *widget, const QRect &box) {
  auto *kit = qobject_cast<KestWidget *>(widget);
  if (!kit) {
    widget->setGeometry(box);
    return;
  }
  const QMargins overflow = overflowPixels(kit);
  if (overflow != kit->_placedOverflow) {
    kit->_placedOverflow = overflow;
    // Moves without a button are needed to tell the box from the overflow.
    if (!overflow.isNull())
      kit->setMouseTracking(true);
    kit->update();
  }
  kit->setGeometry(box.marginsAdded(overflow));
}

QRect KestWidget::boxGeometry(const QWidget *widget) {
  auto *kit = qobject_cast<const KestWidget *>(widget);
  return kit ? widget->geometry().marginsRemoved(kit->_placedOverflow) : widget->geometry();
}

// Finds the deepest visible widget whose box, not just its rect, holds the point. `skip` drops out
// with its whole subtree. A point in a child's overflow that hits nothing inside that child falls
// through to the siblings beneath and then to the parent.
QWidget *KestWidget::boxWidgetAt(QWidget *root, QPoint globalPos, const QWidget *skip) {
  if (!root || root == skip || !root->isVisible())
    return nullptr;
  const QPoint local = root->mapFromGlobal(globalPos);
  // Children are clipped to their parent's rect.
  if (!root->rect().contains(local))
    return nullptr;
  const QObjectList &children = root->children();
  // Qt keeps later siblings on top, so the walk runs backwards to meet the topmost first.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto *child = qobject_cast<QWidget *>(*it);
    if (!child || child->isWindow() || child->testAttribute(Qt::WA_TransparentForMouseEvents))
      continue;
    if (QWidget *hit = boxWidgetAt(child, globalPos, skip))
      return hit;
  }
  auto *kit = qobject_cast<KestWidget *>(root);
  return (kit ? kit->box() : root->rect()).contains(local) ? root : nullptr;
}

bool KestWidget::event(QEvent *event) {
  // A new parent may bring other inherited values, for the whole subtree;
  // until a kit layout places it there, its rect is its box.
  if (event->type() == QEvent::ParentChange) {
    _placedOverflow = {};
    refreshSubtree(this);
  }
  // Events the widget sends itself skip the retargeting; otherwise its own enter would be
  // swallowed and sent again without end.
  if (!_placedOverflow.isNull() && deliveringTo != this && retargetPointer(event))
    return true;
  return QWidget::event(event);
}

// True means the event is used up here; false lets it go on to QWidget::event as the widget's own.
bool KestWidget::retargetPointer(QEvent *event) {
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick: {
    // The first press outside the box fixes the target for the whole gesture. Further presses
    // follow it, even over the box, until the last button is up.
    if (!_pressRetargeted) {
      if (box().contains(localPosOf(event)))
        return false;
      _pressRetargeted = true;
      _pointerTarget = boxWidgetAt(window(), globalPosOf(event), this);
    }
    forward(event, _pointerTarget);
    return true;
  }
  case QEvent::MouseButtonRelease: {
    if (!_pressRetargeted)
      return false;
    forward(event, _pointerTarget);
    // On a release buttons() leaves out the button just let go: with left and right held,
    // releasing right still reports left and the gesture goes on.
    if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton) {
      _pressRetargeted = false;
      _pointerTarget = nullptr;
    }
    return true;
  }
  case QEvent::MouseMove: {
    auto *e = static_cast<QMouseEvent *>(event);
    if (_pressRetargeted) {
      forward(event, _pointerTarget);
      return true;
    }
    // A drag that began in the box stays with the widget.
    if (e->buttons() != Qt::NoButton)
      return false;
    // The hover state is settled before the move is passed on, so a new target gets its enter
    // first.
    const bool inBox = box().contains(localPosOf(event));
    setPointerInBox(inBox, globalPosOf(event));
    if (inBox)
      return false;
    forward(event, _hoverTarget);
    return true;
  }
  case QEvent::Enter:
    // Qt's enter covers the overflow too, so it is swallowed, and setPointerInBox sends a fresh
    // one if the point is in the box.
    setPointerInBox(box().contains(static_cast<QEnterEvent *>(event)->position().toPoint()),
                    static_cast<QEnterEvent *>(event)->globalPosition().toPoint());
    return true;
  case QEvent::Leave:
    if (_hoverTarget)
      sendLeave(_hoverTarget);
    _hoverTarget = nullptr;
    showTargetCursor(nullptr);
    // A pointer that leaves from the overflow has already left the box, so passing this event on
    // would give the widget a second leave.
    if (!_pointerInBox)
      return true;
    _pointerInBox = false;
    return false;
  // Hover events are sent anew as the pointer crosses the box's edge.
  case QEvent::HoverEnter:
  case QEvent::HoverLeave:
    return true;
  case QEvent::HoverMove:
    return !_pointerInBox;
  case QEvent::Wheel:
  case QEvent::ToolTip:
  case QEvent::ContextMenu:
    if (box().contains(localPosOf(event)))
      return false;
    // The target is looked up anew for each of these events and does not depend on a press or
    // hover.
    forward(event, boxWidgetAt(window(), globalPosOf(event), this));
    return true;
  default:
    return false;
  }
}

// Brings both hover records up to date: the widget under the overflow, and whether the pointer is
// in this box. The old target gets its leave before the new one its enter, and a repeated call
// with nothing changed sends neither.
void KestWidget::setPointerInBox(bool inBox, QPoint global) {
  QWidget *under = inBox ? nullptr : boxWidgetAt(window(), global, this);
  if (under != _hoverTarget) {
    if (_hoverTarget)
      sendLeave(_hoverTarget);
    _hoverTarget = under;
    if (under)
      sendEnter(under, global);
  }
  showTargetCursor(under);
  if (inBox == _pointerInBox)
    return;
  _pointerInBox = inBox;
  // The earlier value is put back afterwards because a handler may set off another widget's
  // delivery within this one.
  const QWidget *previous = std::exchange(deliveringTo, this);
  if (inBox)
    sendEnter(this, global);
  else
    sendLeave(this);
  deliveringTo = previous;
}

void KestWidget::showTargetCursor(QWidget *target) {
  if (target) {
    // The own cursor is saved once per borrowing; moving straight from one target to another must
    // not save the first target's cursor as this widget's.
    if (!_cursorBorrowed) {
      _ownCursor = testAttribute(Qt::WA_SetCursor) ? std::optional<QCursor>(cursor())
                                                   : std::nullopt;
      _cursorBorrowed = true;
    }
    setCursor(target->cursor());
    return;
  }
  if (!_cursorBorrowed)
    return;
  _cursorBorrowed = false;
  // An empty value means no cursor was set here, so unsetting restores the one inherited from the
  // parent.
  if (_ownCursor)
    setCursor(*_ownCursor);
  else
    unsetCursor();
}

} // namespace kest

#include "moc_kest_widget.cpp"
