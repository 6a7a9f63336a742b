#include "kest/src/components/dialog.h"

#include "kest/src/components/button.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/overflow_fade.h"
#include "kest/src/raw_components/overlay/placement.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/components/dialog.h"
#include "kest/src/theme/theme_scope.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/animate/animate.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/shadow.h"
#include "kest/src/utils/text.h"

#include <QApplication>
#include <QBackingStore>
#include <QChildEvent>
#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScopedValueRollback>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kest {
namespace {

constexpr double kDefaultActionsGap = 8;
// A panel taller than its window keeps this much of it above and below, so
// it reads as a dialog over the page; its content scrolls instead.
constexpr double kWindowMargin = 24;

// Whether every pixel of `image` is opaque. The window's pixels come in a
// format with alpha, though a window paints them all.
bool everyPixelOpaque(const QImage &image) {
  if (!image.hasAlphaChannel())
    return true;
  if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32)
    return false;
  for (int y = 0; y < image.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(line[x]) != 255)
        return false;
  }
  return true;
}

QString titleName(const QWidget *dialog) {
  const auto *d = static_cast<const KestDialog *>(dialog);
  const QWidget *title = d->title();
  if (!title)
    return {};
  if (const auto *text = qobject_cast<const KestText *>(title))
    return text->props().text;
  if (!title->accessibleName().isEmpty())
    return title->accessibleName();
  const auto texts = title->findChildren<KestText *>();
  return texts.isEmpty() ? QString() : texts.constFirst()->props().text;
}

TextStyle withColourFallback(TextStyle style, const Color &colour) {
  if (!style.color)
    style.color = colour;
  return style;
}

// The ambient style laid over `widget`, kept in one patch provider.
void mergeTextStyle(QWidget *widget, const TextStyle &style) {
  if (!widget)
    return;
  auto *provider = widget->findChild<KestDefaultTextStyle *>(QString(), Qt::FindDirectChildrenOnly);
  if (provider && provider->host() == widget)
    provider->setValue(style);
  else
    KestDefaultTextStyle::merge(widget, style);
}

// The copy of the window under the last dialog that went, for the next
// one: a fresh window-sized image costs a page fault per page on its first
// frame, tens of milliseconds on a loaded virtual machine.
KestComposedPixels &spareBelow() {
  static KestComposedPixels spare;
  return spare;
}

// Whether `painter` paints on `widget`'s window, whose pixels are copied.
bool paintsOnWindow(QPainter &painter, const QWidget &widget) {
  QBackingStore *store = widget.window()->backingStore();
  return store && painter.paintEngine() && painter.paintEngine()->paintDevice() == store->paintDevice();
}

void alignText(QWidget *widget, bool centred) {
  if (auto *text = qobject_cast<KestText *>(widget))
    text->setTextAlign(centred ? TextAlign::center : TextAlign::start);
}

} // namespace

KestDialog::KestDialog(Props props, QWidget *parent)
    : KestPropsWidget(std::move(props), parent), _panel(new QWidget(this)),
      _outer(new KestFlex(Axis::vertical, _panel)), _inner(new KestFlex(Axis::vertical)),
      _scroll(new KestScrollView(Axis::vertical, _inner)), _actions(new KestFlex(Axis::horizontal)) {
  installKestAccessible(staticMetaObject.className(), QAccessible::Dialog, titleName);
  // Its route gives it the focus while no control of it autofocuses.
  KestFocusScope::setHoldsFocus(this, true);
  _panel->setObjectName(QStringLiteral("KestDialogPanel"));
  _panel->installEventFilter(this);
  for (KestFlex *column : {_outer, _inner}) {
    column->flexLayout()->setMainAxisAlignment(MainAxisAlignment::start);
    column->flexLayout()->setMainAxisSize(MainAxisSize::min);
    column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::start);
  }
  _outer->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  _inner->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  _actionsTheme = new KestTheme(_actions, nullptr);
  // The scrollbar shows only while the content moves: a fade at the cut
  // edge tells that there is more.
  new KestOverflowFade(_scroll, static_cast<KestScrollView *>(_scroll)->position());
  _outer->flexLayout()->addWidget(_scroll, 1, FlexFit::loose);
  _outer->flexLayout()->addWidget(_actions);
  // Without a parent there is no theme yet; the parent change refreshes.
  if (parent)
    KestDialog::refresh();
}

