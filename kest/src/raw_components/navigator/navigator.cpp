#include "kest/src/raw_components/navigator/navigator.h"

#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/utils/animate/effects_graphics_effect.h"
#include "kest/src/utils/curves.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/paint.h"

#include <QApplication>
#include <QTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kest {

namespace {

// Whether `widget` is inside a tree that is being destroyed: Qt empties a
// parent's child slots one by one as it deletes them, and a walk of that
// tree (findChildren) reads the emptied ones.
bool inTreeBeingDestroyed(const QWidget *widget) {
  for (const QObject *o = widget; o; o = o->parent())
    if (o->children().contains(nullptr))
      return true;
  return false;
}

// The smallest rectangle holding every pixel of `image` (premultiplied or
// opaque 32-bit) that is not fully transparent.
QRect paintedPixels(const QImage &image) {
  if (!image.hasAlphaChannel())
    return image.rect();
  const int width = image.width();
  const int height = image.height();
  auto line = [&](int y) { return reinterpret_cast<const QRgb *>(image.constScanLine(y)); };
  auto rowPainted = [&](int y) { return std::any_of(line(y), line(y) + width, [](QRgb p) { return qAlpha(p) != 0; }); };
  int top = 0;
  while (top < height && !rowPainted(top))
    ++top;
  if (top == height)
    return {};
  int bottom = height - 1;
  while (!rowPainted(bottom))
    --bottom;
  int left = width;
  int right = -1;
  for (int y = top; y <= bottom; ++y) {
    const QRgb *pixels = line(y);
    for (int x = 0; x < left; ++x)
      if (qAlpha(pixels[x])) {
        left = x;
        break;
      }
    for (int x = width - 1; x > right; --x)
      if (qAlpha(pixels[x])) {
        right = x;
        break;
      }
  }
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The largest picture dropped, for the next run: a fresh window-sized image
// costs a page fault per page on first touch, tens of milliseconds on a
// loaded virtual machine.
QImage &sparePicture() {
  static QImage spare;
  return spare;
}

void keepSpare(QImage image) {
  if (image.sizeInBytes() > sparePicture().sizeInBytes())
    sparePicture() = std::move(image);
}

// Draws the frames between rest from one picture of its widget.
class KestRouteTransitionEffect : public KestEffectsGraphicsEffect {
public:
  KestRouteTransitionEffect(QWidget *widget, KestRouteTransition::PaintedArea painted)
      : _widget(widget), _painted(std::move(painted)) {}

  int pictures = 0;

protected:
  void draw(QPainter *painter) override {
    const KestEffectState &now = state();
    if (now.atRest()) {
      keepSpare(std::exchange(_picture, QImage()));
      drawSource(painter);
      return;
    }
    // Nothing shows yet: no picture is worth taking.
    if (now.opacity <= 0)
      return;
    if (_picture.isNull())
      take(painter->device()->devicePixelRatio());
    painter->save();
    painter->setOpacity(painter->opacity() * now.opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setTransform(now.transformFor(sourceBoundingRect(Qt::LogicalCoordinates)), true);
    painter->drawImage(_at, _picture);
    painter->restore();
  }
  void sourceChanged(ChangeFlags flags) override {
    if (flags & (SourceBoundingRectChanged | SourceDetached))
      keepSpare(std::exchange(_picture, QImage()));
    KestEffectsGraphicsEffect::sourceChanged(flags);
  }

private:
  // Inside `draw` the widget renders itself without this effect, as Qt's
  // own source pixmap does, but only where it paints.
  void take(double ratio) {
    QRect area = _painted ? _painted() & _widget->rect() : QRect();
    if (area.isEmpty())
      area = _widget->rect();
    const QSize size = area.size() * ratio;
    QImage image = sparePicture().size() == size ? std::exchange(sparePicture(), QImage())
                                                 : QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    _widget->render(&image, QPoint(), QRegion(area), QWidget::DrawChildren);
    QRect painted = paintedPixels(image);
    if (painted.isEmpty())
      painted = QRect(0, 0, 1, 1);
    if (painted == image.rect()) {
      _picture = std::move(image);
    } else {
      _picture = image.copy(painted);
      keepSpare(std::move(image));
    }
    _picture.setDevicePixelRatio(ratio);
    _at = QPointF(area.topLeft()) + QPointF(painted.topLeft()) / ratio;
    ++pictures;
  }

  QWidget *_widget;
  KestRouteTransition::PaintedArea _painted;
  QImage _picture;
  QPointF _at;
};

} // namespace

KestRouteTransition::KestRouteTransition(QWidget *page, PaintedArea painted, QWidget *parent)
    : KestSingleChildHost(page, parent), _effect(new KestRouteTransitionEffect(this, std::move(painted))) {
  // The widget owns its effect.
  setGraphicsEffect(_effect);
}

int KestRouteTransition::pictures() const { return static_cast<KestRouteTransitionEffect *>(_effect)->pictures; }

// A route's full-size child of the navigator: the focus trap of its route,
// its overlay's root and, for a popup route, the barrier. It only holds
// the route's controls, so it takes no focus of its own: a screen reader
// would find an unnamed filler there.
class KestRouteHost : public QWidget {
public:
  KestRouteHost(KestRoute *route, QWidget *parent) : QWidget(parent), _route(route) {
    setFocusPolicy(Qt::NoFocus);
    new KestFocusScope(this);
    KestFocusScope::setSkipTraversal(this, true);
    new KestOverlay(this);
    if (route->hasBarrier())
      setAttribute(Qt::WA_AcceptTouchEvents);
    if (route->barrierDismissible())
      new KestKeyBindings(this, {{.key = Qt::Key_Escape, .action = [this] { dismiss(); }}});
  }

  KestRoute *route() const { return _route; }
  QWidget *content() const { return _content; }
  void setContent(QWidget *content) {
    delete _content.data();
    _content = content;
    content->setParent(this);
    placeContent();
    content->show();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    if (!_route)
      return;
    QPainter painter(this);
    _route->paintBehind(painter, rect());
  }
  void resizeEvent(QResizeEvent *) override {
    placeContent();
    if (_route)
      _route->hostResized();
  }
  // What the page did not take stops here on a barrier; a tap on it asks
  // to pop.
  void mousePressEvent(QMouseEvent *event) override {
    _pressed = barrier() && event->button() == Qt::LeftButton;
    event->setAccepted(barrier());
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    event->setAccepted(barrier());
    if (std::exchange(_pressed, false) && rect().contains(event->position().toPoint()))
      dismiss();
  }
  void mouseDoubleClickEvent(QMouseEvent *event) override { event->setAccepted(barrier()); }
  void wheelEvent(QWheelEvent *event) override { event->setAccepted(barrier()); }
  bool event(QEvent *event) override {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      if (barrier()) {
        event->accept();
        return true;
      }
      break;
    default:
      break;
    }
    return QWidget::event(event);
  }

private:
  bool barrier() const { return _route && _route->hasBarrier(); }
  void dismiss() {
    if (_route && _route->barrierDismissible() && _route->isCurrent())
      _route->navigator()->maybePop();
  }
  void placeContent() {
    if (_content)
      KestWidget::placeBox(_content, rect());
  }

  QPointer<KestRoute> _route;
  QPointer<QWidget> _content;
  bool _pressed = false;
};

// --- KestRoute

KestRoute::KestRoute(PageBuilder builder)
    : _builder(std::move(builder)), _animation(new KestAnimationController({}, this)) {}

KestRoute::~KestRoute() { settle({}); }

void KestRoute::setTransitionDurations(Milliseconds in, Milliseconds out) {
  _transitionDuration = in;
  _reverseTransitionDuration = out;
}

QWidget *KestRoute::host() const { return _host; }

bool KestRoute::isCurrent() const { return _navigator && _navigator->currentRoute() == this; }

bool KestRoute::isFirst() const {
  return _navigator && !_navigator->_routes.empty() && _navigator->_routes.front() == this;
}

KestRoute *KestRoute::maybeOf(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = logicalParent(w))
    if (auto *host = dynamic_cast<const KestRouteHost *>(w))
      return host->route();
  return nullptr;
}

