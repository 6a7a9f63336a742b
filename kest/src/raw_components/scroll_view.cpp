/*
 * Scrolls one child along an axis, with a thumb that fades in and out at the trailing edge.
 * KestScrollPosition is the shared state: wheel, thumb and callers go through its setOffset(), and
 * its signals make the view move the content and the bar repaint. In the other direction
 * layoutContent() measures the content and reports the extents, which decide whether the bar
 * shows. The position can also follow a QAbstractSlider, whose value then leads.
 */
#include "kest/src/raw_components/scroll_view.h"

#include "kest/src/theme/theme.h"
#include "kest/src/theme/theme_scope.h"
#include "kest/src/utils/inherited.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kest {

const KestScrollBehavior &KestScrollBehavior::of(const QWidget *widget) {
  // The fallback is static because callers receive a reference that has to outlive this call.
  static const KestScrollBehavior constant;
  const KestScrollBehavior *provided = KestProvider<KestScrollBehavior>::maybeOf(widget);
  return provided ? *provided : constant;
}

KestScrollPosition::KestScrollPosition(QObject *parent) : QObject(parent) {}

void KestScrollPosition::setOffset(double offset) {
  // NaN would pass through std::clamp unchanged, as its comparisons with NaN are false, so it
  // becomes 0 first.
  const double clamped = std::clamp(std::isnan(offset) ? 0.0 : offset, 0.0, _max);
  if (_slider) {
    // Offsets count from 0 while a slider may start elsewhere: with a minimum of 10, offset 25 is
    // value 35.
    _slider->setValue(_slider->minimum() + int(std::lround(clamped)));
    return; // the slider's signal brings the value back
  }
  if (clamped == _offset)
    return;
  _offset = clamped;
  emit offsetChanged(_offset);
}

// The extents are stored and announced first, then the offset is pulled back in range. If the
// maximum drops from 500 to 200 at offset 300, listeners get extentsChanged and then
// offsetChanged(200).
void KestScrollPosition::setExtents(double maxOffset, double viewportExtent) {
  maxOffset = std::max(0.0, maxOffset);
  viewportExtent = std::max(0.0, viewportExtent);
  if (maxOffset != _max || viewportExtent != _viewport) {
    _max = maxOffset;
    _viewport = viewportExtent;
    emit extentsChanged();
  }
  if (_offset > _max) {
    _offset = _max;
    emit offsetChanged(_offset);
  }
}

KestScrollPosition *KestScrollPosition::following(QAbstractSlider *slider) {
  // The slider is the parent, so the position cannot outlive the slider that its lambda captures.
  auto *position = new KestScrollPosition(slider);
  auto sync = [position, slider] {
    position->setExtents(slider->maximum() - slider->minimum(), slider->pageStep());
    const double value = slider->value() - slider->minimum();
    // The offset is written directly: setOffset() would send the value back to the slider.
    if (value != position->_offset) {
      position->_offset = value;
      emit position->offsetChanged(value);
    }
  };
  connect(slider, &QAbstractSlider::rangeChanged, position, sync);
  connect(slider, &QAbstractSlider::valueChanged, position, sync);
  sync();
  position->_slider = slider;
  return position;
}

KestScrollbar::KestScrollbar(QWidget *viewport, KestScrollPosition *position)
    : KestWidget(viewport), _position(position),
      _fade(new KestAnimationController(kFadeDuration, this)) {
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  connect(_fade, &KestAnimationController::valueChanged, this, [this] { update(); });
  // Any movement shows the bar and restarts the countdown to hiding it, except during a drag,
  // where the release starts the countdown.
  connect(position, &KestScrollPosition::offsetChanged, this, [this] {
    reveal();
    if (!_dragging)
      scheduleFade();
    update();
  });
  connect(position, &KestScrollPosition::extentsChanged, this, [this] { place(); });
  viewport->installEventFilter(this);
  KestScrollbar::refresh();
}

double KestScrollbar::opacity() const { return _fade->value(); }

void KestScrollbar::refresh() {
  // Without a theme the current measures stay as they are.
  if (const KestThemeData::Ptr data = KestTheme::forWidget(this)) {
    const KestToolkitTheme toolkit = kestMaterialThemeFrom(*data);
    _thickness = toolkit.scrollbarThickness;
    _radius = toolkit.scrollbarRadius;
    _crossMargin = toolkit.scrollbarCrossAxisMargin;
    _mainMargin = toolkit.scrollbarMainAxisMargin;
    _thumbColor = QColor::fromRgba(toolkit.scrollbarThumbColor.value());
  }
  place();
  KestWidget::refresh();
}

