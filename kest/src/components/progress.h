#pragma once

#include "kest/src/components/component_looks.h"
#include "kest/src/components/progress_bars.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

namespace kest {

// The indicators paint inside the track they cover, masked (anti-aliased)
// by the track's rounded outline.
struct KestProgressIndicatorProps {
  Color color;
  BorderRadius clipRadius;
  bool operator==(const KestProgressIndicatorProps &) const = default;
};

// A filled share of the track, from its left edge.
class KestDeterminateProgress : public KestWidget {
  Q_OBJECT
public:
  explicit KestDeterminateProgress(QWidget *parent = nullptr);

  double value() const { return _value; }
  void setValue(double value);
  void setIndicator(const KestProgressIndicatorProps &props);

protected:
  void paintEvent(QPaintEvent *) override;

private:
  double _value = 0;
  KestProgressIndicatorProps _props;
};

// Two bars sweeping across the track, driven by a repeating controller that
// the owner gives and keeps.
class KestIndeterminateProgress : public KestWidget {
  Q_OBJECT
public:
  KestIndeterminateProgress(KestAnimationController *controller, QWidget *parent = nullptr);

  static constexpr std::chrono::milliseconds kPeriod{1800};
  const KestIndeterminateBars &bars() const { return KestIndeterminateBars::standard(); }
  KestAnimationController *controller() const { return _controller; }
  void setIndicator(const KestProgressIndicatorProps &props);

protected:
  void paintEvent(QPaintEvent *) override;

private:
  QPointer<KestAnimationController> _controller;
  KestProgressIndicatorProps _props;
};

struct KestProgressProps {
  // Absent: indeterminate.
  std::optional<double> value;
  // Absent: the theme's minimum height.
  std::optional<double> height;
  bool operator==(const KestProgressProps &) const = default;
};

// A thin horizontal bar over the whole width it is offered: a determinate
// share while it has a value, sweeping bars while it has none (from the
// start each time it shows, still while hidden).
class KestProgress : public KestPropsWidget<KestProgressProps> {
  Q_OBJECT
public:
  explicit KestProgress(Props props = {}, QWidget *parent = nullptr);
  ~KestProgress() override;

  KEST_PROP(std::optional<double>, value, setValue)
  KEST_PROP(std::optional<double>, height, setBarHeight)

  const KestProgressLook &look() const { return _look; }
  // The sweep's controller, only while indeterminate.
  KestAnimationController *controller() const { return _controller; }
  QWidget *indicator() const { return _indicator; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void propsChanged(const Props &old) override;
  void refresh() override;
  void paintEvent(QPaintEvent *) override;
  void resizeEvent(QResizeEvent *) override;
  void showEvent(QShowEvent *) override;
  void hideEvent(QHideEvent *) override;

private:
  // Makes the indicator the props ask for: the determinate share, or the
  // sweep with a fresh repeating controller (running while shown).
  void buildIndicator();

  KestProgressLook _look;
  QPointer<KestAnimationController> _controller;
  QWidget *_indicator = nullptr;
};

} // namespace kest
