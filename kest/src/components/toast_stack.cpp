/*
 * Piles toasts in a corner over a content widget and fans them into a column while the pointer is
 * over them. Entering or leaving the layer runs the expansion controller, and each new value calls
 * place(), which sizes and aligns the layer, then arrange(), which positions the toasts inside it.
 * Both take their numbers from the same layout function, so the layer and its toasts agree. A
 * toast added, removed or resized comes back to the stack as a queued place(). A separate path,
 * refresh(), derives the toast themes that the content sees.
 */
#include "kest/src/components/toast_stack.h"

#include "kest/src/theme/theme.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/mouse_area.h"

#include <QChildEvent>
#include <QEvent>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kest {

namespace {

// A toast theme for toasts in the stack: smaller texts, even padding, no
// close control.
KestToastTheme::Ptr stackedToastTheme(const KestToastTheme::Ptr &theme) {
  // An unset text style starts from an empty TextStyle, so it still gets the size 13; a style that
  // is set keeps its other fields.
  return theme->copyWith({
      .titleStyle = theme->titleStyle.value_or(TextStyle{}).copyWith({.fontSize = 13}),
      .descriptionStyle = theme->descriptionStyle.value_or(TextStyle{}).copyWith({.fontSize = 13}),
      .padding = EdgeInsets::all(16),
      .closeIcon = kestToastStackCloseIcon(),
  });
}

} // namespace

// With heights 40 (back) and 60 (front), offset 16 and gap 8, the total runs from 60 + 16 = 76
// collapsed to 100 + 8 = 108 expanded. At t = 0 the back toast is 60 high at 0 and the front one
// is at 16; at t = 1 the back one is 40 high at 0 and the front one is at 48.
KestToastStackLayout kestToastStackLayout(const std::vector<Size> &natural, double maxWidth,
                                          double t, double collapsedOffset, double gap) {
  KestToastStackLayout out;
  const std::size_t n = natural.size();
  // Must come before back() and n - 1: the first needs an element, and the second would wrap round
  // for an unsigned zero.
  if (n == 0)
    return out;
  const double front = natural.back().height;
  double widest = 0, sum = 0;
  for (const Size &s : natural) {
    widest = std::max(widest, s.width);
    sum += s.height;
  }
  const double behind = double(n - 1);
  const double collapsed = front + behind * collapsedOffset;
  const double expanded = sum + behind * gap;
  const double total = collapsed + (expanded - collapsed) * t;
  double above = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (j + 1 == n) {
      out.heights.push_back(front);
      out.offsets.push_back(total - front);
      break;
    }
    out.heights.push_back(front + (natural[j].height - front) * t);
    // The pile is measured upwards from the front toast's present top, which itself moves with t,
    // and then blended towards the column position. With the numbers above at t = 0.5, the front
    // top is 32, `stacked` is 16, `column` is 0, and the back toast lands at 8. The clamp below
    // keeps a toast from starting above the layer's top.
    const double stacked = (total - front) - double(n - 1 - j) * collapsedOffset;
    const double column = above + double(j) * gap;
    out.offsets.push_back(std::max(0.0, stacked + (column - stacked) * t));
    above += natural[j].height;
  }
  out.size = {std::max(widest, maxWidth), total};
  return out;
}

// The toasts of the stack, its child widgets from back to front, laid out
// by kestToastStackLayout at the stack's expansion.
class KestToastStack::Toasts : public KestWidget {
public:
  explicit Toasts(KestToastStack *stack) : _stack(stack) {}

  // Qt keeps children in stacking order, so the last one is the front toast that the layout
  // expects at the end. Windows parented here, such as dialogs, are left out.
  std::vector<QWidget *> toasts() const {
    std::vector<QWidget *> out;
    for (QObject *o : children())
      if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow())
        out.push_back(w);
    return out;
  }

  std::vector<Size> natural(const std::vector<QWidget *> &toasts) const {
    std::vector<Size> sizes;
    for (QWidget *w : toasts) {
      const double width = w->sizeHint().width();
      const double height =
          w->hasHeightForWidth() ? w->heightForWidth(int(width)) : w->sizeHint().height();
      sizes.push_back({width, height});
    }
    return sizes;
  }

  // The controller's raw value goes through the theme's curve here, so place() and arrange() see
  // the same eased expansion. Without a theme the offset is 16 and the gap 8.
  KestToastStackLayout layoutFor(double maxWidth) const {
    const KestThemeData::Ptr theme = KestTheme::maybeOf(_stack, false);
    const KestToastStackTheme::Ptr sth = theme ? theme->toastStackTheme() : nullptr;
    const double t = _stack->animationCurve().transform(_stack->_expansion->value());
    return kestToastStackLayout(natural(toasts()), maxWidth, t,
                                sth ? sth->collapsedOffset.value_or(16) : 16,
                                sth ? sth->gap.value_or(8) : 8);
  }

  // Each toast gets the full width of this widget, not its natural width; only the heights and
  // tops come from the layout.
  void arrange() {
    const auto list = toasts();
    const KestToastStackLayout layout = layoutFor(width());
    for (std::size_t i = 0; i < list.size() && i < layout.heights.size(); ++i)
      placeBox(list[i], QRect(0, int(std::lround(layout.offsets[i])), width(),
                              int(std::lround(layout.heights[i]))));
  }

protected:
  // The call is queued because Qt sends ChildAdded while the new widget's constructor may still be
  // running, when its size hint is not yet its own. Resize needs no detour: it only moves the
  // toasts within the size already given.
  bool event(QEvent *event) override {
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    case QEvent::LayoutRequest:
      // The list changed, or a toast's size: the stack places the layer.
      QMetaObject::invokeMethod(_stack, [stack = QPointer<KestToastStack>(_stack)] {
        if (stack)
          stack->place();
      }, Qt::QueuedConnection);
      break;
    case QEvent::Resize:
      arrange();
      break;
    default:
      break;
    }
    return KestWidget::event(event);
  }