KestRoute *KestRoute::of(const QWidget *widget) {
  if (KestRoute *route = maybeOf(widget))
    return route;
  throw KestError(QStringLiteral("KestRoute.of: the widget is in no route of a KestNavigator."));
}

void KestRoute::install(KestNavigator *navigator, KestRouteHost *host) {
  _navigator = navigator;
  _host = host;
  _animation->setDuration(_transitionDuration);
  _animation->setReverseDuration(_reverseTransitionDuration);
  connect(_animation, &KestAnimationController::valueChanged, host, [host] { host->update(); });
  _page = _builder ? _builder(host) : nullptr;
  if (!_page)
    _page = new QWidget;
  host->setContent(buildTransitions(_page));
}

void KestRoute::checkResult(const std::any &result) const {
  if (result.has_value() && _resultType && result.type() != *_resultType)
    throw KestError(QStringLiteral("The route's result is a ") + typeName(*_resultType) +
                    QStringLiteral(", not a ") + typeName(result.type()) +
                    QStringLiteral("; nothing was popped."));
}

void KestRoute::settle(std::any result) {
  if (auto settle = std::exchange(_settle, nullptr))
    settle(std::move(result));
  _popped.settle();
}

// --- KestPageRoute

KestPageRoute::KestPageRoute(PageBuilder builder, bool fade)
    : KestRoute(std::move(builder)), _fade(fade) {}

