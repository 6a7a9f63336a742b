#pragma once

#include "kest/src/utils/color.h"

#include <QSizeF>

class QPainter;

namespace kest {

// What the spinner paints for one frame: a faint full circle and a bright
// arc of 108 degrees starting at `value` turns from the top, clockwise.
struct KestSpinnerPaint {
  double value = 0;
  Color color;
  Color trackColor;
  double strokeWidth = 2;

  bool operator==(const KestSpinnerPaint &) const = default;
};

// Nothing is drawn on a canvas whose shorter side is not above the stroke.
void paintSpinner(QPainter &painter, const QSizeF &size, const KestSpinnerPaint &paint);

} // namespace kest
