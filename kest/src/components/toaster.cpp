/*
 * Shows one toast at a time over a child widget, slides or fades it in, and takes it away after a
 * delay or on request. A toast resolves its look from the theme and lays out its texts and close
 * control; the control finds the toaster through its scope and asks it to hide. show() and hide()
 * both set the visible flag and call place(), which picks the matching effects, before they
 * restart the shared animation. A hide waits on a one-shot that the animation's end, a later show
 * or hide, or the destructor settles. The generation counter then tells it whether the toast is
 * still its own to clear.
 */
#include "kest/src/components/toaster.h"

#include "kest/src/components/logging_p.h"
#include "kest/src/components/button.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/animate/animate.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"

#include "core/async/async.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

// Feeds the toast's accessible name and description: a KestText gives its text, another widget its
// accessible name, and null an empty string.
QString textOf(const QWidget *widget) {
  if (!widget)
    return {};
  if (auto *text = qobject_cast<const KestText *>(widget))
    return text->props().text;
  return widget->accessibleName();
}

// A widget's height at `width`: its height for width, else its hint's.
double heightAt(const QWidget *widget, double width) {
  // isHidden() is not the opposite of isVisible(): a child merely waiting for its parent to be
  // shown still counts, so a toast can be measured before it is on screen.
  if (!widget || widget->isHidden())
    return 0;
  if (widget->hasHeightForWidth())
    return widget->heightForWidth(int(std::floor(width)));
  return widget->sizeHint().height();
}

// Passing kInfinity as `available` gives the plain hint width, as sizeHint() uses it; negative
// space counts as 0.
double fittedWidth(const QWidget *widget, double available) {
  if (!widget || widget->isHidden())
    return 0;
  return std::min(double(widget->sizeHint().width()), std::max(0.0, available));
}

// Answering null for other classes lets Qt go on to its other factories. A toast is reported as a
// notification, not as a plain widget.
QAccessibleInterface *toastAccessible(const QString &className, QObject *object) {
  if (className != QLatin1String(KestToast::staticMetaObject.className()))
    return nullptr;
  auto *widget = qobject_cast<QWidget *>(object);
  return widget ? new QAccessibleWidget(widget, QAccessible::Notification) : nullptr;
}

void installToastAccessible() {
  // The static's initializer runs once per process, however many toasts are built.
  static const bool installed = [] {
    QAccessible::installFactory(toastAccessible);
    return true;
  }();
  Q_UNUSED(installed);
}

bool isOneOf(const Alignment &a, std::initializer_list<Alignment> list) {
  return std::find(list.begin(), list.end(), a) != list.end();
}

// Takes the one-shot by value, so the coroutine holds its own handle and does not depend on
// `_hideEnd`, which a later hide() replaces.
QCoro::Task<void> waitFor(tarnwick::OneShot<void> end) { co_await end; }

} // namespace

// Turns the optional theme fields into definite values. A missing radius comes from the theme
// data, missing padding becomes zero, and a missing close position follows the text direction. The
// ink depends on the variant and colours the default close control.
KestToastLook resolveToast(const KestToastTheme &theme, const KestThemeData &data,
                           KestToastVariant variant, TextDirection direction) {
  const KestColorScheme &scheme = *data.colorScheme();
  KestToastLook look;
  look.ink = variant == KestToastVariant::destructive ? scheme.destructiveForeground()
                                                      : scheme.foreground();
  std::optional<KestBoxBorder> border;
  if (theme.border && theme.border->hasBorder())
    border = theme.border->toBorder();
  look.box = KestShadowDecoration::box(theme.backgroundColor, border,
                                       theme.radius.value_or(data.radius()), kestLargeShadows());
  look.padding = theme.padding.value_or(EdgeInsets::zero()).resolve(direction);
  look.titleStyle = theme.titleStyle.value_or(TextStyle{});
  look.descriptionStyle = theme.descriptionStyle.value_or(TextStyle{});
  look.closeIcon = theme.closeIcon;
  look.closePosition = theme.closeIconPosition.value_or(KestPosition::directional(direction));
  return look;
}

