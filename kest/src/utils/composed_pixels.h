#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

class QPainter;
class QWidget;

namespace kest {

// What the window has already composed under a widget, kept across its
// paints. At the start of the widget's paint, the part of the backing store
// being repainted holds what the widgets below it painted this frame, so a
// copy of it is a picture of them at no cost of painting them again.
//
// Texture-based widgets below (OpenGL, Qt Quick on its OpenGL scene graph)
// are composed after the backing store and show as holes.
class KestComposedPixels {
public:
  // Takes what the painter's target holds under `widget` where this paint
  // reaches. Called before the widget paints anything; does nothing for a
  // painter that is not on the window's backing store (a render into an
  // image).
  void capture(QPainter &painter, const QWidget &widget);

  // The pixels under the widget, at the backing store's ratio.
  const QImage &image() const { return _image; }
  // Every pixel of the widget was taken since it last moved or resized.
  bool complete() const { return !_image.isNull() && _missing.isEmpty(); }

private:
  QImage _image;
  QRect _area; // in the backing store's pixels
  QRegion _missing;
};

} // namespace kest
