/*
 * Copies the part of the window's backing store being repainted under a widget into an image kept
 * between paints. A new place, size, format or ratio starts a fresh image, and _missing shrinks
 * with each capture until the widget is covered.
 */
#include "kest/src/utils/composed_pixels.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <cstring>

namespace kest {

void KestComposedPixels::capture(QPainter &painter, const QWidget &widget) {
  QPaintEngine *engine = painter.paintEngine();
  QBackingStore *store = widget.window()->backingStore();
  if (!engine || !store || engine->paintDevice() != store->paintDevice() ||
      engine->paintDevice()->devType() != QInternal::Image)
    return;
  const QTransform &toDevice = painter.deviceTransform();
  // Rotated or sheared content has no upright pixel rectangle to copy row by row.
  if (toDevice.type() > QTransform::TxScale)
    return;
  const auto &pixels = *static_cast<const QImage *>(engine->paintDevice());
  const QRect area = toDevice.mapRect(QRectF(widget.rect())).toAlignedRect();
  if (area != _area || _image.format() != pixels.format() ||
      _image.devicePixelRatio() != pixels.devicePixelRatio()) {
    _area = area;
    _image = QImage(area.size(), pixels.format());
    _image.setDevicePixelRatio(pixels.devicePixelRatio());
    // The new image's pixels are uninitialised, so all of them count as missing.
    _missing = QRegion(_image.rect());
  }
  if (_image.isNull())
    return;
  // The system clip is what this frame repaints of the widget, in the
  // store's pixels; none means all of it.
  QRegion reach = engine->systemClip();
  if (reach.isEmpty())
    reach = area;
  // Keeps the row copies inside both images; parts beyond the store stay in _missing.
  reach &= area & pixels.rect();
  const int bytes = pixels.depth() / 8;
  for (const QRect &r : reach) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      std::memcpy(_image.scanLine(y - area.top()) + (r.left() - area.left()) * bytes,
                  pixels.constScanLine(y) + r.left() * bytes, std::size_t(r.width()) * bytes);
  }
  _missing -= reach.translated(-area.topLeft());
}

} // namespace kest