// A null title is replaced by an empty KestText, so `_title` can be used unchecked at
// construction; the description may stay null, and its style with it.
KestToast::KestToast(QWidget *title, QWidget *description, KestToastVariant variant,
                     QWidget *parent)
    : KestWidget(parent), _title(title ? title : new KestText), _description(description),
      _variant(variant) {
  installToastAccessible();
  // The styles sit on the caller's widgets, which read them first.
  _title->setParent(this);
  // The style starts empty; refresh() fills it in once a theme is found.
  _titleStyle = KestDefaultTextStyle::merge(_title, {});
  if (_description) {
    _description->setParent(this);
    _descriptionStyle = KestDefaultTextStyle::merge(_description, {});
  }
  KestToast::refresh();
}

bool KestToast::wide() const {
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  const KestBreakpoints fallback;
  const KestBreakpoints &breakpoints =
      theme && theme->breakpoints() ? *theme->breakpoints() : fallback;
  return breakpoints.of(window()->width()).isAtLeast(breakpoints.md);
}

double KestToast::widthIn(double available) const {
  return wide() ? std::min(kWideWidth, available) : available;
}

// Each text is measured at its own fitted width, the one place() gives it, and not at the full
// column width. `titleHeight` may be null; place() passes it to avoid measuring the title twice.
double KestToast::columnHeight(double width, double *titleHeight) const {
  const double t = heightAt(_title, fittedWidth(_title, width));
  if (titleHeight)
    *titleHeight = t;
  return t + (_description ? heightAt(_description, fittedWidth(_description, width)) : 0);
}

// In a wide window the hint is a fixed width. Otherwise it is the wider of the two texts plus
// padding, and the height is worked out from the rounded width so that both match.
QSize KestToast::sizeHint() const {
  const EdgeInsets &p = _look.padding;
  double width = kWideWidth;
  if (!wide()) {
    const double content = std::max(fittedWidth(_title, kInfinity),
                                    fittedWidth(_description, kInfinity));
    width = content + p.left + p.right;
  }
  return {ceilPixels(width), heightForWidth(ceilPixels(width))};
}

int KestToast::heightForWidth(int width) const {
  const EdgeInsets &p = _look.padding;
  return ceilPixels(p.top + p.bottom + columnHeight(std::max(0.0, width - p.left - p.right)));
}

// Without a theme the previous look stays, but the accessible texts and the geometry are still
// brought up to date. The close control is built before place(), which positions it.
void KestToast::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const KestToastTheme::Ptr &toastTheme = theme->toastTheme(_variant);
    _look = resolveToast(*toastTheme, *theme, _variant, directionOf(this));
    // The shadows are drawn outside the box, so the widget needs paint room on all sides for the
    // furthest one.
    const double extent = outerShadowExtent(*_look.box->shadows);
    setPaintOverflow(QMarginsF(extent, extent, extent, extent));
    _titleStyle->setValue(_look.titleStyle);
    if (_descriptionStyle)
      _descriptionStyle->setValue(_look.descriptionStyle);
    buildClose();
  }
  setAccessibleName(textOf(_title));
  setAccessibleDescription(textOf(_description));
  updateGeometry();
  place();
  update();
}

// Rebuilds the control when the theme's builder changes, and otherwise only restyles the default
// one. `_closeBuilt` is needed because "no builder" is also the initial state: without it the
// first call would look unchanged and make no control.
void KestToast::buildClose() {
  if (_closeBuilt && _look.closeIcon == _closeBuilder) {
    if (_defaultClose) {
      const Color ink = _look.ink;
      _defaultClose->setIconProps({.variant = KestButtonVariant::ghost,
                                   .iconSize = 16,
                                   .semanticsLabel = QStringLiteral("Close"),
                                   .width = 20,
                                   .height = 20,
                                   .padding = EdgeInsets::zero(),
                                   .hoverBackgroundColor = kTransparent,
                                   .foregroundColor = ink.withOpacity(0.5),
                                   .hoverForegroundColor = ink,
                                   .pressedForegroundColor = ink});
    }
    return;
  }
  _closeBuilt = true;
  _closeBuilder = _look.closeIcon;
  // Deleting the old control comes before the builder runs, so at most one exists. The default
  // pointer is cleared too, so that a later refresh does not style a deleted button.
  delete _close.data();
  _defaultClose = nullptr;
  if (_closeBuilder) {
    // A builder that answers no widget gives no control.
    _close = (*_closeBuilder)(this);
  } else {
    // Made under the toast, which has a theme by now.
    _defaultClose =
        new KestIconButton({}, new KestIcon({.icon = kKestCloseIcon, .size = 16}), this);
    _defaultClose->setOnPressed([this] { pressClose(); });
    _close = _defaultClose;
    // This nested call goes no deeper: the flag and the builder were stored above, so it takes the
    // first branch, sets the icon properties and returns.
    buildClose(); // its look
  }
  if (_close) {
    _close->setParent(this);
    // The new control takes up the present hover state, since setHovered() acts only on a change.
    _close->setVisible(_hovered);
  }
}

