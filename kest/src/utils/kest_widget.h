#pragma once

#include <QWidget>

#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

namespace kest {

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
class KestWidget : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;

  void dependenciesChanged() { refresh(); }

  // Refreshes `root` (when a kit widget) and every kit widget below it.
  static void refreshSubtree(QWidget *root);

protected:
  // Re-resolves the look; the default only asks for layout and paint.
  virtual void refresh() {
    updateGeometry();
    update();
  }
  bool event(QEvent *event) override;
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
