/*
 * Turns spacing units into a pixel extent, recomputed on refresh or new units, and reports it as a
 * fixed size along the surrounding flex axis.
 */
#include "kest/src/raw_components/gap.h"

#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/theme.h"

#include <cmath>

namespace kest {

namespace {
constexpr double kSpacingStep = 4;
}

KestGap::KestGap(double units, QWidget *parent) : KestWidget(parent), _units(units) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  KestGap::refresh();
}

double KestGap::resolve(const QWidget *context, double units) {
  // Read so that a new theme measures the gap again.
  KestTheme::maybeOf(context);
  const double extent = units * kSpacingStep;
  // NaN needs its own test because `extent < 0` is false for it; 2.5 units give 10, -1 gives 0.
  return std::isnan(extent) || extent < 0 ? 0.0 : extent;
}

void KestGap::setUnits(double units) {
  _units = units;
  refresh();
}

void KestGap::refresh() { setMainAxisExtent(resolve(this, _units)); }

void KestGap::setMainAxisExtent(double extent) {
  // An unchanged extent asks for no new layout; NaN would defeat this test, being unequal to
  // itself, but `resolve` has made it 0.
  if (extent == _mainAxisExtent)
    return;
  _mainAxisExtent = extent;
  updateGeometry();
}

QSize KestGap::sizeHint() const {
  const int e = ceilPixels(_mainAxisExtent);
  const std::optional<Axis> axis = KestFlexLayout::axisAround(this);
  if (!axis)
    return QSize(e, e);
  // Zero across the axis, so the gap adds no height to a row or width to a column.
  return *axis == Axis::horizontal ? QSize(e, 0) : QSize(0, e);
}

} // namespace kest

#include "moc_gap.cpp"
