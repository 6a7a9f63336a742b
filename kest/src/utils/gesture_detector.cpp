/*
 * Turns Qt mouse and touch events into taps, long presses, secondary taps and a hover state. Mouse
 * and finger share one primary press record: `primaryDown` opens it, a timer may turn it into a
 * long press, and `primaryUp` or `cancelPrimary` closes it. Most steps first offer themselves to
 * the hover strategies and then call the handler. Handlers may delete the detector, so code that
 * goes on after one checks a `QPointer` or the answer of `step`, and state is updated before the
 * call.
 */
#include "kest/src/utils/gesture_detector.h"

#include "kest/src/utils/tap_region.h"

#include <QEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QTouchEvent>

namespace kest {

using S = KestHoverStrategy;

KestGestureDetector::KestGestureDetector(QWidget *parent) : KestSingleChildHost(nullptr, parent) {
  init();
}

KestGestureDetector::KestGestureDetector(OwnLayout tag, QWidget *parent)
    : KestSingleChildHost(tag, parent) {
  init();
}

void KestGestureDetector::init() {
  _tapRegion = new KestTapRegion(this);
  // Touch is taken here, not left to become an enter and moves from a
  // mouse: only a real mouse is ever inside.
  setAttribute(Qt::WA_AcceptTouchEvents);
  _tapRegion->setOnTapOutside([this](const KestPointerEvent &) { setHover(S::onTapOutside); });
}

// A pending long press must not fire into a detector that is being destroyed.
KestGestureDetector::~KestGestureDetector() { _longPressTimer.cancel(); }

// Answers a copy, so a report under way keeps its strategies even if a callback replaces them or
// deletes the detector.
KestHoverStrategies KestGestureDetector::effectiveHoverStrategies() const {
  if (_hoverStrategies)
    return *_hoverStrategies;
  if (const KestHoverStrategies *inherited = maybeRead<KestHoverStrategies>(this))
    return *inherited;
  return KestHoverStrategies::defaults();
}

void KestGestureDetector::setMouseCursor(MouseCursor cursor) {
  _cursor = cursor;
  applyMouseCursor(this, cursor);
}

bool KestGestureDetector::takesPressAt(QPointF local) const {
  if (_behavior != HitTestBehavior::deferToChild || !child())
    return true;
  // `childAt` answers null over empty space, so a press beside the child is refused.
  return childAt(local.toPoint()) != nullptr;
}

// When none is set no timer starts, and a press held for any length still ends as a tap.
bool KestGestureDetector::recognisesLongPress() const {
  return _handlers.onLongPressStart || _handlers.onLongPressUp || _handlers.onLongPressEnd ||
         _handlers.onLongPressCancel;
}

// Only the detector's origin goes through integer mapping, so the fraction of `local` survives:
// origin (40, 100) and local (5.5, 2) give (45.5, 102).
KestTapDetails KestGestureDetector::detailsAt(QPointF local, KestPointerKind kind) const {
  return {.localPosition = local,
          .globalPosition = local + QPointF(mapTo(window(), QPoint(0, 0))),
          .kind = kind};
}

// Hover -------------------------------------------------------------------

void KestGestureDetector::report(bool hovered, const KestHoverStrategies &strategies) {
  QPointer<KestGestureDetector> alive(this);
  // The handler is copied before it runs, since it may call `setHandlers` or delete the detector
  // and so destroy the stored function mid-call. The other handler calls below copy for the same
  // reason.
  if (const auto own = _handlers.onHoverChange)
    own(hovered);
  if (alive && strategies.onHoverChange)
    (*strategies.onHoverChange)(hovered);
}

void KestGestureDetector::setHover(KestHoverStrategy strategy) {
  // While the mouse is inside, only enter and exit decide.
  if (_mouseInside)
    return;
  const KestHoverStrategies strategies = effectiveHoverStrategies();
  // A strategy in both sets toggles the state, in `hover` alone turns it on, in `unhover` alone
  // turns it off. In neither, nothing changes and nothing is reported.
  const bool on = strategies.hover.count(strategy) > 0;
  const bool off = strategies.unhover.count(strategy) > 0;
  if (!on && !off)
    return;
  // Reported even when unchanged; receivers compare.
  _hovered = on && off ? !_hovered : on;
  // The new state is stored first, so `isHovered()` read from a callback agrees with the value it
  // is given.
  report(_hovered, strategies);
}

// Skips the strategy sets, as entering and leaving decide outright, but still tells both
// receivers.
void KestGestureDetector::setMouseInside(bool inside) {
  _mouseInside = inside;
  _hovered = inside;
  report(inside, effectiveHoverStrategies());
}

bool KestGestureDetector::step(KestHoverStrategy strategy, const std::function<void()> &call) {
  QPointer<KestGestureDetector> alive(this);
  setHover(strategy);
  // `call` usually reaches into the detector's handlers, so it must not run once the hover report
  // has deleted the detector.
  if (!alive)
    return false;
  call();
  return !alive.isNull();
}

// The primary press (left button or a finger) -----------------------------

void KestGestureDetector::primaryDown(QPointF local, KestPointerKind kind, int touchId) {
  QPointer<KestGestureDetector> alive(this);
  // There is one primary press at a time: a finger landing while the mouse button is held cancels
  // the mouse press first.
  if (_press)
    cancelPrimary();
  if (!alive)
    return;
  _press = Press{.kind = kind, .touchId = touchId, .origin = local};
  const KestTapDetails details = detailsAt(local, kind);
  if (!step(S::onTapDown, [&] {
        if (const auto down = _handlers.onTapDown)
          down(details);
      }))
    return;
  // The tap-down handler may have ended the press, for example by hiding the widget.
  if (!_press || !recognisesLongPress())
    return;
  // Set before the hover step, so a cancellation from inside it also reports the long press as
  // cancelled.
  _press->longPressPending = true;
  setHover(S::onLongPressDown);
  if (!alive)
    return;
  const Duration duration =
      _longPressDuration.value_or(effectiveHoverStrategies().longPressDuration);
  _longPressTimer = KestClock::singleShot(duration, this, [this] { startLongPress(); });
}

void KestGestureDetector::startLongPress() {
  // The timer can fire after a callback has already ended the press, so both conditions are
  // checked again.
  if (!_press || !_press->longPressPending)
    return;
  // The flags change before any callback; a cancel from inside one then sees a started long press
  // and does not report the tap as cancelled twice.
  _press->longPressPending = false;
  _press->longPressStarted = true;
  const KestTapDetails details = detailsAt(_press->origin, _press->kind);
  // The long press wins: the tap is over.
  if (!step(S::onTapCancel, [&] {
        if (const auto cancel = _handlers.onTapCancel)
          cancel();
      }))
    return;
  step(S::onLongPressStart, [&] {
    if (const auto start = _handlers.onLongPressStart)
      start(details);
  });
}

// Ends the long press but not the press itself: after too much movement the release can still be a
// tap. Callers that are finishing the press have cleared `_press` already.
void KestGestureDetector::cancelLongPress() {
  _longPressTimer.cancel();
  if (_press)
    _press->longPressPending = false;
  step(S::onLongPressCancel, [&] {
    if (const auto cancel = _handlers.onLongPressCancel)
      cancel();
  });
}

void KestGestureDetector::primaryMove(QPointF local) {
  // Straight-line distance from where the press began: a move of (12, 13) is about 17.7 and keeps
  // the long press, (12, 14) is about 18.4 and cancels it.
  if (_press && _press->longPressPending && QLineF(_press->origin, local).length() > kLongPressSlop)
    cancelLongPress();
}

void KestGestureDetector::primaryUp(QPointF local) {
  // Needs an open press, which both callers check. It is copied and cleared before any callback,
  // so one that hides the widget or starts a new press does not meet the old one.
  const Press press = *_press;
  _press.reset();
  _longPressTimer.cancel();
  const KestTapDetails details = detailsAt(local, press.kind);
  // The tap was cancelled when the long press began, so only the long press is finished, wherever
  // the release lands.
  if (press.longPressStarted) {
    if (step(S::onLongPressUp, [&] {
          if (const auto up = _handlers.onLongPressUp)
            up();
        }))
      step(S::onLongPressEnd, [&] {
        if (const auto end = _handlers.onLongPressEnd)
          end(details);
      });
    return;
  }
  QPointer<KestGestureDetector> alive(this);
  // Released too early for a long press: that is cancelled first, and the release then goes on as
  // a tap.
  if (press.longPressPending)
    cancelLongPress();
  if (!alive)
    return;
  if (!box().contains(local.toPoint())) {
    step(S::onTapCancel, [&] {
      if (const auto cancel = _handlers.onTapCancel)
        cancel();
    });
    return;
  }
  // `onTap` follows `onTapUp`, and only if the detector outlived it.
  if (step(S::onTapUp, [&] {
        if (const auto up = _handlers.onTapUp)
          up(details);
      }))
    step(S::onTap, [&] {
      if (const auto tap = _handlers.onTap)
        tap();
    });
}

void KestGestureDetector::cancelPrimary() {
  if (!_press)
    return;
  const Press press = *_press;
  _press.reset();
  QPointer<KestGestureDetector> alive(this);
  // A pending long press reports both cancellations, long press first. A started one reports only
  // its own, since `startLongPress` already cancelled the tap.
  if (press.longPressPending || press.longPressStarted)
    cancelLongPress();
  if (alive && !press.longPressStarted)
    step(S::onTapCancel, [&] {
      if (const auto cancel = _handlers.onTapCancel)
        cancel();
    });
}

// The secondary press (right button) never moves the hover state ---------

void KestGestureDetector::secondaryDown(QPointF local) {
  _secondaryPressed = true;
  if (const auto down = _handlers.onSecondaryTapDown)
    down(detailsAt(local, KestPointerKind::mouse));
}

void KestGestureDetector::secondaryUp(QPointF local) {
  _secondaryPressed = false;
  if (!box().contains(local.toPoint())) {
    if (const auto cancel = _handlers.onSecondaryTapCancel)
      cancel();
    return;
  }
  if (const auto up = _handlers.onSecondaryTapUp)
    up(detailsAt(local, KestPointerKind::mouse));
}

void KestGestureDetector::cancelSecondary() {
  // Clearing the flag in the same step as reading it keeps a press from being cancelled twice.
  if (!std::exchange(_secondaryPressed, false))
    return;
  if (const auto cancel = _handlers.onSecondaryTapCancel)
    cancel();
}

// Qt events ----------------------------------------------------------------

void KestGestureDetector::mousePressEvent(QMouseEvent *event) {
  const QPointF local = event->position();
  if ((event->button() != Qt::LeftButton && event->button() != Qt::RightButton) ||
      !takesPressAt(local)) {
    // Ignoring the event lets Qt offer it to the parent widget.
    event->ignore();
    return;
  }
  event->accept();
  // Set up before the press handlers run, since they may delete the detector.
  watchGrab();
  if (event->button() == Qt::LeftButton)
    primaryDown(local, KestPointerKind::mouse, -1);
  else
    secondaryDown(local);
}

void KestGestureDetector::mouseMoveEvent(QMouseEvent *event) {
  if (_press && _press->kind == KestPointerKind::mouse && event->buttons() & Qt::LeftButton)
    primaryMove(event->position());
  // Moves are ignored even when used, so parents can see them too.
  event->ignore();
}

void KestGestureDetector::watchGrab() {
  // Qt drops moves without a button before they reach a widget that does
  // not track the mouse, so the window's router watches for them.
  if (_grabWatch)
    return;
  _grabWatch = new QObject(this);
  KestPointerRouter::of(this)->addClient(
      _grabWatch,
      [this, watch = _grabWatch.data()](const KestPointerEvent &event, const QList<QWidget *> &) {
        if (event.type != QEvent::MouseMove)
          return;
        // A press whose button is up without a release here lost its grab.
        QPointer<KestGestureDetector> alive(this);
        if (_secondaryPressed && !(event.buttons & Qt::RightButton))
          cancelSecondary();
        // Read only now, because cancelling the secondary press may have deleted the detector or
        // ended the primary one.
        const bool mousePress = alive && _press && _press->kind == KestPointerKind::mouse;
        if (mousePress && !(event.buttons & Qt::LeftButton))
          cancelPrimary();
        // Once no mouse press is left the watch removes itself, through `deleteLater` because its
        // own callback is still running. The next press installs a new one.
        if (alive && !_secondaryPressed && !(_press && _press->kind == KestPointerKind::mouse)) {
          watch->deleteLater();
          if (_grabWatch == watch)
            _grabWatch = nullptr;
        }
      });
}

void KestGestureDetector::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && _press && _press->kind == KestPointerKind::mouse)
    primaryUp(event->position());
  else if (event->button() == Qt::RightButton && _secondaryPressed)
    secondaryUp(event->position());
  else
    event->ignore();
}

