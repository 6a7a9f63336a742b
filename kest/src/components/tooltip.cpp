#include "kest/src/components/tooltip.h"

#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/overlay/placement.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/animate/animate.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kest {

namespace {

const QString kTooltipGroup = QStringLiteral("tooltip");
// Marks the tip box, which is announced as a tool tip.
constexpr const char *kTipProperty = "kestTooltipTip";

double arrowReach(double size) { return std::max(0.0, size * std::sqrt(2.0) / 2 - 2); }

// The theme a tip under `outer` reads: the key caps recoloured for the
// inverted fill. A copy rebuilds every component theme, so the tooltips
// under one theme share one, made when the first of their tips shows.
KestThemeData::Ptr tipThemeUnder(const KestThemeData::Ptr &outer) {
  if (!outer)
    return nullptr;
  static std::weak_ptr<const KestThemeData> lastOuter;
  static std::weak_ptr<const KestThemeData> lastTip;
  if (lastOuter.lock() == outer)
    if (KestThemeData::Ptr tip = lastTip.lock())
      return tip;
  const Color background = outer->colorScheme()->background();
  KestThemeData::Ptr tip = outer->copyWith(
      {.kbdTheme = outer->kbdTheme()->copyWith(
           {.backgroundColor =
                background.withOpacity(outer->brightness() == Brightness::dark ? 0.1 : 0.2),
            .foregroundColor = background})});
  lastOuter = outer;
  lastTip = tip;
  return tip;
}

QAccessibleInterface *tipAccessible(const QString &className, QObject *object);

void installTipAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(tipAccessible);
    return true;
  }();
  Q_UNUSED(installed);
}

} // namespace

Offset kestTooltipArrowCentre(KestTooltipArrowDirection direction, Size box, double size,
                              Offset shift, double cornerRadius) {
  const bool horizontalEdge =
      direction == KestTooltipArrowDirection::up || direction == KestTooltipArrowDirection::down;
  const double length = horizontalEdge ? box.width : box.height;
  const double limit = std::max(0.0, length / 2 - (cornerRadius + size * std::sqrt(2.0) / 2));
  const double along =
      length / 2 + std::clamp(-(horizontalEdge ? shift.dx : shift.dy), -limit, limit);
  // The strip's edge lies e = 2 - size / 2 from the box's edge, so the
  // centre is 2 inside it.
  const double inset = (2 - size / 2) + size / 2;
  switch (direction) {
  case KestTooltipArrowDirection::up:
    return {along, inset};
  case KestTooltipArrowDirection::down:
    return {along, box.height - inset};
  case KestTooltipArrowDirection::left:
    return {inset, along};
  case KestTooltipArrowDirection::right:
    return {box.width - inset, along};
  }
  return {};
}

double kestTooltipCornerRadius(const KestDecoration::Ptr &decoration, TextDirection direction) {
  if (!decoration || !decoration->border || !decoration->border->radius)
    return 0;
  const BorderRadius r = decoration->border->radius->resolve(direction);
  return std::max({r.topLeft.x, r.topRight.x, r.bottomLeft.x, r.bottomRight.x, 0.0});
}

// The tip box: the decorated, padded content at most `maxWidth` wide, with
// the arrow painted behind it as paint overflow, so the portal places the
// box and the point sticks out. It reads the tip theme attached to it (the
// outer theme with the key caps recoloured) and the portal's placement.
class KestTooltip::Tip : public KestDecorator {
public:
  Tip(QWidget *content, KestThemeData::Ptr tipTheme) : KestDecorator(nullptr) {
    // Before its first name change, which makes its interface.
    setProperty(kTipProperty, true);
    installTipAccessible();
    // Attaching refreshes the host; the look waits for both.
    _theme = new KestTheme(this, std::move(tipTheme));
    _style = new KestDefaultTextStyle(this, TextStyle{});
    setChild(content);
    Tip::refresh();
  }

  KestTheme *theme() const { return _theme; }
  KestTooltipArrowDirection arrowDirection() const { return _direction; }
  bool showsArrow() const { return _arrow; }

