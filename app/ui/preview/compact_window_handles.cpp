/*
 * Lets the user move and resize the compact window by its edges and corners. CompactWindowHandles
 * owns eight child handles, four edge strips that move the window and four corners that resize it,
 * and lays them out on each resize. A handle remembers where the left button went down and, once
 * the pointer has travelled far enough, hands the gesture to the PreviewModeController.
 */
#include "app/ui/preview/compact_window_handles.h"

#include "app/preview/preview_mode_controller.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRegion>

namespace tarnwick {

namespace {

constexpr int kCorner = 26;
constexpr int kStrip = 14;

// No corner means an edge strip, which moves the window. The empty string at the end is reached
// only by a value that matches no case.
QString handleName(std::optional<CompactResizeCorner> corner) {
  if (!corner)
    return QApplication::translate("CompactWindowHandles", "Move window");
  switch (*corner) {
  case CompactResizeCorner::topLeft:
    return QApplication::translate("CompactWindowHandles", "Resize window from the top left");
  case CompactResizeCorner::topRight:
    return QApplication::translate("CompactWindowHandles", "Resize window from the top right");
  case CompactResizeCorner::bottomLeft:
    return QApplication::translate("CompactWindowHandles", "Resize window from the bottom left");
  case CompactResizeCorner::bottomRight:
    return QApplication::translate("CompactWindowHandles", "Resize window from the bottom right");
  }
  return {};
}

} // namespace

CompactWindowHandle::CompactWindowHandle(preview::PreviewModeController &controller,
                                         std::optional<CompactResizeCorner> corner, QWidget *parent)
    : QWidget(parent), _controller(&controller), _corner(corner) {
  // Opposite corners share a diagonal, so two resize cursors cover all four.
  if (!corner)
    setCursor(Qt::OpenHandCursor);
  else if (*corner == CompactResizeCorner::topLeft || *corner == CompactResizeCorner::bottomRight)
    setCursor(Qt::SizeFDiagCursor);
  else
    setCursor(Qt::SizeBDiagCursor);
  setAccessibleName(handleName(corner));
}

void CompactWindowHandle::enterEvent(QEnterEvent *event) {
  QWidget::enterEvent(event);
  if (_corner && _controller)
    _controller->showResizeCursor(*_corner);
}

// Only the left button arms a drag, but every press is accepted so that it does not travel on to
// the parent widget.
void CompactWindowHandle::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton)
    _pressedAt = event->position();
  event->accept();
}

void CompactWindowHandle::mouseMoveEvent(QMouseEvent *event) {
  event->accept();
  if (!_pressedAt || !(event->buttons() & Qt::LeftButton))
    return;
  // Small movements wait, so a plain click moves nothing. With a drag distance of 10, a shift of
  // (6, 3) counts 9 and waits, while (6, 4) counts 10 and starts.
  if ((event->position() - *_pressedAt).manhattanLength() < QApplication::startDragDistance())
    return;
  // Cleared before the hand-over, so one press starts one gesture at most, and no old press
  // remains if the release never arrives here.
  _pressedAt.reset();
  if (!_controller)
    return;
  if (_corner)
    _controller->startWindowResize(*_corner);
  else
    _controller->startWindowDrag();
}

void CompactWindowHandle::mouseReleaseEvent(QMouseEvent *event) {
  _pressedAt.reset();
  event->accept();
}

CompactWindowHandles::CompactWindowHandles(preview::PreviewModeController &controller, QWidget *parent)
    : QWidget(parent) {
  // The order of `_handles` must match `rects` in resizeEvent(): top, bottom, left and right
  // strips, then the corners in the order listed below.
  for (int i = 0; i < 4; ++i)
    _handles[i] = new CompactWindowHandle(controller, std::nullopt, this);
  const CompactResizeCorner corners[] = {CompactResizeCorner::topLeft, CompactResizeCorner::topRight,
                                         CompactResizeCorner::bottomLeft, CompactResizeCorner::bottomRight};
  for (int i = 0; i < 4; ++i)
    _handles[4 + i] = new CompactWindowHandle(controller, corners[i], this);
}

void CompactWindowHandles::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const int w = width(), h = height();
  // The strips fill what the corners leave. At a width of 200 the top strip is 200 - 52 = 148
  // wide, from x 26 up to the right corner at 174. Below 52 the span stays at 0 instead of going
  // negative.
  const int spanW = std::max(0, w - 2 * kCorner), spanH = std::max(0, h - 2 * kCorner);
  const QRect rects[] = {
      {kCorner, 0, spanW, kStrip},     {kCorner, h - kStrip, spanW, kStrip},
      {0, kCorner, kStrip, spanH},     {w - kStrip, kCorner, kStrip, spanH},
      {0, 0, kCorner, kCorner},        {w - kCorner, 0, kCorner, kCorner},
      {0, h - kCorner, kCorner, kCorner}, {w - kCorner, h - kCorner, kCorner, kCorner},
  };
  // Gathered from the same rectangles as the geometry, so the mask and the handles agree; an empty
  // strip adds nothing.
  QRegion region;
  for (int i = 0; i < 8; ++i) {
    _handles[i]->setGeometry(rects[i]);
    region += rects[i];
  }
  // Points between the handles fall through to the page below.
  setMask(region);
}

} // namespace tarnwick

#include "moc_compact_window_handles.cpp"
