#pragma once

// Taps and a hover state that works for mouse and touch alike. With a mouse,
// hovered means the pointer is inside. Otherwise gesture events move the
// state as the hover strategies say; every step is reported, changed or
// not, to the detector's hover handler and to the strategies' callback.

#include "kest/src/utils/clock.h"
#include "kest/src/utils/cursor.h"
#include "kest/src/utils/hover_strategies.h"
#include "kest/src/utils/inherited.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/pointer_router.h"

#include <QPointF>
#include <QTouchEvent>

#include <functional>
#include <optional>

namespace kest {

class KestTapRegion;

// Where a detector takes presses: `deferToChild` only where its child is
// (anywhere when it has none), the others anywhere in its box.
enum class HitTestBehavior { deferToChild, opaque, translucent };

struct KestTapDetails {
  QPointF localPosition;
  // In the root's coordinates, where the overlay places popovers and menus.
  QPointF globalPosition;
  KestPointerKind kind = KestPointerKind::mouse;
};

struct KestGestureHandlers {
  std::function<void(bool)> onHoverChange;
  std::function<void()> onTap;
  std::function<void(const KestTapDetails &)> onTapDown;
  std::function<void(const KestTapDetails &)> onTapUp;
  std::function<void()> onTapCancel;
  std::function<void(const KestTapDetails &)> onSecondaryTapDown;
  std::function<void(const KestTapDetails &)> onSecondaryTapUp;
  std::function<void()> onSecondaryTapCancel;
  // Any of these makes the detector recognise long presses.
  std::function<void(const KestTapDetails &)> onLongPressStart;
  std::function<void()> onLongPressUp;
  std::function<void(const KestTapDetails &)> onLongPressEnd;
  std::function<void()> onLongPressCancel;
};

class KestGestureDetector : public KestSingleChildHost {
  Q_OBJECT
public:
  // How far a press may move and still become a long press.
  static constexpr double kLongPressSlop = 18;

  explicit KestGestureDetector(QWidget *parent = nullptr);
  ~KestGestureDetector() override;

  const KestGestureHandlers &handlers() const { return _handlers; }
  void setHandlers(KestGestureHandlers handlers) { _handlers = std::move(handlers); }

  const std::optional<KestHoverStrategies> &hoverStrategies() const { return _hoverStrategies; }
  void setHoverStrategies(std::optional<KestHoverStrategies> strategies) {
    _hoverStrategies = std::move(strategies);
  }
  // The detector's own set, else the inherited one, else the defaults.
  KestHoverStrategies effectiveHoverStrategies() const;

  MouseCursor mouseCursor() const { return _cursor; }
  void setMouseCursor(MouseCursor cursor);
  HitTestBehavior behavior() const { return _behavior; }
  void setBehavior(HitTestBehavior behavior) { _behavior = behavior; }
  // Absent: the effective strategies' duration.
  void setLongPressDuration(std::optional<Duration> duration) { _longPressDuration = duration; }

  bool isHovered() const { return _hovered; }
  bool isMouseInside() const { return _mouseInside; }

protected:
  // A control that is its own detector and lays its content out itself.
  KestGestureDetector(OwnLayout, QWidget *parent);

  bool event(QEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  struct Press {
    KestPointerKind kind;
    int touchId;
    QPointF origin;
    bool longPressPending = false;
    bool longPressStarted = false;
  };

  bool takesPressAt(QPointF local) const;
  bool recognisesLongPress() const;
  KestTapDetails detailsAt(QPointF local, KestPointerKind kind) const;

  void primaryDown(QPointF local, KestPointerKind kind, int touchId);
  void primaryMove(QPointF local);
  void primaryUp(QPointF local);
  void cancelPrimary();
  void startLongPress();
  void cancelLongPress();
  void secondaryDown(QPointF local);
  void secondaryUp(QPointF local);
  void cancelSecondary();
  bool handleTouch(QTouchEvent *event);
  void watchGrab();
  void init();

  // The hover step, then `call`; false when a callback deleted the
  // detector.
  bool step(KestHoverStrategy strategy, const std::function<void()> &call);
  void setHover(KestHoverStrategy strategy);
  void report(bool hovered, const KestHoverStrategies &strategies);
  void setMouseInside(bool inside);

  KestGestureHandlers _handlers;
  std::optional<KestHoverStrategies> _hoverStrategies;
  std::optional<Duration> _longPressDuration;
  MouseCursor _cursor = MouseCursor::defer;
  HitTestBehavior _behavior = HitTestBehavior::deferToChild;
  bool _hovered = false;
  bool _mouseInside = false;
  bool _enteredByTouch = false;
  std::optional<Press> _press;
  bool _secondaryPressed = false;
  KestTimerHandle _longPressTimer;
  QPointer<QObject> _grabWatch;
  KestTapRegion *_tapRegion = nullptr;
};

} // namespace kest
