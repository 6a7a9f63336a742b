#include "kest/src/components/spinner.h"

#include "kest/src/theme/theme.h"
#include "kest/src/utils/icon.h"

#include <QPainter>

#include <chrono>

namespace kest {

KestSpinner::KestSpinner(Props props, QWidget *parent) : KestPropsWidget(std::move(props), parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  KestSpinner::refresh();
}

// The controller goes first: a child deleted by QWidget's destructor could
// still signal into this half-destroyed spinner.
KestSpinner::~KestSpinner() { delete _controller.data(); }

QSize KestSpinner::sizeHint() const {
  const int side = ceilPixels(std::max(0.0, _look.size));
  return QSize(side, side);
}

void KestSpinner::refresh() {
  const KestThemeData::Ptr theme = KestTheme::forWidget(this);
  if (!theme)
    return;
  _look = resolveSpinner(props(), *theme->spinnerTheme(), KestIconTheme::of(this).color,
                         *theme->colorScheme());
  if (!_controller) {
    _controller = new KestAnimationController(std::chrono::milliseconds(900), this);
    _controller->setAmbient(true);
    connect(_controller, &KestAnimationController::valueChanged, this,
            [this] { repaintIfChanged(); });
    // A run from the arc's place ends at a full turn; from there it loops.
    connect(_controller, &KestAnimationController::statusChanged, this,
            [this](KestAnimationController::Status status) {
              if (status == KestAnimationController::Status::completed && _syncedDuration &&
                  *_syncedDuration > Duration::zero())
                _controller->repeat();
            });
  }
  // Only a new duration (the first refresh, a theme change) restarts the
  // run; new props keep it going.
  if (_syncedDuration != _look.duration)
    syncDuration(_look.duration);
  updateGeometry();
  repaintIfChanged();
}

void KestSpinner::syncDuration(Duration duration) {
  _syncedDuration = duration;
  turn(isVisible());
}

void KestSpinner::turn(bool shown) {
  if (!_controller || !_syncedDuration)
    return;
  // Hidden, or no period to loop over: the arc stands still.
  if (!shown || *_syncedDuration <= Duration::zero()) {
    _controller->stop();
    return;
  }
  _controller->setDuration(std::chrono::ceil<std::chrono::milliseconds>(*_syncedDuration));
  if (_controller->value() >= 1)
    _controller->repeat();
  else
    _controller->forward();
}

void KestSpinner::showEvent(QShowEvent *) { turn(true); }

void KestSpinner::hideEvent(QHideEvent *) { turn(false); }

void KestSpinner::repaintIfChanged() {
  const KestSpinnerPaint next{_controller ? _controller->value() : 0.0, _look.color,
                              _look.trackColor, _look.strokeWidth};
  if (next == _paint)
    return;
  _paint = next;
  update();
}

void KestSpinner::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintSpinner(painter, QSizeF(_look.size, _look.size), _paint);
}

} // namespace kest

#include "moc_spinner.cpp"
