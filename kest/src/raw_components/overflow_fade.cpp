/*
 * Multiplies the view's rendered pixels with a vertical alpha gradient. Either signal of the
 * scroll position leads to follow(), which switches the effect on or off and asks for a repaint.
 * Qt then calls draw(), which asks fadesTop() and fadesBottom() again, and both answer false once
 * the position is gone.
 */
#include "kest/src/raw_components/overflow_fade.h"

#include "kest/src/raw_components/scroll_view.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace kest {

KestOverflowFade::KestOverflowFade(QWidget *view, KestScrollPosition *position)
    : QGraphicsEffect(view), _position(position) {
  view->setGraphicsEffect(this);
  connect(position, &KestScrollPosition::offsetChanged, this, &KestOverflowFade::follow);
  connect(position, &KestScrollPosition::extentsChanged, this, &KestOverflowFade::follow);
  follow();
}

// Half a pixel of slack: positions that follow a view come in whole pixels.
bool KestOverflowFade::fadesTop() const { return _position && _position->offset() > 0.5; }

bool KestOverflowFade::fadesBottom() const {
  return _position && _position->offset() < _position->maxOffset() - 0.5;
}

void KestOverflowFade::follow() {
  setEnabled(fadesTop() || fadesBottom());
  update();
}

void KestOverflowFade::draw(QPainter *painter) {
  QPoint offset;
  // The source's own pixels, transparent where it paints nothing.
  QPixmap layer = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
  const QSizeF size = layer.deviceIndependentSize();
  if (size.isEmpty())
    return;
  // Half the height is the limit, so the two bands meet but never cross: 100 pixels give 0.24, 30
  // pixels give 15 / 30 = 0.5.
  const double band = std::min(kHeight, size.height() / 2) / size.height();
  QLinearGradient alpha(0, 0, 0, size.height());
  alpha.setColorAt(0, fadesTop() ? Qt::transparent : Qt::black);
  alpha.setColorAt(band, Qt::black);
  alpha.setColorAt(1 - band, Qt::black);
  alpha.setColorAt(1, fadesBottom() ? Qt::transparent : Qt::black);
  {
    QPainter mask(&layer);
    // DestinationIn keeps the layer's colours and scales their alpha by the gradient's.
    mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    mask.fillRect(QRectF(QPointF(0, 0), size), alpha);
  }
  painter->drawPixmap(offset, layer);
}

} // namespace kest

#include "moc_overflow_fade.cpp"