KestDialog::~KestDialog() = default;

QWidget *KestDialog::panel() const { return _panel; }

void KestDialog::setOnEscape(std::function<void()> onEscape) {
  if (!_escape)
    _escape = new KestKeyBindings(this);
  if (onEscape)
    _escape->setBindings({{.key = Qt::Key_Escape, .action = std::move(onEscape)}});
  else
    _escape->setBindings({});
}

void KestDialog::setTitle(QWidget *title) {
  delete _title.data();
  _title = title;
  rebuildColumns();
}

void KestDialog::setDescription(QWidget *description) {
  delete _description.data();
  _description = description;
  rebuildColumns();
}

void KestDialog::setChild(QWidget *child) {
  delete _child.data();
  _child = child;
  rebuildColumns();
}

void KestDialog::setActions(std::vector<QWidget *> actions) {
  for (const QPointer<QWidget> &action : _actionWidgets)
    delete action.data();
  _actionWidgets.assign(actions.begin(), actions.end());
  rebuildColumns();
}

QSize KestDialog::sizeHint() const { return _panel->sizeHint(); }

void KestDialog::refresh() {
  _data = KestTheme::forWidget(this);
  if (!_data)
    return;
  _theme = _data->dialogTheme(props().variant);
  const TextDirection direction =
      layoutDirection() == Qt::RightToLeft ? TextDirection::rtl : TextDirection::ltr;
  if (_theme->closeIconData && !_close) {
    const Color foreground = _data->colorScheme()->foreground();
    _close = new KestIconButton({.variant = KestButtonVariant::ghost,
                                 .iconSize = 16,
                                 .semanticsLabel = QStringLiteral("Close"),
                                 .width = 20,
                                 .height = 20,
                                 .padding = EdgeInsets::zero(),
                                 .hoverBackgroundColor = Color(0x00000000),
                                 .foregroundColor = foreground.withOpacity(0.5),
                                 .hoverForegroundColor = foreground,
                                 .pressedForegroundColor = foreground},
                                new KestIcon({.icon = *_theme->closeIconData}), _panel);
    _close->setObjectName(QStringLiteral("KestDialogClose"));
    _close->setOnPressed([this] {
      if (KestNavigator *navigator = KestNavigator::maybeOf(this))
        navigator->pop();
    });
    _close->show();
  } else if (!_theme->closeIconData && _close) {
    delete _close;
    _close = nullptr;
  }
  if (_close) {
    _close->setIconProps([&] {
      KestIconButtonProps p = _close->iconProps();
      const Color foreground = _data->colorScheme()->foreground();
      p.foregroundColor = foreground.withOpacity(0.5);
      p.hoverForegroundColor = foreground;
      p.pressedForegroundColor = foreground;
      return p;
    }());
    positionedWith(_close, _theme->closeIconPosition.value_or(KestPosition::directional(direction)));
    _close->raise();
  }
  const double gap = _theme->gap.value_or(0);
  _outer->flexLayout()->setSpacing(gap);
  _inner->flexLayout()->setSpacing(gap);
  applyLayout();
  update();
}

bool KestDialog::narrowFor(const KestThemeData &theme) const {
  const QWidget *w = window();
  const double width = w ? w->width() : this->width();
  const KestBreakpoints &breakpoints = *theme.breakpoints();
  return !breakpoints.of(width).isAtLeast(breakpoints.sm);
}

void KestDialog::rebuildColumns() {
  auto *inner = _inner->flexLayout();
  while (inner->count() > 0)
    delete inner->takeAt(0);
  for (QWidget *w : {_title.data(), _description.data(), _child.data()}) {
    if (!w)
      continue;
    inner->addWidget(w);
    w->show();
  }
  applyLayout();
}

