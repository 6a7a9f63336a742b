/*
 * Draws a progress bar as a rounded track with an indicator child laid over it. The child is a bar
 * sized by the value when the props have one, else a sweep driven by a repeating animation
 * controller. buildIndicator() creates the child and, for the sweep, its controller, while
 * refresh() resolves the look from the theme and passes it on with the value. Showing and hiding
 * the widget start and stop the sweep.
 */
#include "kest/src/components/progress.h"

#include "kest/src/theme/theme.h"
#include "kest/src/utils/paint.h"

#include <QPainter>
#include <QPainterPath>

namespace kest {

namespace {

// Fills `bars` (left edge and width each) cut to the rounded track, as
// anti-aliased paths: a sweep's frame paints on no layer of its own.
void paintBars(QWidget *widget, const KestProgressIndicatorProps &props,
               std::initializer_list<std::optional<KestIndeterminateBars::Bar>> bars) {
  if (props.color.alpha() == 0)
    return;
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track(widget->rect());
  const QPainterPath outline = roundedRectPath(track, props.clipRadius);
  for (const auto &bar : bars) {
    // A bar can be absent at some point of the sweep; it is skipped and the others are still
    // painted.
    if (!bar)
      continue;
    QPainterPath box;
    box.addRect(QRectF(bar->left, 0, bar->width, track.height()));
    // Intersecting with the outline gives the bar the track's rounded ends: one from 0 to 50 on a
    // track 200 wide is round on the left and straight at 50.
    painter.fillPath(outline.intersected(box), toQColor(props.color));
  }
}

} // namespace

KestDeterminateProgress::KestDeterminateProgress(QWidget *parent) : KestWidget(parent) {}

void KestDeterminateProgress::setValue(double value) {
  // NaN never equals itself, so without the second test setting NaN again would repaint each time.
  if (value == _value || (std::isnan(value) && std::isnan(_value)))
    return;
  _value = value;
  update();
}

void KestDeterminateProgress::setIndicator(const KestProgressIndicatorProps &props) {
  if (props == _props)
    return;
  _props = props;
  update();
}

void KestDeterminateProgress::paintEvent(QPaintEvent *) {
  const double w = determinateWidth(_value, width());
  if (w > 0)
    paintBars(this, _props, {KestIndeterminateBars::Bar{0, w}});
}

KestIndeterminateProgress::KestIndeterminateProgress(KestAnimationController *controller,
                                                     QWidget *parent)
    : KestWidget(parent), _controller(controller) {
  // Every step of the controller repaints; paintEvent() then reads the current value from it.
  if (controller)
    connect(controller, &KestAnimationController::valueChanged, this, [this] { update(); });
}

void KestIndeterminateProgress::setIndicator(const KestProgressIndicatorProps &props) {
  if (props == _props)
    return;
  _props = props;
  update();
}

void KestIndeterminateProgress::paintEvent(QPaintEvent *) {
  if (!_controller)
    return;
  const auto bars = this->bars().at(_controller->value(), width());
  paintBars(this, _props, {bars[0], bars[1]});
}

KestProgress::KestProgress(Props props, QWidget *parent)
    : KestPropsWidget(std::move(props), parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The indicator has to exist before refresh() can pass it the value and look.
  buildIndicator();
  KestProgress::refresh();
}

// The sweep's controller goes first, before the widgets it drives.
KestProgress::~KestProgress() { delete _controller.data(); }

QSize KestProgress::sizeHint() const { return QSize(0, ceilPixels(std::max(0.0, _look.height))); }
QSize KestProgress::minimumSizeHint() const { return sizeHint(); }

void KestProgress::propsChanged(const Props &old) {
  // Going from 0.2 to 0.5 keeps the indicator; only gaining or losing the value swaps it.
  if (old.value.has_value() != props().value.has_value())
    buildIndicator();
}

void KestProgress::buildIndicator() {
  delete _indicator;
  _indicator = nullptr;
  // Null for a determinate bar, which delete accepts. The guarded pointer turns null by itself,
  // and the show and hide handlers test it.
  delete _controller.data();
  if (props().value) {
    _indicator = new KestDeterminateProgress(this);
  } else {
    _controller = new KestAnimationController(KestIndeterminateProgress::kPeriod, this);
    _controller->setAmbient(true);
    _indicator = new KestIndeterminateProgress(_controller, this);
    // A swap on a visible widget brings no show event, so the sweep starts here; otherwise
    // showEvent() starts it.
    if (isVisible())
      _controller->repeat();
  }
  // A new child neither follows the parent's size nor appears by itself once the parent is
  // visible, hence both calls.
  _indicator->setGeometry(rect());
  _indicator->show();
}

void KestProgress::refresh() {
  // Without a theme the look resolved last stays in use.
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this))
    _look = resolveProgress(props().height, *theme->progressTheme(), *theme->colorScheme());
  const KestProgressIndicatorProps indicator{_look.indicator, _look.radius};
  if (auto *determinate = qobject_cast<KestDeterminateProgress *>(_indicator)) {
    // Reading the value unchecked relies on the indicator matching the props, so propsChanged()
    // must have run before.
    determinate->setValue(*props().value);
    determinate->setIndicator(indicator);
  } else if (auto *sweep = qobject_cast<KestIndeterminateProgress *>(_indicator)) {
    sweep->setIndicator(indicator);
  }
  KestWidget::refresh();
}

// The sweep runs only while it can be seen.
void KestProgress::showEvent(QShowEvent *) {
  if (_controller)
    _controller->repeat();
}

void KestProgress::hideEvent(QHideEvent *) {
  if (_controller)
    _controller->stop();
}

void KestProgress::resizeEvent(QResizeEvent *) {
  if (_indicator)
    _indicator->setGeometry(rect());
}

void KestProgress::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Uses the same radius as the indicator, which paints on top as a child, so their edges line up.
  painter.fillPath(roundedRectPath(QRectF(rect()), _look.radius), toQColor(_look.track));
}

} // namespace kest

#include "moc_progress.cpp"
