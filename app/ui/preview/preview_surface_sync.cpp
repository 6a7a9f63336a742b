/*
 * Keeps a browser's surface size in step with the widget that hosts its view. Resizes, window
 * changes and a new fixed size go through scheduleSync, which numbers each accepted request;
 * syncAfterFrame pushes after a frame and arms itself again while a burst lasts, and a newer
 * number ends the older chain. A free coroutine makes a similar burst for callers that bring their
 * own staleness test. Both ways end in pushOnce.
 */
#include "app/ui/preview/preview_surface_sync.h"

#include "core/async/async.h"
#include "core/async/one_shot.h"
#include "kest/src/utils/clock.h"
#include "webview/webview.h"
#include "webview/webview_bridge.h"

#include <QApplication>
#include <QResizeEvent>

namespace tarnwick {

namespace {

// The end of the next turn; the application is the context, so a waiter is
// never left hanging.
QCoro::Task<void> nextFrame() {
  OneShot<void> done;
  kest::afterFrame(qApp, [done] { done.settle(); });
  co_await done;
}

QCoro::Task<void> pushOnce(QPointer<webview::WebViewController> controller, QPointer<QWidget> context,
                           std::optional<QSizeF> fixedSize, bool force) {
  if (!controller || !controller->value() || !context)
    co_return;
  if (fixedSize)
    co_await controller->setSurfaceSize(*fixedSize, context->devicePixelRatioF());
  else
    co_await controller->syncSurfaceSize(force);
}

} // namespace

PreviewSurfaceSync::PreviewSurfaceSync(webview::WebViewController &controller, std::optional<QSizeF> fixedSize,
                                       QWidget *parent)
    : QWidget(parent), _controller(&controller), _fixedSize(fixedSize) {
  if (webview::WebView *view = controller.view()) {
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
  }
  // A fixed size starts with a burst of 2, which makes three forced pushes; without one, a single
  // unforced push follows.
  scheduleSync(_fixedSize ? 2 : 0);
}

PreviewSurfaceSync::~PreviewSurfaceSync() {
  // The view may sit under another parent by now, so it is released only while it is still a child
  // here. Left as a child, it would be deleted with this widget.
  if (webview::WebView *view = this->view(); view && view->parentWidget() == this) {
    view->hide();
    view->setParent(nullptr);
  }
}

webview::WebView *PreviewSurfaceSync::view() const { return _controller ? _controller->view() : nullptr; }

void PreviewSurfaceSync::setFixedSurfaceSize(std::optional<QSizeF> fixedSize) {
  if (fixedSize == _fixedSize)
    return;
  _fixedSize = fixedSize;
  scheduleSync(3);
}

void PreviewSurfaceSync::setLayoutSize(std::optional<QSizeF> size, double scale) {
  if (webview::WebView *view = this->view())
    view->setLayoutSize(size, scale);
}

void PreviewSurfaceSync::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (webview::WebView *view = this->view(); view && view->parentWidget() == this)
    view->setGeometry(rect());
  // With a fixed size the box has no say in what is pushed, so only the view's geometry follows
  // it.
  if (_fixedSize)
    return;
  const QSizeF size = event->size();
  if (size != _lastSize) {
    _lastSize = size;
    scheduleSync(0);
  }
}

void PreviewSurfaceSync::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  _window->follow();
}

void PreviewSurfaceSync::scheduleSync(int burstFrames) {
  // The pending callback serves a plain request too.
  if (_scheduled && burstFrames == 0)
    return;
  // The new number makes callbacks of an earlier chain return without pushing. A burst of 3
  // becomes 4 frames, all forced.
  const int generation = ++_generation;
  _scheduled = true;
  syncAfterFrame(generation, burstFrames < 1 ? 1 : burstFrames + 1, burstFrames > 0);
}

void PreviewSurfaceSync::syncAfterFrame(int generation, int frames, bool force) {
  QPointer<PreviewSurfaceSync> self(this);
  kest::afterFrame(this, [self, generation, frames, force] {
    if (!self || self->_generation != generation)
      return;
    // Stays true while a burst has turns left, so plain requests are absorbed. It falls to false
    // before the last push starts, so a request made during that push is scheduled anew.
    self->_scheduled = frames > 1;
    detach(self->syncPreviewSurface(force), QStringLiteral("Preview surface sync"));
    if (frames > 1)
      self->syncAfterFrame(generation, frames - 1, force);
  });
}

QCoro::Task<void> PreviewSurfaceSync::syncPreviewSurface(bool force) {
  co_await pushOnce(_controller, this, _fixedSize, force);
}

QCoro::Task<void> burstSyncPreviewSurface(webview::WebViewController &controller, QWidget *context,
                                          std::function<bool()> isStale, std::optional<QSizeF> fixedSize) {
  QPointer<webview::WebViewController> browser(&controller);
  QPointer<QWidget> element(context);
  if (!browser->value() || !element)
    co_return;
  co_await nextFrame();
  if (isStale())
    co_return;
  for (int i = 0; i < 4; ++i) {
    if (isStale())
      co_return;
    // Forced for i = 0 and i = 3, plain for the two between. Staleness is asked again after each
    // wait, since the view mode may change meanwhile.
    co_await pushOnce(browser, element, fixedSize, i == 0 || i == 3);
    if (i == 3 || isStale())
      co_return;
    co_await nextFrame();
  }
}

} // namespace tarnwick

#include "moc_preview_surface_sync.cpp"