// Moves the caller's widgets into the layout of the current breakpoint and
// gives them the styles; nothing is rebuilt.
void KestDialog::applyLayout() {
  if (!_theme || !_data)
    return;
  _narrow = narrowFor(*_data);
  const KestColorScheme &scheme = *_data->colorScheme();
  mergeTextStyle(_title, withColourFallback(_theme->titleStyle.value_or(TextStyle{}), scheme.foreground()));
  const TextStyle description =
      withColourFallback(_theme->descriptionStyle.value_or(TextStyle{}), scheme.mutedForeground());
  mergeTextStyle(_description, description);
  mergeTextStyle(_child, description);
  alignText(_title, _narrow);
  alignText(_description, _narrow);

  // Actions: a row in reading order, or a column with the first lowest.
  auto *row = _actions->flexLayout();
  while (row->count() > 0)
    delete row->takeAt(0);
  std::vector<QWidget *> actions;
  for (const QPointer<QWidget> &a : _actionWidgets)
    if (a)
      actions.push_back(a);
  _actions->setVisible(!actions.empty());
  if (_narrow)
    std::reverse(actions.begin(), actions.end());
  for (QWidget *a : actions) {
    row->addWidget(a);
    a->show();
  }
  row->setDirection(_narrow ? Axis::vertical : Axis::horizontal);
  row->setSpacing(_theme->actionsGap.value_or(kDefaultActionsGap));
  const MainAxisSize size = props().actionsMainAxisSize.value_or(MainAxisSize::min);
  // The row spans the panel; a minimal row sits at the end of it.
  row->setMainAxisSize(MainAxisSize::max);
  row->setMainAxisAlignment(_narrow ? MainAxisAlignment::start
                            : size == MainAxisSize::max
                                ? props().actionsMainAxisAlignment.value_or(MainAxisAlignment::end)
                                : MainAxisAlignment::end);
  // Widened buttons fill the column by their infinite width, others keep theirs.
  row->setCrossAxisAlignment(CrossAxisAlignment::center);
  if (_narrow && _theme->expandActionsWhenTiny.value_or(true)) {
    const KestButtonThemeFields wide{.width = kInfinity};
    _actionsTheme->setData(_data->copyWith({
        .primaryButtonTheme = _data->primaryButtonTheme()->merge(KestButtonTheme::create(wide)),
        .secondaryButtonTheme = _data->secondaryButtonTheme()->merge(KestButtonTheme::create(wide)),
        .destructiveButtonTheme = _data->destructiveButtonTheme()->merge(KestButtonTheme::create(wide)),
        .outlineButtonTheme = _data->outlineButtonTheme()->merge(KestButtonTheme::create(wide)),
        .ghostButtonTheme = _data->ghostButtonTheme()->merge(KestButtonTheme::create(wide)),
    }));
  } else {
    _actionsTheme->setData(_data);
  }
  placePanel();
}

void KestDialog::placePanel() {
  if (!_theme)
    return;
  const BoxConstraints constraints =
      props().constraints.value_or(_theme->constraints.value_or(BoxConstraints{.maxWidth = 512}));
  const TextDirection direction =
      layoutDirection() == Qt::RightToLeft ? TextDirection::rtl : TextDirection::ltr;
  const EdgeInsets padding = _theme->padding.value_or(EdgeInsets::zero()).resolve(direction);
  const QRect area = rect();
  const QSize content = _outer->sizeHint();
  const double maxWidth = std::min<double>(constraints.maxWidth, area.width());
  const double width = std::clamp(content.width() + padding.horizontal(),
                                  std::min(constraints.minWidth, maxWidth), std::max(0.0, maxWidth));
  const int innerWidth = std::max(0, int(std::round(width - padding.horizontal())));
  const int wanted = _outer->hasHeightForWidth() ? _outer->heightForWidth(innerWidth) : content.height();
  const double maxHeight =
      std::min<double>(constraints.maxHeight, std::max(0.0, area.height() - 2 * kWindowMargin));
  const double height = std::clamp(wanted + padding.vertical(),
                                   std::min(constraints.minHeight, maxHeight), std::max(0.0, maxHeight));
  const Alignment alignment = _theme->alignment.value_or(Alignment::xy(0, 0)).resolve(direction);
  const double x = (area.width() - width) * (alignment.x + 1) / 2;
  const double y = (area.height() - height) * (alignment.y + 1) / 2;
  const QRect panel(int(std::round(x)), int(std::round(y)), int(std::round(width)), int(std::round(height)));
  if (_panel->geometry() != panel)
    _panel->setGeometry(panel);
  KestWidget::placeBox(_outer, QRect(QPoint(int(padding.left), int(padding.top)),
                                     QSize(innerWidth, std::max(0, panel.height() - int(padding.vertical())))));
  update();
}