// Enter and leave follow the box (the kit widget filters them).
void KestGestureDetector::enterEvent(QEnterEvent *) {
  // A touch this detector did not take comes back as a mouse; it is still
  // no mouse inside.
  _enteredByTouch = KestPointerRouter::mouseFromTouch();
  if (!_enteredByTouch)
    setMouseInside(true);
}

void KestGestureDetector::leaveEvent(QEvent *) {
  // A leave that pairs with a touch-made enter only clears the flag; no hover was reported on
  // entry, so none is taken back.
  if (!std::exchange(_enteredByTouch, false))
    setMouseInside(false);
}

bool KestGestureDetector::handleTouch(QTouchEvent *event) {
  if (event->type() == QEvent::TouchCancel) {
    cancelPrimary();
    return true;
  }
  if (event->type() == QEvent::TouchBegin) {
    const QEventPoint &point = event->point(0);
    // An ignored begin tells Qt that this detector does not take the touch.
    if (!takesPressAt(point.position())) {
      event->ignore();
      return true;
    }
    primaryDown(point.position(), KestPointerKind::touch, point.id());
    return true;
  }
  // Updates can still arrive after the press was cancelled; they are swallowed.
  if (!_press || _press->kind != KestPointerKind::touch)
    return true;
  for (const QEventPoint &point : event->points()) {
    // Only the finger that began the press counts; others neither move nor release it.
    if (point.id() != _press->touchId)
      continue;
    if (point.state() == QEventPoint::Released)
      primaryUp(point.position());
    else
      primaryMove(point.position());
    // Leaving the loop is required: `primaryUp` clears `_press`, which the id test reads, and a
    // handler may have deleted the detector.
    break;
  }
  return true;
}

bool KestGestureDetector::event(QEvent *event) {
  switch (event->type()) {
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::TouchCancel:
    return handleTouch(static_cast<QTouchEvent *>(event));
  // A hidden widget cannot count on seeing the release, so open presses are cancelled here.
  case QEvent::Hide: {
    QPointer<KestGestureDetector> alive(this);
    cancelPrimary();
    if (alive)
      cancelSecondary();
    // The base class must not be called on a deleted detector.
    if (!alive)
      return true;
    break;
  }
  default:
    break;
  }
  return KestSingleChildHost::event(event);
}

} // namespace kest

#include "moc_gesture_detector.cpp"
