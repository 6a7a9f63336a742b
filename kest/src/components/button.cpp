#include "kest/src/components/button.h"

#include "kest/src/components/margins_p.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/disabled.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/focusable.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/text.h"

#include "kest/src/utils/paint.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace kest {

namespace {

constexpr Curve kEaseOut = Curve::cubic(0.0, 0.0, 0.58, 1.0);

QSize grown(QSize size, const QMarginsF &p) {
  if (!size.isValid())
    return size;
  return QSize(ceilPixels(size.width() + p.left() + p.right()),
               ceilPixels(size.height() + p.top() + p.bottom()));
}

// `box` less `p`, each edge rounded.
QRect inset(const QRect &box, const QMarginsF &p) {
  const QRectF inner = QRectF(box).marginsRemoved(p);
  const QPoint topLeft(int(std::round(inner.left())), int(std::round(inner.top())));
  const QPoint bottomRight(int(std::round(inner.right())), int(std::round(inner.bottom())));
  return QRect(topLeft, QSize(std::max(0, bottomRight.x() - topLeft.x()),
                              std::max(0, bottomRight.y() - topLeft.y())));
}

} // namespace

// A look and the decorations its states paint, each made once: a screen's
// buttons mostly share their fields and theme, and resolving builds records.
struct KestButton::SharedLook {
  KestButtonLook look;
  // decorationFor reads only pressed and hovered of the states.
  mutable std::array<std::optional<KestDecoration::Ptr>, 4> decorations;

  const KestDecoration::Ptr &decorationFor(const KestStates &states) const {
    const std::size_t at = (states.contains(KestState::pressed) ? 2 : 0) +
                           (states.contains(KestState::hovered) ? 1 : 0);
    if (!decorations[at])
      decorations[at] = look.decorationFor(states);
    return *decorations[at];
  }

  // Until a theme is above it (a button built before it is placed) the look
  // has no decoration of its own.
  static const std::shared_ptr<const SharedLook> &unthemed() {
    static const auto look = [] {
      auto shared = std::make_shared<SharedLook>();
      shared->look.decoration = KestDecoration::create();
      return std::shared_ptr<const SharedLook>(std::move(shared));
    }();
    return look;
  }

  // The look for what resolveButton reads; the records are immutable, so a
  // held pointer names its theme.
  static std::shared_ptr<const SharedLook> of(const KestButtonProps &props,
                                              const KestThemeData &data) {
    struct Entry {
      KestButtonProps props;
      KestButtonTheme::Ptr theme;
      KestButtonSizesTheme::Ptr sizes;
      KestHoverStrategies hoverStrategies;
      std::shared_ptr<const SharedLook> look;
    };
    static std::vector<Entry> recent;
    const KestButtonTheme::Ptr &theme = data.buttonTheme(props.variant);
    const KestButtonSizesTheme::Ptr &sizes = data.buttonSizesTheme();
    const KestHoverStrategies &hover = data.hoverStrategies();
    for (const Entry &e : recent)
      if (e.theme == theme && e.sizes == sizes && e.props == props && e.hoverStrategies == hover)
        return e.look;
    auto shared = std::make_shared<SharedLook>();
    shared->look = resolveButton(props, *theme, *sizes, hover);
    // A few themes and kinds of button at a time; the oldest goes.
    constexpr std::size_t kKept = 16;
    if (recent.size() == kKept)
      recent.erase(recent.begin());
    recent.push_back({props, theme, sizes, hover, shared});
    return shared;
  }
};

// The content row inside the decoration's frame (ring and border padding),
// then inside the button's padding. Each inset rounds its own edges, as
// nested containers would.
class KestButton::Row : public KestFlexLayout {
public:
  explicit Row(QWidget *parent) : KestFlexLayout(Axis::horizontal, parent) {
    setMainAxisSize(MainAxisSize::min);
  }

  void setInsets(const QMarginsF &frame, const QMarginsF &padding) {
    if (frame == _frame && padding == _padding)
      return;
    _frame = frame;
    _padding = padding;
    invalidate();
    if (QWidget *w = parentWidget())
      w->updateGeometry();
  }
  const QMarginsF &frame() const { return _frame; }
  const QMarginsF &padding() const { return _padding; }

