#pragma once

#include "kest/src/components/component_looks.h"
#include "kest/src/components/spinner_painter.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

namespace kest {

// A small circular busy indicator: a faint ring with an arc turning round
// it once per the theme's duration, while it is shown.
class KestSpinner : public KestPropsWidget<KestSpinnerProps> {
  Q_OBJECT
public:
  explicit KestSpinner(Props props = {}, QWidget *parent = nullptr);
  ~KestSpinner() override;

  KEST_PROP(std::optional<double>, size, setSpinnerSize)
  KEST_PROP(std::optional<Color>, color, setColor)

  const KestSpinnerLook &look() const { return _look; }
  // What the last frame painted (or the next one will).
  const KestSpinnerPaint &framePaint() const { return _paint; }
  // Created on the first refresh with a theme.
  KestAnimationController *controller() const { return _controller; }

  QSize sizeHint() const override;

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *) override;
  void showEvent(QShowEvent *) override;
  void hideEvent(QHideEvent *) override;

private:
  // Takes the theme's duration and goes on turning from where the arc is.
  void syncDuration(Duration duration);
  // Runs the arc on from where it is while shown; stops it otherwise.
  void turn(bool shown);
  void repaintIfChanged();

  KestSpinnerLook _look;
  KestSpinnerPaint _paint;
  QPointer<KestAnimationController> _controller;
  std::optional<Duration> _syncedDuration;
};

} // namespace kest