void KestToast::pressClose() {
  if (KestToaster *toaster = KestToaster::maybeOf(this)) {
    // hide() is a coroutine and a press handler cannot await it, so it is left to run on its own.
    tarnwick::detach(toaster->hide(true), QStringLiteral("KestToast: closing"));
    return;
  }
  // A throw would end the program from inside the press.
  qCWarning(kestComponentsLog) << "KestToast: no KestToaster above the toast; its close control does "
                         "nothing";
}

void KestToast::setHovered(bool hovered) {
  if (hovered == _hovered)
    return;
  _hovered = hovered;
  // Hidden, the control keeps its place and takes no presses.
  if (_close)
    _close->setVisible(hovered);
}

void KestToast::enterEvent(QEnterEvent *event) {
  setHovered(true);
  KestWidget::enterEvent(event);
}

void KestToast::leaveEvent(QEvent *event) {
  setHovered(false);
  KestWidget::leaveEvent(event);
}

void KestToast::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  place();
}

bool KestToast::event(QEvent *event) {
  if (event->type() == QEvent::LayoutRequest)
    place();
  return KestWidget::event(event);
}

// Centres the texts as one block: a 60 high column in a 100 high inner area starts 20 below its
// top. A column taller than the area sticks out equally above and below.
void KestToast::place() {
  const QRectF b(box());
  const EdgeInsets &p = _look.padding;
  const QRectF inner = b.adjusted(p.left, p.top, -p.right, -p.bottom);
  const bool rtl = directionOf(this) == TextDirection::rtl;
  double titleHeight = 0;
  const double column = columnHeight(inner.width(), &titleHeight);
  // The column is centred across the row and starts at its start edge.
  double y = inner.top() + (inner.height() - column) / 2;
  for (QWidget *w : {_title, _description}) {
    if (!w)
      continue;
    const double width = fittedWidth(w, inner.width());
    const double height = w == _title ? titleHeight : heightAt(w, width);
    const double x = rtl ? inner.right() - width : inner.left();
    placeBox(w, QRect(QPoint(int(std::lround(x)), int(std::lround(y))),
                      QSize(int(std::lround(width)), int(std::lround(height)))));
    y += height;
  }
  if (_close) {
    // As positionedWith places it, but from the box, not from the rect the
    // shadows widen.
    const KestPosition &at = _look.closePosition;
    // An invalid hint is -1 in each direction; this turns it into 0.
    const QSize size = _close->sizeHint().expandedTo(QSize(0, 0));
    // `left` wins when both sides are set, and with neither the control sits at the box's start
    // edge, which is the right one for right-to-left text. Vertically `top` wins over `bottom`,
    // and the top edge is the default.
    const double x = at.left    ? b.left() + *at.left
                     : at.right ? b.right() - *at.right - size.width()
                     : rtl      ? b.right() - size.width()
                                : b.left();
    const double top = at.top ? b.top() + *at.top
                       : at.bottom ? b.bottom() - *at.bottom - size.height()
                                   : b.top();
    _close->setGeometry(QRect(QPoint(int(std::lround(x)), int(std::lround(top))), size));
    _close->raise();
  }
}

void KestToast::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // There is no box until a refresh has found a theme.
  if (_look.box)
    _look.box->paint(painter, QRectF(box()), directionOf(this));
}

KestToasterScope::KestToasterScope(KestToaster *toaster) : KestInherited(toaster) { attached(); }

// The cast holds because the constructor accepts nothing but a KestToaster as host.
KestToaster *KestToasterScope::toaster() const { return static_cast<KestToaster *>(host()); }