bool KestScrollbar::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
    place();
  return KestWidget::eventFilter(watched, event);
}

// A strip of thickness plus both cross margins along the trailing edge; it
// exists only while the content overflows.
void KestScrollbar::place() {
  QWidget *viewport = parentWidget();
  if (!viewport || !_position)
    return;
  const int strip = ceilPixels(_thickness + 2 * _crossMargin);
  // Along the box's edge, inside what the view paints beyond it.
  auto *kit = qobject_cast<KestWidget *>(viewport);
  const QRect area = kit ? kit->box() : viewport->rect();
  // QRect::right() is the last pixel inside the box, hence the 1: for a box from 0 with width 200
  // and a strip of 8, 199 + 1 - 8 = 192.
  const int x = viewport->layoutDirection() == Qt::RightToLeft ? area.left() : area.right() + 1 - strip;
  setGeometry(x, area.top(), strip, area.height());
  const bool scrollable = _position->canScroll();
  // isHidden() tells the bar's own state even while the window is not shown, when isVisible()
  // would be false regardless. The two being equal means that the state has to change.
  if (scrollable == isHidden())
    setVisible(scrollable);
  if (!scrollable) {
    // Overflow may return later, and the bar must then start invisible, without an old timer,
    // hover or drag.
    _fadeTimer.cancel();
    _fade->stop();
    _fade->setValue(0);
    _hovered = _dragging = false;
  }
  raise();
  update();
}

double KestScrollbar::trackStart() const { return _mainMargin; }
double KestScrollbar::trackLength() const { return std::max(0.0, height() - 2 * _mainMargin); }

// The thumb takes the same share of the track as the viewport takes of the content. With a track
// and viewport of 300 and a maximum offset of 900 that is 300 * 300 / 1200 = 75, if the minimum
// length is not larger. At offset 450 it lies half way along the free 225 pixels, 112.5 after the
// track's start.
QRectF KestScrollbar::thumbRect() const {
  if (!_position || !_position->canScroll())
    return {};
  const double track = trackLength();
  const double viewport = _position->viewportExtent();
  const double content = viewport + _position->maxOffset();
  // The track's length is applied last, so on a very short bar it wins over the minimum length.
  const double length = std::min(track, std::max(kMinThumbLength, track * viewport / content));
  const double at = trackStart() + (track - length) * _position->offset() / _position->maxOffset();
  return QRectF(_crossMargin, at, _thickness, length);
}

void KestScrollbar::reveal() {
  _fadeTimer.cancel();
  // A fade-in that is already running is left alone; a fade-out under way is turned round.
  if (_position && _position->canScroll() && _fade->value() < 1 &&
      _fade->status() != KestAnimationController::Status::forward)
    _fade->forward();
}

void KestScrollbar::scheduleFade() {
  _fadeTimer.cancel();
  // Hover and drag are checked when the timer fires, so a pointer that arrived in the meantime
  // keeps the bar.
  _fadeTimer = KestClock::singleShot(kTimeToFade, this, [this] {
    if (!_hovered && !_dragging)
      _fade->reverse();
  });
}

void KestScrollbar::paintEvent(QPaintEvent *) {
  const QRectF thumb = thumbRect();
  if (thumb.isEmpty() || _fade->value() <= 0)
    return;
  QColor color = _thumbColor;
  // The fade scales the theme's own alpha: a colour at 0.5 is drawn at 0.25 half way through.
  color.setAlphaF(color.alphaF() * std::clamp(_fade->value(), 0.0, 1.0));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // More than half the thickness would be rounder than the thumb is wide.
  const double r = std::min(_radius, _thickness / 2);
  QPainterPath path;
  path.addRoundedRect(thumb, r, r);
  painter.fillPath(path, color);
}

// The strip is there for the user only while the bar shows: a press meant
// for the content beside the edge must not move the view.
bool KestScrollbar::passOn(QMouseEvent *event) {
  // The press decides for the whole gesture. Once one is passed on, the moves and the release go
  // to the same widget, even if the bar appears in between.
  const bool pressed = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  if (!_passing) {
    if (!pressed || _fade->value() > 0)
      return false;
    QWidget *viewport = parentWidget();
    // childAt() skips widgets that are transparent for mouse events; without this it would find
    // the strip itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget *under = viewport->childAt(mapToParent(event->position().toPoint()));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    _passing = true;
    _passedTo = under ? under : viewport;
  }
  const QPointer<QWidget> to = _passedTo;
  // With several buttons down, only the release of the last one ends the gesture.
  if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
    _passing = false;
  // If the receiver was deleted during the gesture, the remaining events are swallowed.
  if (to) {
    // The copy needs a position in the receiver's coordinates; the other values are taken over.
    QMouseEvent copy(event->type(), to->mapFromGlobal(event->globalPosition()), event->scenePosition(),
                     event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                     event->pointingDevice());
    QCoreApplication::sendEvent(to, &copy);
  }
  event->accept();
  return true;
}

