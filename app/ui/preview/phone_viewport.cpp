#include "app/ui/preview/phone_viewport.h"

#include "app/preview/preview_mode_controller.h"
#include "kest/src/utils/paint.h"
#include "app/ui/preview/preview_surface_sync.h"
#include "kest/src/components/dialog.h"
#include "kest/src/theme/theme.h"
#include "webview/webview.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double kBezel = 13;
constexpr double kScreenRadius = 36;
// How far the chassis's soft shadow reaches (3 sigma) and how much lower.
constexpr double kShadowSpread = 42;
constexpr double kShadowDrop = 10;
// Between the screen's corner arc and the body's (radius 46, 3 in).
constexpr double kBodyBand = 10;

preview::PreviewOrientation orientationOf(QSizeF viewport) {
  return viewport.width() > viewport.height() ? preview::PreviewOrientation::landscape
                                              : preview::PreviewOrientation::portrait;
}

// Over the page: the frame's edge layer, which is transparent over the
// screen's middle; its mask leaves that out, so what changes on the screen
// never repaints it.
class ScreenEdge : public QWidget {
public:
  explicit ScreenEdge(PhoneDeviceFrame *frame, QWidget *parent) : QWidget(parent), _frame(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.drawPixmap(0, 0, _frame->edgeLayer(kest::targetRatio(painter)));
  }

private:
  PhoneDeviceFrame *_frame;
};

// The largest whole-pixel rectangle inside `rect`.
QRect inside(const QRectF &rect) {
  const QPoint topLeft(int(std::ceil(rect.left())), int(std::ceil(rect.top())));
  const QPoint end(int(std::floor(rect.right())), int(std::floor(rect.bottom())));
  return QRect(topLeft, QSize(std::max(0, end.x() - topLeft.x()), std::max(0, end.y() - topLeft.y())));
}

QWidget *pageOf(QWidget *surface) {
  if (auto *sync = qobject_cast<PreviewSurfaceSync *>(surface))
    return sync->view() ? sync->view()->surface() : nullptr;
  if (auto *view = qobject_cast<webview::WebView *>(surface))
    return view->surface();
  return nullptr;
}

// The screen rectangle's corners reach past the body's rounded outline, where
// the edge layer has nothing to paint over them. They are cut along an arc
// halfway through the bezel band (the screen's and the body's corners share
// their centres), so the cut's stair-steps stay under the painted bezel and
// the visible edge is the painted, anti-aliased one.
void trimCorners(QWidget *surface, const QRectF &screen, double scale) {
  const double radius = (kScreenRadius + kBodyBand / 2) * scale;
  const double grow = kBodyBand / 2 * scale;
  QPainterPath path;
  path.addRoundedRect(screen.adjusted(-grow, -grow, grow, grow), radius, radius);
  QPainterPath box;
  box.addRect(QRectF(surface->rect()));
  surface->setMask(QRegion(path.intersected(box).toFillPolygon().toPolygon()));
}

// The chassis painter keeps the shadows it blurred in a cache of its own
// that is not made for threads: every paint of a chassis here holds this.
QMutex &chassisLock() {
  static QMutex lock;
  return lock;
}

std::atomic<bool> shadowsWarm = false;