void KestDialog::paintEvent(QPaintEvent *) {
  if (!_theme)
    return;
  const bool square = _narrow && _theme->removeBorderRadiusWhenTiny.value_or(true);
  std::optional<KestBoxBorder> border;
  if (_theme->border)
    border = KestBoxBorder(*_theme->border);
  const auto decoration = KestShadowDecoration::box(
      _theme->backgroundColor, border, square ? BorderRadius::zero() : _theme->radius.value_or(BorderRadius::zero()),
      _theme->shadows ? _theme->shadows : makeShadows({}));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  decoration->paint(painter, QRectF(_panel->geometry()),
                    layoutDirection() == Qt::RightToLeft ? TextDirection::rtl : TextDirection::ltr);
}

QRect KestDialog::paintedRect() const {
  if (!_theme)
    return rect();
  const int reach = int(std::ceil(_theme->shadows ? outerShadowExtent(*_theme->shadows) : 0)) + 2;
  return _panel->geometry().adjusted(-reach, -reach, reach, reach) & rect();
}

void KestDialog::resizeEvent(QResizeEvent *) {
  // The breakpoint follows the window, which the route fills.
  if (_data && narrowFor(*_data) != _narrow)
    applyLayout();
  else
    placePanel();
}

bool KestDialog::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _panel && event->type() == QEvent::LayoutRequest)
    placePanel();
  return KestPropsWidget::eventFilter(watched, event);
}

// --- KestDialogRoute

KestDialogRoute::KestDialogRoute(PageBuilder builder, bool barrierDismissible, Color barrierColor,
                                 double blurSigma, EffectList animateIn, EffectList animateOut)
    : KestPopupRoute(std::move(builder), barrierDismissible, barrierColor), _blurSigma(blurSigma),
      _animateIn(std::move(animateIn)), _animateOut(std::move(animateOut)),
      _below(std::exchange(spareBelow(), {})), _blur(new QFutureWatcher<QImage>(this)),
      _fade(new KestAnimationController(kBackdropFade, this)) {
  setTransitionDurations(std::chrono::round<Milliseconds>(effectsDuration(_animateIn)),
                         std::chrono::round<Milliseconds>(effectsDuration(_animateOut)));
  connect(_blur, &QFutureWatcher<QImage>::finished, this, &KestDialogRoute::blurArrived);
  connect(_fade, &KestAnimationController::valueChanged, this, [this] {
    if (QWidget *self = host())
      self->update();
  });
  connect(_fade, &KestAnimationController::statusChanged, this, [this](KestAnimationController::Status status) {
    if (status == KestAnimationController::Status::completed)
      _fadingOut = QImage();
  });
}

KestDialogRoute::~KestDialogRoute() { spareBelow() = std::move(_below); }

QWidget *KestDialogRoute::buildTransitions(QWidget *page) {
  // The card, where the page holds a dialog; all of the page else.
  _transition = new KestRouteTransition(page, [this, page]() -> QRect {
    const auto *dialog = qobject_cast<const KestDialog *>(page);
    if (!dialog)
      dialog = page->findChild<const KestDialog *>();
    if (!dialog || !_transition)
      return {};
    const QRect painted = dialog->paintedRect();
    return painted.translated(dialog->mapTo(_transition, QPoint()));
  });
  play(_animateIn);
  if (_blurSigma > 0)
    qApp->installEventFilter(this);
  scheduleGrab();
  return _transition;
}

void KestDialogRoute::popStarted() {
  qApp->removeEventFilter(this);
  // What is on its way stays there.
  ++_generation;
  _blurWanted = false;
  if (_transition)
    play(_animateOut);
}

// The effects timed as a KestAnimate times them. The first frame shows the
// start, the next one moves.
void KestDialogRoute::play(const EffectList &effects) {
  std::vector<KestEffectEntry> entries;
  Duration longest{};
  if (effects)
    for (const Effect &effect : *effects) {
      entries.push_back(nextEffectEntry(entries, effect));
      longest = std::max(longest, entries.back().end);
    }
  // A new controller, so the exit plays from 0 even at the entry's length.
  auto *controller = new KestAnimationController(std::chrono::round<Milliseconds>(longest), _transition);
  _transition->effect()->setEntries(std::move(entries), controller);
  afterFrame(controller, [controller] { controller->forward(0.0); });
}

