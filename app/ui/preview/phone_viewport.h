#pragma once

#include "app/preview/phone_chassis_painter.h"
#include "kest/src/utils/kest_widget.h"

#include <QFuture>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <atomic>
#include <memory>

namespace tarnwick {

// The drawn phone body: the chassis at the frame's scale behind the page,
// and over it the chassis again outside the screen's rounded corners with a
// dark border, so the page looks clipped along an anti-aliased edge. Both
// are drawn once per size, scale, shade and pixel ratio and then copied, so
// what animates over or inside the phone repaints nothing of them.
class PhoneDeviceFrame : public kest::KestWidget {
  Q_OBJECT
public:
  explicit PhoneDeviceFrame(QSizeF viewportSize, QWidget *parent = nullptr);

  QSizeF viewportSize() const { return _viewportSize; }
  void setViewportSize(QSizeF size);
  // The scale the frame is drawn at.
  double scale() const { return _scale; }
  // Places the frame at `rect` (parent coordinates, drawn at `scale`); the
  // widget covers it and its shadows in whole pixels and paints from the
  // frame's fractional origin. With `screenCovered` (a page lies over the
  // screen) it leaves the screen's middle out.
  void place(const QRectF &rect, double scale, bool screenCovered = false);
  QPointF paintOrigin() const { return _origin; }
  const preview::PhoneChassisPainter &chassis() const { return _chassis; }
  // How often a new chassis asked for a repaint.
  int chassisChanges() const { return _chassisChanges; }
  // The layer over the page, and the picture it shows.
  QWidget *screenEdge() const { return _screenEdge; }
  // Whether the upright phone's shadows, blurred on a worker from the
  // application's first turn, are ready.
  static bool shadowsWarmed();
  const QPixmap &edgeLayer(double ratio) const;
  // Whether the body's layer for the frame's size and ratio is being (or
  // was) drawn on a worker, begun by the layout that placed the frame, and
  // how often a paint drew it on the UI thread instead.
  bool bodyDrawnAhead() const;
  int bodyDrawnInPaint() const { return _bodyDrawnInPaint; }

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void moveEvent(QMoveEvent *event) override;

private:
  struct LayerKey {
    QSize size;
    double ratio = 0;
    QPointF origin;
    double scale = 0;
    bool landscape = false, dark = false;
    bool operator==(const LayerKey &) const = default;
  };
  struct Layer {
    LayerKey key;
    QPixmap pixmap;
    // Drawn ahead on a worker for `aheadKey`; `dropped` skips it when not
    // begun by the time another key replaced it.
    LayerKey aheadKey;
    QFuture<QImage> ahead;
    std::shared_ptr<std::atomic<bool>> dropped;
  };
  LayerKey keyAt(double ratio) const;
  const QPixmap &layer(Layer &layer, double ratio, bool edge) const;
  // Paints only into the image, from the key alone: safe on any thread.
  static QImage drawLayer(const LayerKey &key, bool edge);
  void drawBodyAhead();
  void placeEdge();

  QSizeF _viewportSize;
  double _scale = 1;
  QPointF _origin;
  bool _screenCovered = false;
  preview::PhoneChassisPainter _chassis{false, false};
  int _chassisChanges = 0;
  mutable int _bodyDrawnInPaint = 0;
  QWidget *_screenEdge;
  mutable Layer _bodyLayer, _edgeLayer;
};

// A phone-sized page shown inside a phone body scaled to fit the space:
// the frame contain-fitted and centred inside `margin`, the surface at the
// screen rectangle with the page's layout size and the display scale, and
// the overlay (handles, say) over the frame's box.
class PhonePreviewViewport : public QWidget {
  Q_OBJECT
public:
  PhonePreviewViewport(QSizeF viewportSize, QWidget *surface, QMargins margin = {}, QWidget *overlay = nullptr,
                       QWidget *parent = nullptr);

  QSizeF viewportSize() const { return _viewportSize; }
  void setViewportSize(QSizeF size);
  bool landscape() const { return _viewportSize.width() > _viewportSize.height(); }
  QRectF frameRect() const { return _frameRect; }
  double displayScale() const { return _scale; }
  PhoneDeviceFrame *frame() const { return _frame; }
  QWidget *surface() const { return _surface; }
  QWidget *overlay() const { return _overlay; }
  // Hands the surface to `parent` whole: the corners cut for the phone's
  // screen are given back, so it can fill a box of another shape.
  void releaseSurface(QWidget *parent);

  // Where the frame goes in `available` (contain, centred) and its scale.
  static QRectF fitFrame(QSizeF viewportSize, const QRectF &available, double *scale = nullptr);

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void layOut();

  QSizeF _viewportSize;
  QPointer<QWidget> _surface;
  QMargins _margin;
  QPointer<QWidget> _overlay;
  PhoneDeviceFrame *_frame;
  QRectF _frameRect;
  double _scale = 1;
};

} // namespace tarnwick
