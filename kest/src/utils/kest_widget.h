#pragma once

#include "kest/src/utils/enums.h"

#include <QCursor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

namespace kest {

// The direction text and mirrored layouts follow in `widget`.
inline TextDirection directionOf(const QWidget *widget) {
  return widget->layoutDirection() == Qt::RightToLeft ? TextDirection::rtl : TextDirection::ltr;
}

namespace detail {
template <class... A> using LastOf = typename decltype((std::type_identity<A>{}, ...))::type;
template <class R, class T> void pickInto(std::optional<R> &out, const std::optional<T> &v) {
  if (!out && v)
    out = R(*v);
}
template <class R, class T> void pickInto(std::optional<R> &out, const T &v) {
  if (!out)
    out = R(v);
}
} // namespace detail

// The first present value of an "A, else B, else C" chain; the last link is
// the fixed default, so the answer holds no optional.
template <class... A> auto pick(const A &...values) {
  using R = std::decay_t<detail::LastOf<A...>>;
  std::optional<R> out;
  (detail::pickInto(out, values), ...);
  return *out;
}

// Sizes are laid out in double and reported in whole pixels, rounded up.
inline int ceilPixels(double v) { return int(std::ceil(v - 1e-9)); }

// The base of kit widgets. A widget resolves its look from its props and the
// inherited values it reads (listening) in `refresh`, and paints that look.
// It refreshes when a listened provider notifies and when its (logical)
// parent changes.
//
// Paint overflow: a kit widget may paint outside its box (focus rings, outer
// shadows). Its size hints describe the box; kit layouts and containers
// place the box with `placeBox`, which gives the widget its box grown by the
// overflow (in whole pixels). The overflow is paint only: a pointer event
// there goes to the widget whose box holds the point, hover (enter and
// leave) follows the box, and so do the cursor and tooltips. A widget placed
// by any other layout has its whole rect as its box, so its overflow is
// clipped.
class KestWidget : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;
  ~KestWidget() override;

  void dependenciesChanged() { refresh(); }

  // Refreshes `root` (when a kit widget) and every kit widget below it.
  static void refreshSubtree(QWidget *root);

  // What the widget paints outside its box; containers add their child's.
  virtual QMarginsF paintOverflow() const { return _paintOverflow; }
  void setPaintOverflow(const QMarginsF &overflow);
  // The box in the widget's own coordinates.
  QRect box() const { return rect().marginsRemoved(_placedOverflow); }

  // Places the box of `widget` at `box` (parent coordinates); a kit widget
  // gets the box grown by its overflow.
  static void placeBox(QWidget *widget, const QRect &box);
  // The box of any widget in its parent's coordinates.
  static QRect boxGeometry(const QWidget *widget);
  // The overflow `placeBox` grows `widget` by (none for other widgets).
  static QMargins overflowPixels(const QWidget *widget);
  // The deepest visible widget below `root` whose box holds `globalPos`,
  // leaving out `skip` and its descendants; `root` itself when none of its
  // children does and its box holds the point, else null.
  static QWidget *boxWidgetAt(QWidget *root, QPoint globalPos, const QWidget *skip = nullptr);

protected:
  // Re-resolves the look; the default only asks for layout and paint.
  virtual void refresh() {
    updateGeometry();
    update();
  }
  bool event(QEvent *event) override;

private:
  bool retargetPointer(QEvent *event);
  void setPointerInBox(bool inBox, QPoint local);
  void showTargetCursor(QWidget *target);

  QMarginsF _paintOverflow;
  // The overflow the widget was last placed with; zero when a non-kit
  // layout placed it.
  QMargins _placedOverflow;
  // A press in the overflow and where its moves and release go.
  bool _pressRetargeted = false;
  QPointer<QWidget> _pointerTarget;
  // The widget under the overflow that the pointer hovers.
  QPointer<QWidget> _hoverTarget;
  // Whether the pointer is over the box (subclasses saw enter, not leave).
  bool _pointerInBox = false;
  std::optional<QCursor> _ownCursor;
  bool _cursorBorrowed = false;
};

// A kit widget whose fields are one `Props` value: `setProps` and the
// per-field setters (KEST_PROP) compare, then call `propsChanged(old)` and
// refresh.
template <class P> class KestPropsWidget : public KestWidget {
public:
  using Props = P;
  explicit KestPropsWidget(Props props = {}, QWidget *parent = nullptr)
      : KestWidget(parent), _props(std::move(props)) {}

  const Props &props() const { return _props; }
  void setProps(Props props) {
    if (props == _props)
      return;
    Props old = std::exchange(_props, std::move(props));
    propsChanged(old);
    refresh();
  }

protected:
  virtual void propsChanged(const Props &) {}

private:
  Props _props;
};

} // namespace kest

// A setter of one field of `Props`: compares, then refreshes.
#define KEST_PROP(Type, name, setter)                                                          \
  void setter(Type value) {                                                                    \
    Props next = props();                                                                      \
    next.name = std::move(value);                                                              \
    setProps(std::move(next));                                                                 \
  }