  QSize sizeHint() const override { return bounded(KestDecorator::sizeHint()); }
  QSize minimumSizeHint() const override { return bounded(KestDecorator::minimumSizeHint()); }

protected:
  void refresh() override {
    if (_refreshing || !_style)
      return;
    _refreshing = true;
    refreshLook();
    _refreshing = false;
  }

  void paintEvent(QPaintEvent *event) override {
    if (_arrow) {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      const QRectF b(box());
      const Offset c = kestTooltipArrowCentre(_direction, Size{b.width(), b.height()}, _size,
                                              _shift, _corner);
      painter.translate(b.left() + c.dx, b.top() + c.dy);
      painter.rotate(45);
      QPainterPath square;
      square.addRoundedRect(QRectF(-_size / 2, -_size / 2, _size, _size), _radius, _radius);
      painter.fillPath(square, QColor::fromRgba(_colour.value()));
    }
    KestDecorator::paintEvent(event);
  }

private:
  QSize bounded(QSize size) const {
    if (size.isValid())
      size.setWidth(std::min(size.width(), ceilPixels(_maxWidth)));
    return size;
  }

  void refreshLook() {
    const KestThemeData::Ptr theme = KestTheme::forWidget(this);
    if (!theme)
      return KestDecorator::refresh();
    const KestTooltipTheme &tt = *theme->tooltipTheme();
    const TextDirection direction = directionOf(this);
    setDecoration(tt.decoration ? tt.decoration : KestDecoration::create({}));
    KestDecorator::refresh();

    const EdgeInsets padding = tt.padding.value_or(EdgeInsets::zero()).resolve(direction);
    const QMarginsF own = childPadding();
    setChildPadding(own + QMarginsF(padding.left, padding.top, padding.right, padding.bottom));
    _maxWidth = tt.maxWidth.value_or(320);

    _arrow = tt.showArrow.value_or(true);
    _direction = KestPortalPlacement::usedFallbackOf(this) ? KestTooltipArrowDirection::up
                                                           : KestTooltipArrowDirection::down;
    _shift = KestPortalPlacement::shiftOf(this);
    _size = tt.arrowSize.value_or(10);
    _radius = tt.arrowRadius.value_or(2);
    _colour = decoration()->color.value_or(theme->colorScheme()->foreground());
    _corner = kestTooltipCornerRadius(decoration(), direction);
    QMarginsF overflow = paintOverflow();
    if (_arrow) {
      const double reach = arrowReach(_size);
      if (_direction == KestTooltipArrowDirection::up)
        overflow.setTop(std::max(overflow.top(), reach));
      else
        overflow.setBottom(std::max(overflow.bottom(), reach));
    }
    setPaintOverflow(overflow);

    TextStyle style = tt.textStyle.value_or(theme->textTheme()->muted().copyWith(
        {.color = theme->colorScheme()->background(), .fontSize = 12, .height = 4.0 / 3.0}));
    _style->setValue(style);
    if (auto *text = qobject_cast<KestText *>(child()))
      setAccessibleName(text->props().text);
    else if (child())
      setAccessibleName(child()->accessibleName());
    updateGeometry();
    update();
  }

  KestTheme *_theme = nullptr;
  KestDefaultTextStyle *_style = nullptr;
  bool _refreshing = false;
  double _maxWidth = 320;
  bool _arrow = true;
  KestTooltipArrowDirection _direction = KestTooltipArrowDirection::down;
  Offset _shift;
  double _size = 10;
  double _radius = 2;
  double _corner = 0;
  Color _colour = kBlack;
};

namespace {

QAccessibleInterface *tipAccessible(const QString &className, QObject *object) {
  // The class name first: Qt also asks for objects being built or torn down.
  if (!object || className != QLatin1String(KestDecorator::staticMetaObject.className()))
    return nullptr;
  auto *widget = qobject_cast<QWidget *>(object);
  if (!widget || !dynamic_cast<KestDecorator *>(widget) ||
      className != QLatin1String(KestDecorator::staticMetaObject.className()) ||
      !widget->property(kTipProperty).toBool())
    return nullptr;
  return new QAccessibleWidget(widget, QAccessible::ToolTip);
}

} // namespace