void KestScrollbar::mousePressEvent(QMouseEvent *event) {
  if (passOn(event))
    return;
  if (event->button() != Qt::LeftButton || !_position || !_position->canScroll()) {
    // An ignored press goes on to the parent widget.
    event->ignore();
    return;
  }
  reveal();
  const QRectF thumb = thumbRect();
  const double y = event->position().y();
  // Only the height along the track counts, so the margins beside the thumb grab it as well.
  if (y >= thumb.top() && y <= thumb.bottom()) {
    _dragging = true;
    _dragOrigin = y;
    _dragStartOffset = _position->offset();
  } else {
    // A page towards the press, as far as the track goes.
    const double page = _position->viewportExtent() * 0.8;
    // A viewport of 300 pages by 240, which keeps some of the previous content in sight.
    // setOffset() clamps at the ends.
    _position->setOffset(_position->offset() + (y < thumb.top() ? -page : page));
  }
  event->accept();
}

void KestScrollbar::mouseMoveEvent(QMouseEvent *event) {
  if (_passing && passOn(event))
    return;
  if (!_dragging || !_position)
    return;
  // The thumb's free way stands for the whole scroll range: with 225 pixels for an offset of 900,
  // moving by 10 scrolls by 40. The offset is computed from the start of the drag, so a pointer
  // that ran past the end meets the thumb at the same spot on its way back.
  const double free = trackLength() - thumbRect().height();
  if (free > 0)
    _position->setOffset(_dragStartOffset +
                         (event->position().y() - _dragOrigin) * _position->maxOffset() / free);
  event->accept();
}

void KestScrollbar::mouseReleaseEvent(QMouseEvent *event) {
  if (_passing && passOn(event))
    return;
  if (event->button() != Qt::LeftButton)
    return;
  _dragging = false;
  // Over the bar nothing is scheduled yet; leaveEvent() does it.
  if (!_hovered)
    scheduleFade();
  event->accept();
}

void KestScrollbar::enterEvent(QEnterEvent *event) {
  _hovered = true;
  reveal();
  KestWidget::enterEvent(event);
}

void KestScrollbar::leaveEvent(QEvent *event) {
  _hovered = false;
  if (!_dragging)
    scheduleFade();
  KestWidget::leaveEvent(event);
}

KestScrollView::KestScrollView(Axis axis, QWidget *child, QWidget *parent)
    : KestWidget(parent), _axis(axis), _content(new KestSingleChildHost(child, this)),
      _position(new KestScrollPosition(this)) {
  // Each change of the offset moves the content before the view's own signal goes out, so
  // listeners see it in place.
  connect(_position, &KestScrollPosition::offsetChanged, this, [this](double offset) {
    layoutContent();
    emit offsetChanged(offset);
  });
  KestScrollView::refresh();
}

QWidget *KestScrollView::child() const { return _content->child(); }

void KestScrollView::setChild(QWidget *child) {
  _content->setChild(child);
  // Qt does not show a child that is added to an already visible parent by itself.
  if (child)
    child->show();
  updateGeometry();
  layoutContent();
}

double KestScrollView::offset() const { return _position->offset(); }
double KestScrollView::maxOffset() const { return _position->maxOffset(); }
void KestScrollView::setOffset(double offset) { _position->setOffset(offset); }

// Scrolls as little as needed, in the content's coordinates. With a viewport of 300 at offset 100,
// a box from 380 to 440 ends beyond 400 and moves the offset to 140. A box longer than the
// viewport is aligned by its start.
void KestScrollView::bringIntoView(const QWidget *descendant) {
  if (!descendant || !_content->isAncestorOf(descendant))
    return;
  const QRect box = KestWidget::boxGeometry(descendant);
  const QPoint topLeft = descendant->parentWidget()->mapTo(_content, box.topLeft());
  const bool vertical = _axis == Axis::vertical;
  const double start = vertical ? topLeft.y() : topLeft.x();
  const double end = start + (vertical ? box.height() : box.width());
  const double viewport = vertical ? KestWidget::box().height() : KestWidget::box().width();
  const double offset = _position->offset();
  if (start < offset || end - start > viewport)
    _position->setOffset(start);
  else if (end > offset + viewport)
    _position->setOffset(end - viewport);
}

