#pragma once

#include "kest/src/utils/kest_widget.h"

namespace kest {

// A fixed empty extent of `units` spacing steps (4 logical pixels each)
// along the axis of the kit flex layout around it: a row's gap is wide and
// flat, a column's tall and thin, elsewhere a square.
class KestGap : public KestWidget {
  Q_OBJECT
public:
  explicit KestGap(double units, QWidget *parent = nullptr);

  double units() const { return _units; }
  void setUnits(double units);
  // The extent in logical pixels; a negative or NaN one is 0.
  double mainAxisExtent() const { return _mainAxisExtent; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static double resolve(const QWidget *context, double units);

protected:
  void refresh() override;

private:
  void setMainAxisExtent(double extent);

  double _units;
  double _mainAxisExtent = 0;
};

} // namespace kest