  QSize sizeHint() const override { return grown(grown(KestFlexLayout::sizeHint(), _padding), _frame); }
  QSize minimumSize() const override {
    return grown(grown(KestFlexLayout::minimumSize(), _padding), _frame);
  }
  int heightForWidth(int width) const override {
    const int framed = std::max(0, int(std::floor(width - _frame.left() - _frame.right())));
    const int inner = std::max(0, int(std::floor(framed - _padding.left() - _padding.right())));
    const int h = KestFlexLayout::heightForWidth(inner);
    return ceilPixels(ceilPixels(h + _padding.top() + _padding.bottom()) + _frame.top() +
                      _frame.bottom());
  }
  void setGeometry(const QRect &rect) override {
    auto *owner = static_cast<KestWidget *>(parentWidget());
    KestFlexLayout::setGeometry(inset(inset(rect.intersected(owner->box()), _frame), _padding));
  }

private:
  QMarginsF _frame;
  QMarginsF _padding;
};

// The decorated box: it takes the taps and hover, paints the decoration
// and ring (what a KestDecorator would), a theme's gradient (no default sets
// one) where the decoration would have its fill, and lays the content row
// out inside. Its one graphics effect is the press slide, which so moves
// decoration, ring and content together while the box that takes the
// pointer stays. The content's text style and icon theme are attached here,
// so they reach the content and nothing the button opens.
class KestButton::Body : public KestGestureDetector {
public:
  explicit Body(QWidget *parent)
      : KestGestureDetector(OwnLayout{}, parent), _row(new Row(this)),
        _effect(new KestEffectsGraphicsEffect) {
    setBehavior(HitTestBehavior::opaque);
    setGraphicsEffect(_effect);
  }

  KestEffectsGraphicsEffect *effect() const { return _effect; }
  Row *row() const { return _row; }
  const KestDecoratorLook &look() const { return *_look; }

  void setDecoration(KestDecoration::Ptr decoration) {
    if (decoration == _decoration)
      return;
    _decoration = std::move(decoration);
    restyle();
  }
  void setFocused(bool focused) {
    if (focused == _focused)
      return;
    _focused = focused;
    restyle();
  }
  void setPadding(const QMarginsF &padding) { _row->setInsets(_row->frame(), padding); }
  void setGradient(std::optional<LinearGradient> gradient, BorderRadius radius) {
    if (gradient == _gradient && radius == _radius)
      return;
    _gradient = std::move(gradient);
    _radius = radius;
    update();
  }

  QMarginsF paintOverflow() const override {
    const QMarginsF own = KestWidget::paintOverflow();
    const QMarginsF c = QMarginsF(_row->childOverflow()) - _row->frame() - _row->padding();
    return QMarginsF(std::max(own.left(), c.left()), std::max(own.top(), c.top()),
                     std::max(own.right(), c.right()), std::max(own.bottom(), c.bottom()));
  }

protected:
  void refresh() override {
    restyle();
    KestGestureDetector::refresh();
  }

  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KestDecorator::paintLook(painter, *_look, QRectF(box()), directionOf(this));
    if (!_gradient || _gradient->colors.empty())
      return;
    const QRectF r(inset(box(), _row->frame()));
    const auto at = [&](Alignment a) {
      return QPointF(r.center().x() + a.x * r.width() / 2, r.center().y() + a.y * r.height() / 2);
    };
    const LinearGradient &g = *_gradient;
    QLinearGradient fill(at(g.begin.resolve(TextDirection::ltr)), at(g.end.resolve(TextDirection::ltr)));
    const std::size_t n = g.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
      const double stop = g.stops && i < g.stops->size() ? (*g.stops)[i]
                          : n > 1                        ? double(i) / double(n - 1)
                                                         : 0.0;
      fill.setColorAt(std::clamp(stop, 0.0, 1.0), toQColor(g.colors[i]));
    }
    painter.fillPath(roundedRectPath(r, _radius), fill);
  }

