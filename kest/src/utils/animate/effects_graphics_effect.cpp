/*
 * Folds a list of timed effects into one combined state and draws the widget's pixmap through it.
 * Both setEntries and the controller's valueChanged signal lead to follow, which recomputes the
 * state and hands it to apply; setState drops the controller and the entries and goes to apply
 * directly. apply is the one place that stores the state and switches the effect on or off, and
 * boundingRectFor and draw work from what it stored.
 */
#include "kest/src/utils/animate/effects_graphics_effect.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

// How far an entry has run: its interval of the controller's timeline,
// eased by its curve.
double progress(const KestEffectEntry &entry, double value, Duration total) {
  // Without a positive total, start and end cannot become fractions of the timeline, so the entry
  // follows the whole run.
  if (total.count() <= 0)
    return entry.curve.transform(std::clamp(value, 0.0, 1.0));
  const double begin = double(entry.start.count()) / double(total.count());
  const double end = double(entry.end.count()) / double(total.count());
  // With start 100, end 300 and total 400 the interval is 0.25 to 0.75, so value 0.5 gives 0.5. An
  // interval of no length is a step: 0 before its point and 1 from it on, which also avoids a
  // division by zero.
  double t = end <= begin ? (value >= end ? 1.0 : 0.0) : (value - begin) / (end - begin);
  return entry.curve.transform(std::clamp(t, 0.0, 1.0));
}

double between(double a, double b, double t) { return a + (b - a) * t; }

} // namespace

// Whole turns look like none, so 2 turns are at rest and 1.5 are not.
bool KestEffectState::atRest() const {
  return opacity >= 1 && scaleX == 1 && scaleY == 1 && move.isNull() && slide.isNull() &&
         std::fmod(turns, 1.0) == 0;
}

QTransform KestEffectState::transformFor(const QRectF &rect) const {
  const QPointF centre = rect.center();
  const QPointF shift = move + QPointF(slide.x() * rect.width(), slide.y() * rect.height());
  QTransform t;
  // QTransform applies the last call to a point first: the centre goes to the origin, the source
  // is scaled, then turned, then put back with the shift added. A slide of 0.5 on a width of 200
  // shifts by 100.
  t.translate(centre.x() + shift.x(), centre.y() + shift.y());
  t.rotate(turns * 360.0);
  t.scale(scaleX, scaleY);
  t.translate(-centre.x(), -centre.y());
  return t;
}

KestEffectState combineEffects(const std::vector<KestEffectEntry> &entries, double value,
                               Duration total) {
  KestEffectState s;
  for (const KestEffectEntry &entry : entries) {
    const Effect &e = entry.effect;
    const double t = progress(entry, value, total);
    const double x = between(e.begin.dx, e.end.dx, t);
    const double y = between(e.begin.dy, e.end.dy, t);
    switch (e.kind) {
    case Effect::Kind::fade:
      s.opacity *= x;
      break;
    case Effect::Kind::scale:
      s.scaleX *= x;
      s.scaleY *= y;
      break;
    case Effect::Kind::move:
      s.move += QPointF(x, y);
      break;
    case Effect::Kind::slide:
      s.slide += QPointF(x, y);
      break;
    case Effect::Kind::rotate:
      s.turns += x;
      break;
    }
  }
  // Clamped once after all fades are multiplied; two fades at 0.5 give 0.25.
  s.opacity = std::clamp(s.opacity, 0.0, 1.0);
  return s;
}

KestEffectsGraphicsEffect::KestEffectsGraphicsEffect(QObject *parent) : QGraphicsEffect(parent) {
  setEnabled(false);
}

void KestEffectsGraphicsEffect::setEntries(std::vector<KestEffectEntry> entries,
                                           KestAnimationController *controller) {
  _entries = std::move(entries);
  // The same controller keeps its connection, so new entries alone do not reconnect.
  if (controller != _controller) {
    disconnect(_connection);
    _controller = controller;
    if (controller)
      _connection = connect(controller, &KestAnimationController::valueChanged, this,
                            [this] { follow(); });
  }
  follow();
}

void KestEffectsGraphicsEffect::setState(const KestEffectState &state) {
  disconnect(_connection);
  _controller = nullptr;
  _entries.clear();
  apply(state);
}

void KestEffectsGraphicsEffect::follow() {
  const double value = _controller ? _controller->value() : 0.0;
  const Duration total = _controller ? Duration(_controller->duration()) : Duration{};
  apply(combineEffects(_entries, value, total));
}

void KestEffectsGraphicsEffect::apply(const KestEffectState &state) {
  // The enabled flag is compared too, since it can be changed from outside while the state stays
  // equal.
  if (state == _state && isEnabled() == !state.atRest())
    return;
  _state = state;
  setEnabled(!state.atRest());
  // boundingRectFor depends on _state, so Qt is told of the new bounds after the state is stored.
  updateBoundingRect();
  update();
}

QRectF KestEffectsGraphicsEffect::boundingRectFor(const QRectF &rect) const {
  if (_state.atRest())
    return rect;
  return rect.united(_state.transformFor(rect).mapRect(rect));
}

void KestEffectsGraphicsEffect::draw(QPainter *painter) {
  if (_state.atRest()) {
    drawSource(painter);
    return;
  }
  QPoint offset;
  const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
  if (pixmap.isNull())
    return;
  painter->save();
  painter->setOpacity(painter->opacity() * _state.opacity);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // Combined with the painter's own transform rather than replacing it, and pivoted on the
  // source's bounds, not the pixmap's.
  painter->setTransform(_state.transformFor(sourceBoundingRect(Qt::LogicalCoordinates)), true);
  painter->drawPixmap(offset, pixmap);
  painter->restore();
}

} // namespace kest

#include "moc_effects_graphics_effect.cpp"