QWidget *KestPageRoute::buildTransitions(QWidget *page) {
  if (!_fade)
    return page;
  auto *fade = new KestRouteTransition(page);
  const Duration total = transitionDuration();
  fade->effect()->setEntries({KestEffectEntry{.effect = Effect::fade(0, 1), .start = {}, .end = total}},
                             animation());
  return fade;
}

// --- KestPopupRoute

KestPopupRoute::KestPopupRoute(PageBuilder builder, bool barrierDismissible, Color barrierColor)
    : KestRoute(std::move(builder)), _barrierDismissible(barrierDismissible),
      _barrierColor(barrierColor) {}

double KestPopupRoute::barrierOpacity() const {
  return curves::ease.transform(std::clamp(animation()->value(), 0.0, 1.0));
}

void KestPopupRoute::paintBehind(QPainter &painter, const QRect &rect) {
  QColor colour = toQColor(_barrierColor);
  colour.setAlphaF(colour.alphaF() * barrierOpacity());
  if (colour.alpha() > 0)
    painter.fillRect(rect, colour);
}

// --- KestPopGuard

KestPopGuard::KestPopGuard(QWidget *page, bool canPop, std::function<void()> onPopRefused)
    : QObject(page), _canPop(canPop), _onPopRefused(std::move(onPopRefused)) {}

// --- KestNavigator

KestNavigator::KestNavigator(QWidget *parent) : QWidget(parent) {
  // Qt hands the focus of a widget hidden or disabled on to the next one
  // in the window's chain, some button Enter would press: the route takes
  // it as it does when it shows.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
    // A focused control that goes away (its screen rebuilt without it)
    // leaves the focus nowhere, where no key reaches anything: once the
    // going is over, the route on top takes it. `old` may be half
    // destroyed here, so nothing of it is read.
    if (old && !now) {
      QTimer::singleShot(0, this, [this] {
        KestRoute *current = currentRoute();
        if (current && !QApplication::focusWidget() && window()->isActiveWindow())
          focusRoute(current, false);
      });
      return;
    }
    if (!old || !now || (old->isVisible() && old->isEnabled()) || inTreeBeingDestroyed(now))
      return;
    KestRoute *current = currentRoute();
    if (current && KestRoute::maybeOf(now) == current && !KestFocusScope::holdsFocus(now) &&
        !KestFocusScope::autofocuses(now)) {
      QPointer<QWidget> place = old;
      focusRoute(current, false);
      // The next Tab goes on from where the control was.
      QWidget *holder = QApplication::focusWidget();
      if (KestFocusScope *scope = place && holder ? KestFocusScope::of(holder) : nullptr)
        scope->resumeFrom(place, holder);
    }
  });
}