// The pointer's hover state reaches the element through its own enter and
// leave, which do not come when the pointer goes where the window system
// routes it elsewhere (a page's surface, a grab, out of the window after a
// press). While the tip shows this watches every pointer event instead.
class KestTooltip::PointerWatch : public QObject {
public:
  explicit PointerWatch(KestTooltip *tooltip) : QObject(tooltip), _tooltip(tooltip) {}

  void setActive(bool active) {
    if (active == _active)
      return;
    _active = active;
    if (active)
      qApp->installEventFilter(this);
    else
      qApp->removeEventFilter(this);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      _tooltip->hideNow();
      break;
    case QEvent::MouseMove: {
      const QWidget *element = _tooltip->_target;
      const QPointF at = static_cast<QMouseEvent *>(event)->globalPosition();
      if (_tooltip->_hovered && !element->rect().contains(element->mapFromGlobal(at).toPoint()))
        _tooltip->onHoverChange(false);
      break;
    }
    case QEvent::Leave:
      // The pointer left the element's window.
      if (_tooltip->_hovered && watched == _tooltip->window()->windowHandle())
        _tooltip->onHoverChange(false);
      break;
    default:
      break;
    }
    return false;
  }

private:
  KestTooltip *_tooltip;
  bool _active = false;
};

KestTooltip::KestTooltip(QWidget *child, Builder builder, QWidget *parent)
    : KestPortal(new KestMouseArea, {}, KestAnchorAuto::above(), parent),
      _builder(std::move(builder)),
      _animation(new KestAnimationController(kControllerDuration, this)),
      _controller(new KestPopoverController(this)),
      _target(static_cast<KestMouseArea *>(KestPortal::child())),
      _keys(new KestKeyBindings(this)), _pointerWatch(new PointerWatch(this)) {
  setBuilder([this] { return buildTip(); });
  connect(&KestPopover::watch(), &KestPopoverWatch::opened, this, [this] {
    if (_controller->isOpen())
      hideNow();
  });
  _target->setGroupId(kTooltipGroup);
  connect(_controller, &KestPopoverController::changed, this, &KestTooltip::sync);
  // The element sees the child theme from its first refresh on.
  KestTooltip::refresh();
  _target->setChild(child);
}

KestTooltip::KestTooltip(QWidget *child, const QString &text, QWidget *parent)
    : KestTooltip(
          child, [text] { return new KestText({.text = text}); }, parent) {}

KestTooltip::~KestTooltip() {
  disconnect(_controller, nullptr, this, nullptr);
  _pointerWatch->setActive(false);
}

QWidget *KestTooltip::tip() const { return _tip.data(); }

QString KestTooltip::text() const {
  const std::unique_ptr<QWidget> content(_builder ? _builder() : nullptr);
  if (!content)
    return {};
  auto *text = qobject_cast<KestText *>(content.get());
  if (!text)
    text = content->findChild<KestText *>();
  return text ? text->props().text : content->accessibleName();
}