// The shadows are blurred at the chassis's own size whatever its scale, once
// per shade and orientation, and that costs more than a frame. The upright
// phone's are blurred on a worker from the application's first turn, so the
// first project opened does not wait for them.
void warmShadowsAtStart() {
  QTimer::singleShot(0, QCoreApplication::instance(), [] {
    (void)QtConcurrent::run([] {
      const QRectF area(QPointF(), preview::previewPhoneFrameSize(preview::PreviewOrientation::portrait));
      for (const bool dark : {false, true}) {
        QImage speck(4, 8, QImage::Format_ARGB32_Premultiplied);
        speck.fill(Qt::transparent);
        QPainter painter(&speck);
        painter.scale(0.01, 0.01);
        const QMutexLocker locked(&chassisLock());
        preview::PhoneChassisPainter(false, dark).paint(painter, area);
      }
      shadowsWarm = true;
    });
  });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(warmShadowsAtStart)

// ---- PhoneDeviceFrame

PhoneDeviceFrame::PhoneDeviceFrame(QSizeF viewportSize, QWidget *parent)
    : KestWidget(parent), _viewportSize(viewportSize), _screenEdge(new ScreenEdge(this, parent)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  refresh();
}

void PhoneDeviceFrame::setViewportSize(QSizeF size) {
  if (size == _viewportSize)
    return;
  _viewportSize = size;
  refresh();
}

void PhoneDeviceFrame::place(const QRectF &rect, double scale, bool screenCovered) {
  // Room for the chassis's shadows, which reach past the phone (most of all
  // below it).
  const double spread = kShadowSpread * scale;
  const QRect covered = rect.adjusted(-spread, -spread, spread, spread + kShadowDrop * scale).toAlignedRect();
  const QPointF origin = rect.topLeft() - QPointF(covered.topLeft());
  if (covered == geometry() && scale == _scale && origin == _origin && screenCovered == _screenCovered)
    return;
  _screenCovered = screenCovered;
  _scale = scale;
  _origin = origin;
  setGeometry(covered);
  drawBodyAhead();
  // The edge paints only the chassis, outside the screen's straight middle.
  const QSizeF frameSize = preview::previewPhoneFrameSize(orientationOf(_viewportSize)) * scale;
  const QRectF body(_origin, frameSize);
  const QRectF hole = body.adjusted(kBezel * scale, kBezel * scale, -kBezel * scale, -kBezel * scale);
  // Clear of the border's half width and its anti-aliasing, and of the
  // rounded corners.
  const double border = 1 + scale, corner = kScreenRadius * scale + 1;
  const QRegion middle = QRegion(inside(hole.adjusted(border, corner, -border, -corner))) +
                         inside(hole.adjusted(corner, border, -corner, -border));
  _screenEdge->setMask(QRegion(body.toAlignedRect().adjusted(-1, -1, 1, 1)) - middle);
  // Under a page (or what stands in for it) the body leaves out the
  // screen's middle too, a little further in (the page's backdrop is inset),
  // so what animates there repaints none of it.
  const double inset = border + 2;
  if (_screenCovered)
    setMask(QRegion(QWidget::rect()) - inside(hole.adjusted(inset, corner, -inset, -corner)) -
            inside(hole.adjusted(corner, inset, -corner, -inset)));
  else
    clearMask();
  update();
  _screenEdge->update();
}

void PhoneDeviceFrame::refresh() {
  auto theme = kest::KestTheme::maybeOf(this);
  const bool dark = theme && theme->brightness() == kest::Brightness::dark;
  const preview::PhoneChassisPainter chassis(_viewportSize.width() > _viewportSize.height(), dark);
  if (chassis.shouldRepaint(_chassis)) {
    _chassis = chassis;
    ++_chassisChanges;
    update();
    _screenEdge->update();
  }
}

PhoneDeviceFrame::LayerKey PhoneDeviceFrame::keyAt(double ratio) const {
  return {size(), ratio, _origin, _scale, _chassis.landscape(), _chassis.dark()};
}

const QPixmap &PhoneDeviceFrame::layer(Layer &layer, double ratio, bool edge) const {
  const LayerKey key = keyAt(ratio);
  if (layer.key == key && !layer.pixmap.isNull())
    return layer.pixmap;
  QImage image;
  if (layer.ahead.isValid() && layer.aheadKey == key) {
    // Waits for the worker, or draws here when it has not begun.
    image = layer.ahead.result();
  } else {
    image = drawLayer(key, edge);
    if (!edge)
      ++_bodyDrawnInPaint;
  }
  if (layer.dropped)
    *layer.dropped = true;
  layer.ahead = {};
  layer.dropped.reset();
  layer.key = key;
  layer.pixmap = QPixmap::fromImage(std::move(image));
  return layer.pixmap;
}

QImage PhoneDeviceFrame::drawLayer(const LayerKey &key, bool edge) {
  QImage image((QSizeF(key.size) * key.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(key.ratio);
  image.fill(Qt::transparent);
  const QSizeF frameSize = preview::previewPhoneFrameSize(key.landscape ? preview::PreviewOrientation::landscape
                                                                        : preview::PreviewOrientation::portrait);
  const preview::PhoneChassisPainter chassis(key.landscape, key.dark);
  const QMutexLocker locked(&chassisLock());
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(key.origin);
  p.scale(key.scale, key.scale);
  if (!edge) {
    chassis.paint(p, QRectF(QPointF(), frameSize));
    return image;
  }
  // No shadows: the frame below drew them already.
  chassis.paint(p, QRectF(QPointF(), frameSize), false);
  const QRectF screen(kBezel, kBezel, frameSize.width() - 2 * kBezel, frameSize.height() - 2 * kBezel);
  QPainterPath hole;
  hole.addRoundedRect(screen, kScreenRadius, kScreenRadius);
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.fillPath(hole, Qt::black);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setPen(QPen(QColor(0, 0, 0, int(255 * 0.7)), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(hole);
  return image;
}

// The body's layer costs more than a frame at a pane's size. The layout that
// places the frame begins it on the kit's worker, so the first paint, later
// in the same turn, finds it drawn. Not Qt's own pool: the raster engine
// splits its large fills onto that one and waits for them.
void PhoneDeviceFrame::drawBodyAhead() {
  // Not at the geometry a viewport has before it is placed.
  if (!parentWidget() || !parentWidget()->testAttribute(Qt::WA_Resized) || size().isEmpty())
    return;
  const LayerKey key = keyAt(std::max(1.0, devicePixelRatioF()));
  Layer &body = _bodyLayer;
  if ((body.key == key && !body.pixmap.isNull()) || (body.ahead.isValid() && body.aheadKey == key))
    return;
  if (body.dropped)
    *body.dropped = true;
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  body.aheadKey = key;
  body.dropped = dropped;
  body.ahead = QtConcurrent::run(kest::KestDialogRoute::blurPool(),
                                 [key, dropped] { return *dropped ? QImage() : drawLayer(key, false); });
}

bool PhoneDeviceFrame::bodyDrawnAhead() const {
  return _bodyLayer.ahead.isValid() && _bodyLayer.aheadKey == keyAt(std::max(1.0, devicePixelRatioF()));
}

bool PhoneDeviceFrame::shadowsWarmed() { return shadowsWarm; }

const QPixmap &PhoneDeviceFrame::edgeLayer(double ratio) const { return layer(_edgeLayer, ratio, true); }

void PhoneDeviceFrame::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, layer(_bodyLayer, kest::targetRatio(painter), false));
}

void PhoneDeviceFrame::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  placeEdge();
}

void PhoneDeviceFrame::moveEvent(QMoveEvent *event) {
  KestWidget::moveEvent(event);
  placeEdge();
}

void PhoneDeviceFrame::placeEdge() { _screenEdge->setGeometry(geometry()); }

// ---- PhonePreviewViewport

PhonePreviewViewport::PhonePreviewViewport(QSizeF viewportSize, QWidget *surface, QMargins margin,
                                           QWidget *overlay, QWidget *parent)
    : QWidget(parent), _viewportSize(viewportSize), _surface(surface), _margin(margin), _overlay(overlay),
      _frame(new PhoneDeviceFrame(viewportSize, this)) {
  // Bottom to top: the chassis, the page, the screen's edge, the overlay.
  if (_surface) {
    _surface->setParent(this);
    _surface->show();
  }
  _frame->screenEdge()->raise();
  if (_overlay) {
    _overlay->setParent(this);
    _overlay->raise();
    _overlay->show();
  }
  _frame->lower();
  layOut();
}

void PhonePreviewViewport::releaseSurface(QWidget *parent) {
  if (!_surface)
    return;
  for (QWidget *cut : {_surface.data(), pageOf(_surface)})
    if (cut)
      cut->clearMask();
  _surface->setParent(parent);
  _surface = nullptr;
}

void PhonePreviewViewport::setViewportSize(QSizeF size) {
  if (size == _viewportSize)
    return;
  _viewportSize = size;
  _frame->setViewportSize(size);
  layOut();
}

QRectF PhonePreviewViewport::fitFrame(QSizeF viewportSize, const QRectF &available, double *scale) {
  const QSizeF frame = preview::previewPhoneFrameSize(orientationOf(viewportSize));
  const double s = std::max(0.0, std::min(available.width() / frame.width(), available.height() / frame.height()));
  if (scale)
    *scale = s;
  const QSizeF shown = frame * s;
  return QRectF(available.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

void PhonePreviewViewport::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layOut();
}

void PhonePreviewViewport::layOut() {
  _frameRect = fitFrame(_viewportSize, QRectF(rect().marginsRemoved(_margin)), &_scale);
  _frame->place(_frameRect, _scale, bool(_surface));
  const double inset = 13 * _scale;
  const QRectF screen = _frameRect.adjusted(inset, inset, -inset, -inset);
  if (_surface) {
    // Whole pixels: the page's widget cannot sit between them.
    const QPoint topLeft(int(std::lround(screen.left())), int(std::lround(screen.top())));
    const QPoint end(int(std::lround(screen.right())), int(std::lround(screen.bottom())));
    _surface->setGeometry(QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())));
    for (QWidget *cut : {_surface.data(), pageOf(_surface)})
      if (cut)
        trimCorners(cut, screen.translated(-QPointF(cut->mapTo(this, QPoint()))), _scale);
    if (auto *sync = qobject_cast<PreviewSurfaceSync *>(_surface.data()))
      sync->setLayoutSize(_viewportSize, _scale);
    else if (auto *view = qobject_cast<webview::WebView *>(_surface.data()))
      view->setLayoutSize(_viewportSize, _scale);
  }
  if (_overlay)
    _overlay->setGeometry(_frameRect.toAlignedRect());
}

} // namespace tarnwick

#include "moc_phone_viewport.cpp"
