/*
 * Draws one spinner frame in two strokes, the ring first and the arc over it, and hands the
 * painter back with the pen, brush and hints it came with.
 */
#include "kest/src/components/spinner_painter.h"

#include "kest/src/utils/paint.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace kest {

void paintSpinner(QPainter &painter, const QSizeF &size, const KestSpinnerPaint &paint) {
  const double stroke = paint.strokeWidth;
  // The negated tests also turn away a NaN stroke.
  if (!(std::min(size.width(), size.height()) > stroke) || !(stroke > 0))
    return;
  // A pen straddles its path, so the inset keeps the ink inside: side 16 with stroke 2 leaves a 14
  // wide rect at 1.
  const QRectF arcRect = QRectF(QPointF(0, 0), size).adjusted(stroke / 2, stroke / 2,
                                                             -stroke / 2, -stroke / 2);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  if (paint.trackColor.alpha() != 0) {
    painter.setPen(QPen(toQColor(paint.trackColor), stroke));
    const double radius = std::min(size.width(), size.height()) / 2 - stroke / 2;
    painter.drawEllipse(QPointF(size.width() / 2, size.height() / 2), radius, radius);
  }
  if (paint.color.alpha() != 0) {
    painter.setPen(QPen(toQColor(paint.color), stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run counter-clockwise from three o'clock in 1/16 degree;
    // the arc starts at value turns from twelve o'clock, clockwise.
    const double startDegrees = 90.0 - paint.value * 360.0;
    // The negative span sweeps clockwise; value 0.25 starts at 0 degrees, three o'clock.
    painter.drawArc(arcRect, int(std::lround(startDegrees * 16)), -108 * 16);
  }
  painter.restore();
}

} // namespace kest