KestNavigator::~KestNavigator() {
  // Top first, each settling with nothing, so no waiter stays suspended.
  while (!_routes.empty()) {
    KestRoute *route = _routes.back();
    _routes.pop_back();
    if (!route->_popping)
      for (KestNavigatorObserver *observer : _observers)
        observer->didRemove(route, _routes.empty() ? nullptr : _routes.back());
    delete route;
  }
}

void KestNavigator::setKey(KestNavigatorKey *key) {
  if (_key && _key->_navigator == this)
    _key->_navigator = nullptr;
  _key = key;
  if (key)
    key->_navigator = this;
}

void KestNavigator::setObservers(std::vector<KestNavigatorObserver *> observers) {
  _observers = std::move(observers);
}

void KestNavigator::setHome(QWidget *page) {
  if (_routes.empty()) {
    auto *home = new KestPageRoute([page](QWidget *) { return page; });
    home->setTransitionDurations({}, {});
    push(home);
    return;
  }
  KestRoute *first = _routes.front();
  first->_page = page;
  QWidget *focus = QApplication::focusWidget();
  const bool focusedHere = !focus || first->host()->isAncestorOf(focus);
  static_cast<KestRouteHost *>(first->host())->setContent(first->buildTransitions(page));
  updateCoverage();
  // The focus that was in the page before, or nowhere, goes to the new one.
  if (focusedHere && first->isCurrent())
    focusRoute(first);
}

KestRoute *KestNavigator::push(KestRoute *route) {
  KestRoute *previous = currentRoute();
  route->setParent(this);
  // A menu the route is opened from closes under it: the focus comes back
  // where the menu found it.
  route->_focusBefore = KestFocusScope::lastingFocus(QApplication::focusWidget());
  auto *host = new KestRouteHost(route, this);
  host->setGeometry(rect());
  _routes.push_back(route);
  route->install(this, host);
  host->show();
  host->raise();
  connect(route->animation(), &KestAnimationController::statusChanged, this,
          [this, route](KestAnimationController::Status status) {
            if (status == KestAnimationController::Status::dismissed && route->_popping)
              finishPop(route);
            else
              updateCoverage();
          });
  focusRoute(route);
  for (KestNavigatorObserver *observer : _observers)
    observer->didPush(route, previous);
  route->animation()->forward(0.0);
  return route;
}

bool KestNavigator::pop(std::any result) {
  KestRoute *top = currentRoute();
  if (!top || top->isFirst())
    return false;
  top->checkResult(result);
  popRoute(top, std::move(result));
  return true;
}

bool KestNavigator::canPop() const { return routes().size() > 1; }

bool KestNavigator::maybePop(std::any result) {
  KestRoute *top = currentRoute();
  if (!top || top->isFirst())
    return false;
  for (KestPopGuard *guard : top->host()->findChildren<KestPopGuard *>()) {
    if (!guard->canPop()) {
      if (guard->_onPopRefused)
        guard->_onPopRefused();
      return true;
    }
  }
  top->checkResult(result);
  popRoute(top, std::move(result));
  return true;
}

void KestNavigator::popUntil(const std::function<bool(KestRoute *)> &keep) {
  while (KestRoute *top = currentRoute()) {
    if (top->isFirst() || keep(top))
      return;
    popRoute(top, {});
  }
}

void KestNavigator::popUntilFirst() {
  popUntil([](KestRoute *) { return false; });
}

std::vector<KestRoute *> KestNavigator::routes() const {
  std::vector<KestRoute *> active;
  for (KestRoute *route : _routes)
    if (!route->_popping)
      active.push_back(route);
  return active;
}