// Corner toasts enter vertically but leave sideways. For a 300 by 80 toast at the bottom right,
// the entry moves from (0, 80) to (0, 0) and the exit from (0, 0) to (300, 0). The alignments are
// compared exactly, so the centre and any in-between value fall through to the fade and scale.
EffectList kestToasterEffects(const Alignment &a, bool visible, Size toast) {
  using namespace alignment;
  const double w = toast.width, h = toast.height;
  auto move = [](Offset from, Offset to) { return makeEffects({Effect::move(from, to)}); };
  if (visible) {
    if (isOneOf(a, {bottomRight, bottomLeft, bottomCenter}))
      return move({0, h}, {0, 0});
    if (isOneOf(a, {topRight, topLeft, topCenter}))
      return move({0, -h}, {0, 0});
    if (a == centerRight)
      return move({w, 0}, {0, 0});
    if (a == centerLeft)
      return move({-w, 0}, {0, 0});
    return makeEffects({Effect::fade(0, 1), Effect::scale(0.95, 1)});
  }
  if (isOneOf(a, {bottomRight, topRight, centerRight}))
    return move({0, 0}, {w, 0});
  if (isOneOf(a, {topLeft, centerLeft, bottomLeft}))
    return move({0, 0}, {-w, 0});
  if (a == topCenter)
    return move({0, 0}, {0, -h});
  if (a == bottomCenter)
    return move({0, 0}, {0, h});
  return makeEffects({Effect::fade(1, 0), Effect::scale(1, 0.95)});
}

// The host begins with effects for an empty size; place() replaces them once there is a toast to
// measure.
KestToaster::KestToaster(QWidget *child, QWidget *parent)
    : KestWidget(parent), _animation(new KestAnimationController({}, this)) {
  new KestToasterScope(this);
  // The toaster starts every run itself.
  _host = new KestAnimate(nullptr, kestToasterEffects(alignment::bottomRight, true, {}),
                          {.autoPlay = false, .controller = _animation}, this);
  _host->hide();
  connect(_animation, &KestAnimationController::statusChanged, this,
          [this](KestAnimationController::Status status) {
            // Entry and exit share one controller, so the flag is what tells them apart: the end
            // of an entry must not count as the end of a hide.
            if (status == KestAnimationController::Status::completed && !_visible)
              _hideEnd.settle();
          });
  setChild(child);
  _window->follow();
}

KestToaster::~KestToaster() {
  _timer.cancel();
  // A waiting hide ends; `guarded` sees the toaster gone.
  _hideEnd.settle();
}

QWidget *KestToaster::toastHost() const { return _host; }

// Setting the same child again must return early, or it would be deleted and then used. A new
// child is lowered so that the toast host stays above it.
void KestToaster::setChild(QWidget *child) {
  if (child == _child)
    return;
  delete _child.data();
  _child = child;
  if (child) {
    child->setParent(this);
    child->lower();
    child->show();
    placeBox(child, rect());
  }
  updateGeometry();
}

KestToaster *KestToaster::maybeOf(const QWidget *widget) {
  auto *scope = lookUp<KestToasterScope>(widget, true);
  return scope ? scope->toaster() : nullptr;
}

KestToaster *KestToaster::of(const QWidget *widget) {
  if (KestToaster *toaster = maybeOf(widget))
    return toaster;
  throw KestError(QStringLiteral("KestToaster.of() called with a context that does not contain a "
                                 "KestToaster: no KestToaster ancestor could be found starting "
                                 "from ") +
                  KestTheme::describe(widget));
}

// Showing the current toast again keeps its widget but restarts the entry and the timer. A null
// toast removes the present one and leaves the host hidden.
void KestToaster::show(KestToast *toast) {
  _timer.cancel();
  _visible = true;
  // Raised before the one-shot settles, so that a hide resumed by it finds a different generation
  // and does not clear the new toast.
  ++_generation;
  // A hide in progress ends now and leaves this toast alone.
  _hideEnd.settle();
  if (toast != _toast) {
    _toast = toast;
    // The one it replaces may be running its own handler; it goes later.
    _host->setChild(toast);
  }
  _host->setVisible(toast != nullptr);
  // Must follow the change of `_visible` and `_toast`, since it chooses the effects from them, and
  // precede forward(), which plays them from the start.
  place();
  _animation->forward(0.0);
  _timer = KestClock::singleShot(kToastDuration, this, [this] {
    tarnwick::detach(hide(true), QStringLiteral("KestToaster: hiding the toast"));
  });
}