void KestTooltip::refresh() {
  const KestThemeData::Ptr theme = KestTheme::forWidget(this);
  if (theme && theme != _outerTheme) {
    _outerTheme = theme;
    const KestTooltipTheme &tt = *theme->tooltipTheme();
    _surroundings = tt.hoverStrategies ? *tt.hoverStrategies : theme->hoverStrategies();
    // Bound to this tooltip, so a recomputed copy compares equal and
    // refreshes nobody.
    _childTheme = theme->copyWith({.hoverStrategies = _surroundings->copyWith(
                                       {.longPressDuration = tt.longPressDuration,
                                        .onHoverChange = KestHoverCallback::bind(
                                            this, &KestTooltip::handleHoverChange)})});
    if (_targetTheme) {
      _targetTheme->setData(_childTheme);
    } else {
      // Attached once there is a theme to copy: an empty one would hide the
      // outer theme from the element.
      _targetTheme = new KestTheme(_target, _childTheme);
      KestWidget::refreshSubtree(_target->child());
    }
    // A tip that shows follows the new theme now; another gets it when built.
    _tipTheme = nullptr;
    if (_tip) {
      _tipTheme = tipThemeUnder(theme);
      _tip->theme()->setData(_tipTheme);
    }
    _animation->setDuration(std::chrono::round<std::chrono::milliseconds>(
        tt.duration.value_or(kControllerDuration)));
    _animation->setReverseDuration(std::chrono::round<std::chrono::milliseconds>(
        tt.reverseDuration.value_or(Duration::zero())));
    setAnchor(tt.anchor.value_or(KestAnchorAuto::above()));
  }
  KestPortal::refresh();
}

void KestTooltip::handleHoverChange(bool value) {
  // An enclosing tooltip's callback, when the strategies came with one.
  if (_surroundings && _surroundings->onHoverChange)
    (*_surroundings->onHoverChange)(value);
  onHoverChange(value);
}

void KestTooltip::onHoverChange(bool value) {
  if (value == _hovered)
    return;
  _hovered = value;
  const quint64 generation = ++_generation;
  if (value) {
    if (_controller->isOpen())
      _animation->forward(); // came back while the tip was going out
    else
      _controller->show();
    return;
  }
  _animation->reverse();
  if (_animation->status() == KestAnimationController::Status::dismissed) {
    _controller->hide();
    return;
  }
  // A newer hover change wins over this wait.
  connect(
      _animation, &KestAnimationController::statusChanged, this,
      [this, generation](KestAnimationController::Status status) {
        if (status == KestAnimationController::Status::dismissed && generation == _generation)
          _controller->hide();
      },
      Qt::SingleShotConnection);
}

void KestTooltip::showAgainWhileHovered() {
  if (_target->underMouse() && _target->isVisible())
    onHoverChange(true);
}

bool KestTooltip::eventFilter(QObject *watched, QEvent *event) {
  // The portal watches the element and its parents while the tip shows: a
  // tip does not follow an element that moves or hides.
  if ((event->type() == QEvent::Move || event->type() == QEvent::Hide) && _controller->isOpen())
    hideNow();
  return KestPortal::eventFilter(watched, event);
}

void KestTooltip::hideNow() {
  if (!_hovered && !_controller->isOpen())
    return;
  _hovered = false;
  ++_generation;
  _controller->hide();
  // The next tip starts from its first frame, not from this one's look.
  _animation->setValue(0);
}

void KestTooltip::sync() {
  const bool open = _controller->isOpen();
  // Bound only while shown: a bound key is always claimed, and without a tip
  // Escape belongs to whatever encloses the element.
  if (open)
    _keys->setBindings({{.key = Qt::Key_Escape, .action = [this] { hideNow(); }}});
  else
    _keys->setBindings({});
  _pointerWatch->setActive(open);
  setPortalVisible(open);
  // Never in the pointer's way: a click where the tip shows reaches what
  // it covers.
  if (QWidget *shown = entry())
    shown->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QWidget *KestTooltip::buildTip() {
  if (!_tipTheme)
    _tipTheme = tipThemeUnder(_outerTheme);
  auto *tip = new Tip(_builder ? _builder() : nullptr, _tipTheme);
  _tip = tip;
  QWidget *top = tip;
  const KestTooltipTheme::Ptr tt = _outerTheme ? _outerTheme->tooltipTheme() : nullptr;
  if (tt && tt->effects && !tt->effects->empty())
    top = new KestAnimate(tip, tt->effects, {.autoPlay = true, .controller = _animation});
  auto *area = new KestMouseArea;
  area->setGroupId(kTooltipGroup);
  area->setChild(top);
  return area;
}

} // namespace kest

#include "moc_tooltip.cpp"