KestRoute *KestNavigator::currentRoute() const {
  for (auto it = _routes.rbegin(); it != _routes.rend(); ++it)
    if (!(*it)->_popping)
      return *it;
  return nullptr;
}

KestNavigator *KestNavigator::maybeOf(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = logicalParent(w))
    if (auto *navigator = qobject_cast<KestNavigator *>(const_cast<QWidget *>(w)))
      return navigator;
  return nullptr;
}

KestNavigator *KestNavigator::of(const QWidget *widget) {
  if (KestNavigator *navigator = maybeOf(widget))
    return navigator;
  throw KestError(QStringLiteral("KestNavigator.of: no KestNavigator is among the widget's "
                                 "ancestors (") +
                  (widget ? QString::fromUtf8(widget->metaObject()->className()) : QStringLiteral("null")) +
                  QStringLiteral(")."));
}

void KestNavigator::resizeEvent(QResizeEvent *) {
  for (KestRoute *route : _routes)
    if (route->host())
      route->host()->setGeometry(rect());
}

void KestNavigator::popRoute(KestRoute *route, std::any result) {
  // The result is settled before the exit runs.
  route->_popping = true;
  route->settle(std::move(result));
  if (QWidget *host = route->host())
    host->setAttribute(Qt::WA_TransparentForMouseEvents);
  updateCoverage();
  restoreFocus(route);
  KestRoute *previous = currentRoute();
  for (KestNavigatorObserver *observer : _observers)
    observer->didPop(route, previous);
  route->popStarted();
  route->animation()->reverse();
}

void KestNavigator::finishPop(KestRoute *route) {
  auto it = std::find(_routes.begin(), _routes.end(), route);
  if (it == _routes.end())
    return;
  _routes.erase(it);
  if (QWidget *host = route->host()) {
    host->hide();
    host->deleteLater();
  }
  route->deleteLater();
}

void KestNavigator::updateCoverage() {
  bool covered = false;
  for (auto it = _routes.rbegin(); it != _routes.rend(); ++it) {
    KestRoute *route = *it;
    if (QWidget *host = route->host())
      host->setVisible(!covered);
    if (!route->_popping && route->opaque() &&
        route->animation()->status() == KestAnimationController::Status::completed)
      covered = true;
  }
}

void KestNavigator::restoreFocus(KestRoute *popped) {
  QWidget *focus = QApplication::focusWidget();
  QWidget *before = popped->_focusBefore;
  KestRoute *current = currentRoute();
  if (before && before->isVisible() && before->isEnabled() && current && KestRoute::maybeOf(before) == current) {
    before->setFocus(Qt::OtherFocusReason);
    return;
  }
  bool inPopped = !focus;
  for (const QWidget *w = focus; w && !inPopped; w = logicalParent(w))
    inPopped = w == popped->host();
  if (!inPopped)
    return;
  if (current)
    focusRoute(current);
  else if (focus)
    focus->clearFocus();
}

void KestNavigator::focusRoute(KestRoute *route, bool keepControl) {
  QWidget *host = route->host();
  if (!host)
    return;
  // A page that took the focus as it showed (a field it names) keeps it.
  QWidget *focus = QApplication::focusWidget();
  if (keepControl && focus && host->isAncestorOf(focus) && !KestFocusScope::holdsFocus(focus))
    return;
  // Its autofocus control, else the page itself: never a button on its
  // own, which Enter would press.
  QWidget *target = KestFocusScope::initialFocusIn(route->page());
  if (!target)
    target = route->page();
  if (target && target->isEnabled()) {
    if (target != focus)
      target->setFocus(Qt::OtherFocusReason);
    return;
  }
  // No page: a focus left on the routes below would take their keys.
  if (focus && !KestRoute::maybeOf(focus)) // outside every route: the window's own
    return;
  if (focus)
    focus->clearFocus();
}

} // namespace kest

#include "moc_navigator.cpp"