private:
  // The theme-wide decoration under the button's, as a decorator merges it.
  void restyle() {
    const KestThemeData::Ptr theme = KestTheme::maybeOf(this);
    // Resolving builds the painted records: only for new inputs.
    Inputs inputs{theme ? theme->decoration() : nullptr, _decoration, _focused, directionOf(this)};
    if (_resolved && inputs == *_resolved)
      return;
    _look = resolved(inputs);
    _resolved = std::move(inputs);
    const KestDecoratorLook &look = *_look;
    const EdgeInsets &r = look.ringPadding;
    const EdgeInsets &b = look.borderPadding;
    _row->setInsets(QMarginsF(r.left + b.left, r.top + b.top, r.right + b.right, r.bottom + b.bottom),
                    _row->padding());
    setPaintOverflow(QMarginsF(look.overflow.left, look.overflow.top, look.overflow.right,
                               look.overflow.bottom));
    update();
  }

  struct Inputs {
    KestDecoration::Ptr theme;
    KestDecoration::Ptr own;
    bool focused;
    TextDirection direction;
    bool operator==(const Inputs &) const = default;
  };

  // Buttons sharing a look share its decoration records too: each resolved
  // once for a few recent inputs (held, so a pointer names its record).
  static std::shared_ptr<const KestDecoratorLook> resolved(const Inputs &inputs) {
    static std::vector<std::pair<Inputs, std::shared_ptr<const KestDecoratorLook>>> recent;
    for (const auto &[key, look] : recent)
      if (key == inputs)
        return look;
    auto look = std::make_shared<const KestDecoratorLook>(
        KestDecorator::resolve(inputs.theme, inputs.own, inputs.focused, inputs.direction));
    constexpr std::size_t kKept = 16;
    if (recent.size() == kKept)
      recent.erase(recent.begin());
    recent.emplace_back(inputs, look);
    return look;
  }

  static const std::shared_ptr<const KestDecoratorLook> &unresolved() {
    static const auto look = std::make_shared<const KestDecoratorLook>();
    return look;
  }

  Row *_row;
  KestEffectsGraphicsEffect *_effect; // owned by the widget
  KestDecoration::Ptr _decoration;
  bool _focused = false;
  std::shared_ptr<const KestDecoratorLook> _look = unresolved();
  std::optional<Inputs> _resolved;
  std::optional<LinearGradient> _gradient;
  BorderRadius _radius;
};

KestButton::KestButton(Props props, QWidget *child, QWidget *parent)
    : KestPropsWidget(std::move(props), parent) {
  KestAccessibleControl::install();
  // Disablement (dimming, eating the pointer) is the button's own; the
  // body takes the gestures and holds the content, which slides.
  auto *layout = new KestFlexLayout(Axis::vertical, this);
  layout->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  _body = new Body(this);
  layout->addWidget(_body, 1);

  _textStyle = KestDefaultTextStyle::merge(_body, TextStyle{});
  _iconTheme = KestIconTheme::merge(_body, {});

  KestGestureHandlers handlers;
  handlers.onHoverChange = [this](bool hovered) {
    statesController()->update(KestState::hovered, hovered);
    if (_onHoverChange)
      _onHoverChange(hovered);
  };
  handlers.onTapDown = [this](const KestTapDetails &details) {
    statesController()->update(KestState::pressed, true);
    if (_onTapDown)
      _onTapDown(details);
  };
  handlers.onTapUp = [this](const KestTapDetails &) {
    statesController()->update(KestState::pressed, false);
  };
  handlers.onTapCancel = [this] { statesController()->update(KestState::pressed, false); };
  handlers.onTap = [this] { activate(); };
  _body->setHandlers(std::move(handlers));

  const auto activateOnKey = [this] { activate(); };
  new KestKeyBindings(this, {{Qt::Key_Return, Qt::NoModifier, true, activateOnKey},
                             {Qt::Key_Enter, Qt::NoModifier, true, activateOnKey},
                             {Qt::Key_Space, Qt::NoModifier, true, activateOnKey}});
  _focusable = new KestFocusable(
      this, this->props().enabled, [this](bool focused) { _body->setFocused(focused); },
      [this](bool focused) {
        statesController()->update(KestState::focused, focused);
        if (_onFocusChange)
          _onFocusChange(focused);
      });

  _look = SharedLook::unthemed();
  watch(nullptr);
  // The look first, so the child's first refresh already reads its style.
  KestButton::refresh();
  setChild(child);
}

// The focus handling and the slide's controller go first: deleted with the
// children, they could still call into this half-destroyed button (the
// widget's own destructor hands the focus away and reports it).
KestButton::~KestButton() {
  delete std::exchange(_focusable, nullptr);
  disconnect(_statesConnection);
  delete _slide;
}