void KestScrollView::refresh() {
  const bool wantsBar = KestScrollBehavior::of(this).showsScrollbar(_axis);
  if (wantsBar && !_scrollbar)
    _scrollbar = new KestScrollbar(this, _position);
  else if (!wantsBar && _scrollbar) {
    delete _scrollbar;
    // layoutContent() tests this pointer, so it must not keep the deleted bar's address.
    _scrollbar = nullptr;
  }
  KestWidget::refresh();
}

QMarginsF KestScrollView::paintOverflow() const {
  // Across the axis nothing scrolls, so what the content paints beyond its
  // sides (a focused field's ring) is not cut; along it the view clips.
  const QMarginsF own = KestWidget::paintOverflow();
  const QMarginsF content = _content->paintOverflow();
  if (_axis == Axis::vertical)
    return QMarginsF(std::max(own.left(), content.left()), own.top(), std::max(own.right(), content.right()),
                     own.bottom());
  return QMarginsF(own.left(), std::max(own.top(), content.top()), own.right(),
                   std::max(own.bottom(), content.bottom()));
}

QSize KestScrollView::sizeHint() const { return _content->sizeHint(); }

QSize KestScrollView::minimumSizeHint() const {
  const QSize min = _content->minimumSizeHint();
  // Along the axis the view may shrink to nothing, since the content scrolls; across it the
  // content's minimum holds.
  return _axis == Axis::vertical ? QSize(min.width(), 0) : QSize(0, min.height());
}

bool KestScrollView::hasHeightForWidth() const {
  return _axis == Axis::vertical && _content->hasHeightForWidth();
}

int KestScrollView::heightForWidth(int width) const { return _content->heightForWidth(width); }

bool KestScrollView::event(QEvent *event) {
  // The content's hints changed: it is measured again, and so is the view.
  if (event->type() == QEvent::LayoutRequest) {
    layoutContent();
    updateGeometry();
  }
  return KestWidget::event(event);
}

void KestScrollView::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  layoutContent();
}

void KestScrollView::layoutContent() {
  const QRect area = box();
  const QSize hint = _content->sizeHint();
  QSize size;
  if (_axis == Axis::vertical)
    size = QSize(area.width(), _content->hasHeightForWidth() ? _content->heightForWidth(area.width())
                                                              : hint.height());
  else
    size = QSize(std::max(0, hint.width()), area.height());
  const bool vertical = _axis == Axis::vertical;
  const double extent = vertical ? size.height() : size.width();
  const double viewport = vertical ? area.height() : area.width();
  // Content shorter than the viewport gives a negative maximum, which setExtents() turns into 0.
  // If the offset gets pulled back, its signal runs this method once more from inside; that run
  // finds the extents unchanged and ends. The offset is therefore read only afterwards.
  _position->setExtents(extent - viewport, viewport);
  const int shift = int(std::lround(_position->offset()));
  KestWidget::placeBox(_content,
                       QRect(area.topLeft() + (vertical ? QPoint(0, -shift) : QPoint(-shift, 0)), size));
  if (_scrollbar)
    _scrollbar->raise();
}

void KestScrollView::wheelEvent(QWheelEvent *event) {
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  // A notch moves three lines of 20 pixels, as Qt's own views do.
  const double perNotch = QApplication::wheelScrollLines() * 20.0;
  // Exact pixels from a touchpad win over the angle. A notch is 120 units, so with three lines per
  // notch it gives 120 / 120 * 60 = 60 pixels.
  auto along = [&](int pixel, int notch) { return pixel != 0 ? double(pixel) : notch / 120.0 * perNotch; };
  double delta = 0;
  if (_axis == Axis::vertical)
    delta = along(pixels.y(), angle.y());
  else // a plain wheel scrolls a horizontal view too
    delta = angle.x() != 0 || pixels.x() != 0 ? along(pixels.x(), angle.x())
                                              : along(pixels.y(), angle.y());
  const double before = _position->offset();
  // Qt reports a turn away from the user as positive, which leads towards the start.
  _position->setOffset(before - delta);
  // At the end of the range the event is left to the parent, so an outer view can scroll on.
  if (_position->offset() == before)
    event->ignore();
  else
    event->accept();
}

} // namespace kest

#include "moc_scroll_view.cpp"