// Runs the exit effects and clears the toast when they end. If another show() or hide() comes in
// between, this call finishes without clearing, because the toast then belongs to the later call.
QCoro::Task<void> KestToaster::hide(bool animate) {
  _timer.cancel();
  _visible = false;
  const quint64 generation = ++_generation;
  _hideEnd.settle(); // an earlier hide ends without clearing
  place();
  // With no toast there is nothing to animate, so this completes at once.
  if (!animate || !_toast) {
    clearToast();
    co_return;
  }
  tarnwick::OneShot<void> end;
  // Stored before the animation starts, so that a run completing inside forward() settles this
  // wait and not an earlier one.
  _hideEnd = end;
  _animation->forward(0.0);
  // Covers a run that is already complete when forward() returns; the wait would otherwise depend
  // on a status change that may not come.
  if (_animation->status() == KestAnimationController::Status::completed)
    end.settle();
  QCoro::Task<void> wait = waitFor(end);
  QCoro::Task<bool> guard = tarnwick::guarded(this, std::move(wait));
  const bool alive = co_await std::move(guard);
  // `alive` is tested first because `_generation` is a member and must not be read once the
  // toaster is gone.
  if (!alive || generation != _generation)
    co_return;
  clearToast();
}

void KestToaster::clearToast() {
  // Cleared first, so that a place() set off by removing the child finds no toast and stops early.
  _toast = nullptr;
  _host->setChild(nullptr);
  _host->hide();
}

// The child fills the toaster in every case; the rest needs a toast and a theme.
void KestToaster::place() {
  if (_child)
    placeBox(_child, rect());
  const KestThemeData::Ptr theme = KestTheme::forWidget(this);
  if (!_toast || !theme)
    return;
  const Alignment alignment =
      theme->toastTheme(_toast->variant())->alignment.value_or(alignment::bottomRight);
  const QRectF area = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
  const double width = std::max(0.0, _toast->widthIn(area.width()));
  // Measured at the rounded width the host is given below, so the text wraps the same way when it
  // is laid out.
  const double height = _toast->heightForWidth(ceilPixels(width));
  const Alignment a = alignment.resolve(directionOf(this));
  // In an area 600 wide, a 400 wide toast moves 0, 100 or 200 from the left edge for an x
  // alignment of -1, 0 or 1.
  const double x = area.left() + (area.width() - width) * (a.x + 1) / 2;
  const double y = area.top() + (area.height() - height) * (a.y + 1) / 2;
  // The overflow reaches the margin and the shadows, so a slide shows in
  // the margin.
  const QMargins shadow = overflowPixels(_toast);
  const double reach = kMargin + std::max({shadow.left(), shadow.top(), shadow.right(),
                                           shadow.bottom()});
  _host->setPaintOverflow(QMarginsF(reach, reach, reach, reach));
  placeBox(_host, QRect(QPoint(int(std::lround(x)), int(std::lround(y))),
                        QSize(ceilPixels(width), ceilPixels(height))));
  _host->raise();
  const Size size{double(ceilPixels(width)), double(ceilPixels(height))};
  // Effects are replaced only when one of these changes. The flag is part of the key so that
  // hiding swaps the entry for the exit even when position and size stay the same, while a
  // repeated layout leaves the running effects alone.
  const auto key = std::make_tuple(alignment, _visible, size);
  if (key != _effectsKey) {
    _effectsKey = key;
    // The same length, so the running animation goes on.
    _host->setEffects(kestToasterEffects(alignment, _visible, size));
  }
}

// Only the child counts, so showing a toast does not change the space the toaster asks for.
QSize KestToaster::sizeHint() const { return _child ? _child->sizeHint() : QSize(0, 0); }

QSize KestToaster::minimumSizeHint() const {
  return _child ? _child->minimumSizeHint() : QSize(0, 0);
}

void KestToaster::refresh() {
  _window->follow();
  place();
  KestWidget::refresh();
}

void KestToaster::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  place();
}

bool KestToaster::event(QEvent *event) {
  if (event->type() == QEvent::LayoutRequest)
    place();
  else if (event->type() == QEvent::ParentChange)
    _window->follow();
  return KestWidget::event(event);
}

} // namespace kest

#include "moc_toaster.cpp"