void KestDialogRoute::paintBehind(QPainter &painter, const QRect &rect) {
  if (_blurSigma > 0) {
    // Before anything is painted over what the routes below painted. Only
    // from a change to its grab: the frames of an animation below, or of
    // the entry, are no change, and a copy of the window each frame is not
    // free.
    const bool wanted = !belowComplete() || _grabPending || _regrabPending || _grabbing || _blurWanted;
    if (QWidget *self = host(); self && wanted && paintsOnWindow(painter, *self)) {
      _below.capture(painter, *self);
      _captured = true;
    }
    if (_blurWanted && !_blurring && belowComplete())
      startBlur();
  }
  if (_blurSigma > 0 && !_backdrop.isNull()) {
    const double shown = std::clamp(animation()->value(), 0.0, 1.0);
    painter.save();
    if (!_fadingOut.isNull()) {
      painter.setOpacity(shown);
      painter.drawImage(rect.topLeft(), _fadingOut);
    }
    painter.setOpacity(shown * _fade->value());
    painter.drawImage(rect.topLeft(), _backdrop);
    painter.restore();
  }
  KestPopupRoute::paintBehind(painter, rect);
}

void KestDialogRoute::hostResized() { scheduleGrab(); }

bool KestDialogRoute::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::LayoutRequest:
  case QEvent::Show:
  case QEvent::Hide:
    if (!_grabbing && isBelow(watched))
      belowChanged();
    break;
  case QEvent::ChildRemoved:
    if (!_grabbing && static_cast<QChildEvent *>(event)->child()->isWidgetType() && isBelow(watched))
      belowChanged();
    break;
  default:
    break;
  }
  return KestPopupRoute::eventFilter(watched, event);
}

// Whether `object` is a widget on one of the routes below this one.
bool KestDialogRoute::isBelow(const QObject *object) const {
  KestNavigator *nav = navigator();
  if (!object->isWidgetType() || !nav)
    return false;
  const QWidget *self = host();
  for (auto *w = static_cast<const QWidget *>(object); w; w = w->parentWidget()) {
    if (w == self)
      return false;
    if (w->parentWidget() != nav)
      continue;
    for (KestRoute *route : nav->routes()) {
      if (route == this)
        return false;
      if (route->host() == w)
        return true;
    }
    return false;
  }
  return false;
}

// A change below is grabbed after the events queued with it, but no sooner
// than the interval after the last grab.
void KestDialogRoute::belowChanged() {
  if (_grabPending || _regrabPending || isPopping())
    return;
  const KestTime now = KestClock::now();
  const KestTime due = _lastGrab ? *_lastGrab + KestTime(kRegrabInterval) : now;
  if (due <= now) {
    scheduleGrab();
    return;
  }
  _regrabPending = true;
  KestClock::singleShot(due - now, this, [this] {
    _regrabPending = false;
    scheduleGrab();
  });
}

// One grab after the events queued now, however many resizes they hold.
void KestDialogRoute::scheduleGrab() {
  if (_blurSigma <= 0 || std::exchange(_grabPending, true))
    return;
  afterFrame(this, [this] {
    _grabPending = false;
    grabBelow();
  });
}

// The routes below as the window shows them now, blurred on a worker. The
// frame with the change is composed first, as it would be a moment later,
// so the pixels taken are the new ones.
void KestDialogRoute::grabBelow() {
  QWidget *self = host();
  if (!self || !navigator() || isPopping())
    return;
  {
    const QScopedValueRollback grabbing(_grabbing, true);
    QCoreApplication::sendPostedEvents(self->window(), QEvent::UpdateRequest);
  }
  ++_generation;
  _blurWanted = true;
  // Else the blur on its way, or the window's next paint, starts it.
  if (!_blurring && belowComplete())
    startBlur();
}