bool KestButton::event(QEvent *event) {
  // Qt lays nested layouts out from the outside in, and the inner pass then
  // asks the outer one for another (a posted request). Laid out from the
  // inside out once, before the first paint, they are settled.
  if (event->type() == QEvent::Polish)
    _body->layout()->activate();
  // Disabled, the body lets the pointer through to the button, which eats
  // it: nothing behind the button sees it either (keys still arrive).
  if (_dimmed && KestDisabled::absorbPointer(event))
    return true;
  return KestPropsWidget::event(event);
}

KestStatesController *KestButton::statesController() const {
  return _externalStates ? _externalStates.data() : _ownStates;
}

void KestButton::setStatesController(KestStatesController *controller) {
  if (controller == _externalStates)
    return;
  watch(controller);
  refresh();
}

void KestButton::watch(KestStatesController *external) {
  disconnect(_statesConnection);
  _externalStates = external;
  if (!external && !_ownStates)
    _ownStates = new KestStatesController({}, this);
  KestStatesController *states = statesController();
  // Disablement is written at once, into whichever controller is read, so
  // no tap of a disabled button reaches its action.
  states->update(KestState::disabled, !props().enabled);
  _statesConnection = connect(states, &KestStatesController::changed, this, [this] { showStates(); });
}

void KestButton::setOnPressed(std::function<void()> onPressed) {
  _onPressed = std::move(onPressed);
  showStates();
}

void KestButton::setLeading(QWidget *leading) {
  if (leading == _leading)
    return;
  delete _leading;
  _leading = leading;
  placeRow();
}

void KestButton::setChild(QWidget *child) {
  if (child == _child)
    return;
  delete _child;
  _child = child;
  placeRow();
}

void KestButton::setTrailing(QWidget *trailing) {
  if (trailing == _trailing)
    return;
  delete _trailing;
  _trailing = trailing;
  placeRow();
}

void KestButton::placeRow() {
  KestFlexLayout *row = _body->row();
  while (row->count() > 0)
    delete row->takeAt(0);
  for (QWidget *w : {_leading, _child, _trailing}) {
    if (!w)
      continue;
    const bool grows = w == _child && _look->look.expands;
    row->addWidget(w, grows ? 1 : 0);
    if (w->isHidden())
      w->show();
  }
  if (qobject_cast<KestText *>(_child) && accessibleLabel() != _announcedLabel) {
    _announcedLabel = accessibleLabel();
    announceName(this);
  }
  updateGeometry();
}

QString KestButton::accessibleLabel() const {
  const auto *text = qobject_cast<const KestText *>(_child);
  return text ? text->props().text : QString();
}

void KestButton::propsChanged(const Props &old) {
  if (old.enabled == props().enabled)
    return;
  statesController()->update(KestState::disabled, !props().enabled);
  announceStates(this);
}

KestAccessibleState KestButton::accessibleState() const {
  return {.enabled = props().enabled && !statesController()->contains(KestState::disabled)};
}

bool KestButton::accessiblePressable() const { return bool(_onPressed); }

void KestButton::accessiblePress() { activate(); }

void KestButton::refresh() {
  if (!_focusable)
    return; // still being built
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const bool expanded = _look->look.expands;
    _look = SharedLook::of(props(), *theme);
    if (expanded != _look->look.expands)
      placeRow();
  }
  const KestButtonLook &look = _look->look;
  _body->setPadding(detail::toMargins(look.padding));
  const KestBorder::Ptr border = look.decoration ? look.decoration->border : nullptr;
  _body->setGradient(look.gradient,
                     border && border->radius ? border->radius->resolve(TextDirection::ltr)
                                              : BorderRadius::zero());
  KestFlexLayout *row = _body->row();
  row->setSpacing(look.gap);
  row->setMainAxisAlignment(look.mainAxisAlignment);
  row->setCrossAxisAlignment(look.crossAxisAlignment);
  _body->setHoverStrategies(look.hoverStrategies);
  _body->setLongPressDuration(look.longPressDuration);
  _body->setMouseCursor(look.cursor);
  _slideDuration = std::chrono::ceil<std::chrono::milliseconds>(look.pressAnimation);
  if (_slide)
    _slide->setDuration(_slideDuration);
  _focusable->setCanRequestFocus(props().enabled);
  setSizePolicy(std::isinf(look.width) ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                QSizePolicy::Fixed);
  showStates();
  KestWidget::refresh();
}

