#pragma once

#include "kest/src/utils/clock.h"
#include "kest/src/utils/curves.h"
#include "kest/src/utils/effects.h"

#include <QGraphicsEffect>
#include <QPointF>
#include <QPointer>
#include <QTransform>

#include <vector>

namespace kest {

// One effect on a controller's timeline: it runs from `start` to `end`,
// eased by `curve`.
struct KestEffectEntry {
  Effect effect;
  Duration start{};
  Duration end{};
  Curve curve = curves::linear;
  bool operator==(const KestEffectEntry &) const = default;
};

// The combined look of a list of effects at one moment.
struct KestEffectState {
  double opacity = 1;
  double scaleX = 1;
  double scaleY = 1;
  QPointF move;  // logical pixels
  QPointF slide; // fractions of the source's size
  double turns = 0;

  bool atRest() const;
  // The source's geometry change for a source of `rect`: scaled and turned
  // about its centre, then moved.
  QTransform transformFor(const QRectF &rect) const;
  bool operator==(const KestEffectState &) const = default;
};

// The effects of `entries` with the controller at `value` of `total`:
// fades and scales multiply, moves, slides and turns add up.
KestEffectState combineEffects(const std::vector<KestEffectEntry> &entries, double value,
                               Duration total);

// Draws its widget with the combined effects of its entries, following one
// controller, or with a fixed state. At rest it turns itself off, so a
// still widget is not rendered through a layer.
class KestEffectsGraphicsEffect : public QGraphicsEffect {
  Q_OBJECT
public:
  explicit KestEffectsGraphicsEffect(QObject *parent = nullptr);

  // Follows `controller` (null: the entries at value 0) over the entries.
  void setEntries(std::vector<KestEffectEntry> entries, KestAnimationController *controller);
  // A fixed look, following no controller.
  void setState(const KestEffectState &state);
  const KestEffectState &state() const { return _state; }

protected:
  QRectF boundingRectFor(const QRectF &rect) const override;
  void draw(QPainter *painter) override;

private:
  void apply(const KestEffectState &state);
  void follow();

  std::vector<KestEffectEntry> _entries;
  QPointer<KestAnimationController> _controller;
  QMetaObject::Connection _connection;
  KestEffectState _state;
};

} // namespace kest