void KestDialogRoute::startBlur() {
  _blurWanted = false;
  _blurring = true;
  _blurGeneration = _generation;
  ++_grabs;
  _lastGrab = KestClock::now();
  const QImage below = _below.image();
  const double sigma = _blurSigma * below.devicePixelRatio();
  _blur->setFuture(QtConcurrent::run(blurPool(), [below, sigma] { return blurredBackdrop(below, sigma); }));
}

void KestDialogRoute::blurArrived() {
  _blurring = false;
  QImage blurred = _blur->future().takeResult();
  if (isPopping())
    return;
  if (_blurGeneration == _generation) {
    _fadingOut = std::exchange(_backdrop, std::move(blurred));
    _fade->forward(0.0);
  }
  if (_blurWanted && belowComplete())
    startBlur();
}

QImage KestDialogRoute::blurredBackdrop(const QImage &below, double sigma) {
  QImage blurred = blurredImage(below, sigma);
  // The blur of an opaque window is opaque: kept so, it draws as a copy,
  // not a blend, and hides what is below (the edges, which the blur mixed
  // with transparency, take the window's own colours back).
  if (everyPixelOpaque(below))
    blurred.convertTo(QImage::Format_RGB32);
  blurred.setDevicePixelRatio(below.devicePixelRatio());
  return blurred;
}

bool KestDialogRoute::hidesBelow() const {
  if (isPopping() || animation()->value() < 1 || _backdrop.isNull() || _backdrop.hasAlphaChannel())
    return false;
  // The first picture fades in over the window itself, a later one over
  // the picture before.
  return _fade->value() >= 1 || (!_fadingOut.isNull() && !_fadingOut.hasAlphaChannel());
}

void KestDialogRoute::finishBackdrop() {
  while (_blurring) {
    _blur->waitForFinished();
    QCoreApplication::sendPostedEvents(_blur);
  }
  if (!_backdrop.isNull())
    _fade->setValue(1);
}

QThreadPool *KestDialogRoute::blurPool() {
  static QPointer<QThreadPool> pool;
  if (!pool) {
    pool = new QThreadPool(qApp);
    pool->setMaxThreadCount(1);
    // Waited for before the application's end stops Qt's own pool, onto
    // which a blur's format conversion splits its work: after that, a blur
    // on its way would wait for ever, and the application's end with it.
    qAddPostRoutine([] {
      if (pool)
        pool->waitForDone();
    });
  }
  return pool;
}

void KestDialogRoute::finishBackdrops(QWidget *window) {
  for (KestDialogRoute *route : window->findChildren<KestDialogRoute *>())
    route->finishBackdrop();
}

// --- showKestDialog

KestDialogRoute *detail::pushKestDialog(QWidget *context,
                                        const std::function<QWidget *(QWidget *)> &builder,
                                        bool barrierDismissible,
                                        std::optional<double> barrierBlurSigma,
                                        const std::function<void(KestRoute *)> &typeResult) {
  const KestThemeData::Ptr theme = KestTheme::of(context);
  KestNavigator *navigator = KestNavigator::of(context);
  const KestDialogTheme &primary = *theme->primaryDialogTheme();
  // The theme where the dialog was opened, though the route lives under the
  // navigator: that place's theme, followed while the dialog is open (a
  // switch between light and dark, or a theme that place lays on).
  const QPointer<KestTheme> source = KestInherited::find<KestTheme>(context);
  auto *route = new KestDialogRoute(
      [theme, source, builder](QWidget *host) -> QWidget * {
        auto *scope = new KestThemeScope(host, source ? source->data() : theme);
        if (source)
          QObject::connect(source, &KestTheme::dataChanged, scope,
                           [scope](const KestThemeData::Ptr &data) {
                             if (data)
                               scope->setData(data);
                           });
        return builder(host);
      },
      barrierDismissible, primary.barrierColor.value_or(Color(0x1A000000)),
      barrierBlurSigma.value_or(primary.barrierBlurSigma.value_or(0)),
      primary.animateIn ? primary.animateIn : makeEffects({}),
      primary.animateOut ? primary.animateOut : makeEffects({}));
  // The page below repaints in the new theme, its blurred snapshot does not.
  if (source)
    QObject::connect(source, &KestTheme::dataChanged, route, [route] { route->refreshBackdrop(); });
  typeResult(route);
  navigator->push(route);
  return route;
}

} // namespace kest

#include "moc_dialog.cpp"