private:
  KestToastStack *_stack;
};

KestToastStack::KestToastStack(QWidget *child, QWidget *parent)
    : KestWidget(parent), _content(new KestSingleChildHost(nullptr, this)),
      _contentTheme(new KestTheme(_content, nullptr)), _layer(new KestMouseArea(this)),
      _toasts(new Toasts(this)),
      _expansion(new KestAnimationController(std::chrono::milliseconds(300), this)) {
  _layer->setChild(_toasts);
  _layer->setOnEnter([this](const KestPointerEvent &) { setHovered(true); });
  _layer->setOnExit([this](const KestPointerEvent &) { setHovered(false); });
  // An empty layer would still take presses in its padding.
  _layer->hide();
  // arrange() is called outright because place() may leave the layer's size as it was, and then no
  // resize event would move the toasts.
  connect(_expansion, &KestAnimationController::valueChanged, this, [this] {
    place();
    _toasts->arrange();
  });
  // Runs before setChild(), so that if a theme is found, the content theme holds its data before
  // the child arrives.
  KestToastStack::refresh();
  setChild(child);
}

KestToastStack::~KestToastStack() = default;

QWidget *KestToastStack::child() const { return _content->child(); }

void KestToastStack::setChild(QWidget *child) { _content->setChild(child); }

QWidget *KestToastStack::content() const { return _content; }

std::chrono::milliseconds KestToastStack::animationDuration() const {
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  const Duration d = theme ? theme->toastStackTheme()->animationDuration.value_or(
                                 std::chrono::milliseconds(300))
                           : std::chrono::milliseconds(300);
  return std::chrono::round<std::chrono::milliseconds>(d);
}

Curve KestToastStack::animationCurve() const {
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  return theme ? theme->toastStackTheme()->animationCurve.value_or(curves::easeOutCubic)
               : curves::easeOutCubic;
}

void KestToastStack::setHovered(bool hovered) {
  // The surface calls on every event; only a change counts.
  if (hovered == _hovered)
    return;
  _hovered = hovered;
  // Read at each hover change, so a new theme duration applies from the next run on.
  _expansion->setDuration(animationDuration());
  if (hovered)
    _expansion->forward();
  else
    _expansion->reverse();
  emit hoveredChanged(hovered);
}

// With no theme, the content keeps the theme it was last given. place() runs even for an unchanged
// theme.
void KestToastStack::refresh() {
  const KestThemeData::Ptr theme = KestTheme::forWidget(this);
  // Only another theme object is worth the copy; an equal new one is one.
  if (theme && theme != _lastTheme) {
    _lastTheme = theme;
    _subtreeTheme =
        theme->copyWith({.primaryToastTheme = stackedToastTheme(theme->primaryToastTheme()),
                         .destructiveToastTheme = stackedToastTheme(theme->destructiveToastTheme())});
    _contentTheme->setData(_subtreeTheme);
  }
  place();
  KestWidget::refresh();
}

// Without toasts or a theme, only the content's geometry and the layer's visibility are updated.
void KestToastStack::place() {
  _content->setGeometry(rect());
  const bool any = !_toasts->toasts().empty();
  _layer->setVisible(any);
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  if (!any || !theme)
    return;
  const KestToastStackTheme &sth = *theme->toastStackTheme();
  const TextDirection direction = directionOf(this);
  const EdgeInsets padding = sth.padding.value_or(EdgeInsets::zero()).resolve(direction);
  _layer->setChildPadding(QMarginsF(padding.left, padding.top, padding.right, padding.bottom));
  const KestBreakpoints fallback;
  const KestBreakpoints &breakpoints = theme->breakpoints() ? *theme->breakpoints() : fallback;
  // The window's width decides, not the stack's own, so a narrow stack in a wide window still
  // counts as wide. The 420 limit includes the padding: with 16 on both sides the toasts get 388.
  const bool wide = breakpoints.of(window()->width()).isAtLeast(breakpoints.md);
  const double layerWidth = wide ? std::min(420.0, double(width())) : double(width());
  const double inner = std::max(0.0, layerWidth - padding.left - padding.right);
  const KestToastStackLayout layout = _toasts->layoutFor(inner);
  const double w = std::min(double(width()), layout.size.width + padding.left + padding.right);
  const double h = layout.size.height + padding.top + padding.bottom;
  const Alignment a = sth.alignment.value_or(alignment::bottomRight).resolve(direction);
  // Alignment runs from -1 to 1, which maps to none or all of the free space. For a 1000 wide
  // stack and a 420 wide layer, x is 0 at -1, 290 at 0 and 580 at 1.
  const double x = (width() - w) * (a.x + 1) / 2;
  const double y = (height() - h) * (a.y + 1) / 2;
  placeBox(_layer, QRect(QPoint(int(std::lround(x)), int(std::lround(y))),
                         QSize(ceilPixels(w), ceilPixels(h))));
  _layer->raise();
}

QSize KestToastStack::sizeHint() const { return _content->sizeHint(); }

QSize KestToastStack::minimumSizeHint() const { return _content->minimumSizeHint(); }

void KestToastStack::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  place();
}

bool KestToastStack::event(QEvent *event) {
  if (event->type() == QEvent::LayoutRequest)
    place();
  return KestWidget::event(event);
}

} // namespace kest

#include "moc_toast_stack.cpp"