void KestButton::showStates() {
  if (!_focusable)
    return;
  const KestStates states = statesController()->value();
  const bool active = !states.contains(KestState::disabled);
  const KestButtonLook &look = _look->look;
  _body->setDecoration(_look->decorationFor(states));
  _textStyle->setValue(look.textStyleFor(states));
  _iconTheme->setValue({.size = look.iconSize, .color = look.foregroundFor(states)});
  setDimmed(!active);
  setSlideTarget(look.slideFor(states, bool(_onPressed)));
}

void KestButton::setDimmed(bool dimmed) {
  if (dimmed == _dimmed)
    return;
  _dimmed = dimmed;
  _body->setAttribute(Qt::WA_TransparentForMouseEvents, dimmed);
  // The dimming effect is made the first time the button is disabled; at
  // rest it draws nothing of its own.
  if (dimmed && !_dim) {
    _dim = new KestEffectsGraphicsEffect;
    setGraphicsEffect(_dim);
  }
  if (_dim) {
    KestEffectState state;
    state.opacity = dimmed ? 0.5 : 1.0;
    _dim->setState(state);
  }
}

void KestButton::setSlideTarget(Offset target) {
  if (target == _slideTo)
    return;
  _slideFrom = slide();
  _slideTo = target;
  // Made at the first slide: most buttons on a screen are never pressed.
  if (!_slide) {
    _slide = new KestAnimationController(_slideDuration, this);
    connect(_slide, &KestAnimationController::valueChanged, this, [this] {
      const double t = kEaseOut.transform(_slide->value());
      const Offset at{_slideFrom.dx + (_slideTo.dx - _slideFrom.dx) * t,
                      _slideFrom.dy + (_slideTo.dy - _slideFrom.dy) * t};
      KestEffectState state;
      state.move = QPointF(at.dx, at.dy);
      _body->effect()->setState(state);
    });
  }
  _slide->forward(0.0);
}

const KestDecoratorLook &KestButton::decoratorLook() const { return _body->look(); }

Offset KestButton::slide() const {
  const QPointF move = _body->effect()->state().move;
  return {move.x(), move.y()};
}

void KestButton::activate() {
  // Taps and keys act only for an enabled button, whatever its controller
  // says.
  if (props().enabled && _onPressed)
    _onPressed();
}

const KestButtonLook &KestButton::look() const { return _look->look; }

QSize KestButton::sizeHint() const {
  const KestButtonLook &look = _look->look;
  QSize hint = layout() ? layout()->sizeHint() : QSize();
  if (look.width > 0 && std::isfinite(look.width))
    hint.setWidth(ceilPixels(look.width));
  if (look.height > 0 && std::isfinite(look.height))
    hint.setHeight(ceilPixels(look.height));
  return hint;
}

QMarginsF KestButton::paintOverflow() const { return _body ? _body->paintOverflow() : QMarginsF(); }

KestIconButton::KestIconButton(KestIconButtonProps props, QWidget *icon, QWidget *parent)
    : KestButton({.variant = props.variant, .enabled = props.enabled}, icon, parent),
      _iconProps(std::move(props)) {
  KestIconButton::refresh();
}

void KestIconButton::setIconProps(KestIconButtonProps props) {
  if (props == _iconProps)
    return;
  _iconProps = std::move(props);
  refresh();
}

KestButtonProps KestIconButton::buttonProps(const KestIconButtonProps &p,
                                            const KestButtonSizeTheme &entry) {
  const double height = pick(p.height, entry.height, 0.0);
  return {.variant = p.variant,
          .iconSize = pick(p.iconSize, entry.iconSize, 16.0),
          .width = pick(p.width, entry.width, height),
          .height = height,
          .padding = pick(p.padding, entry.padding, EdgeInsets::zero()),
          .hoverBackgroundColor = p.hoverBackgroundColor,
          .foregroundColor = p.foregroundColor,
          .hoverForegroundColor = p.hoverForegroundColor,
          .pressedForegroundColor = p.pressedForegroundColor,
          .enabled = p.enabled};
}

void KestIconButton::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const KestButtonSizeTheme::Ptr &entry = theme->buttonSizesTheme()->icon;
    const KestButtonProps next = buttonProps(_iconProps, entry ? *entry : *KestButtonSizeTheme::create());
    if (!(next == props())) {
      setProps(next); // refreshes again, with equal props
      return;
    }
  }
  if (_iconProps.semanticsLabel)
    setAccessibleName(*_iconProps.semanticsLabel);
  KestButton::refresh();
}

} // namespace kest

#include "moc_button.cpp"
