/*
 * Shows the chosen value in a field and opens a popover list whose options replace that value. The
 * value lives in the select's controller: an option finds its select through a provider and hands
 * its value over, and the controller's change signal rebuilds the field's content. When the
 * popover asks for its list, a new panel is built, and the work that needs a finished layout waits
 * for the next frame: the scroll flags first, then focusing the chosen option and bringing it into
 * view. Hovering a scroll box sets a flag that keeps a chain of animated steps going until it is
 * cleared.
 */
#include "kest/src/components/select.h"

#include "kest/src/components/margins_p.h"
#include "kest/src/components/popover.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/focusable.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/components/option.h"
#include "kest/src/theme/components/select.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/cursor.h"
#include "kest/src/utils/curves.h"
#include "kest/src/utils/extensions/text_style.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/text.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

// Left plus right padding of one border, 0 where the border or its padding is absent.
// listMinWidth() takes it off for the main and the secondary border.
double horizontalPadding(const KestBorder::Ptr &border, TextDirection direction) {
  if (!border || !border->padding)
    return 0;
  return border->padding->resolve(direction).horizontal();
}

// The text of the first KestText at or below `widget`.
QString firstTextAt(const QWidget *widget) {
  if (!widget)
    return {};
  // The widget itself is tried before its descendants, which findChild searches at any depth. The
  // result becomes an accessible name, empty where there is no KestText.
  auto *text = qobject_cast<const KestText *>(widget);
  if (!text)
    text = widget->findChild<KestText *>();
  return text ? text->props().text : QString();
}

// The chevron of the field and of the list's scroll boxes.
KestIcon *chevron(char32_t glyph) { return new KestIcon({.icon = {glyph}, .size = 16}); }

} // namespace

void KestSelectController::setValues(QList<QVariant> values) {
  // An equal list emits nothing, so setting the same choice again does not rebuild the field's
  // content.
  if (values == _values)
    return;
  _values = std::move(values);
  emit changed();
}

// The decorated field: the chosen value's content and the chevron, spread
// apart, at least the least width wide. It holds the select's focus.
class KestSelect::Field : public KestWidget, public KestAccessibleControl {
public:
  // Nests from the inside out: content and chevron in a row, the padding, the decorator, the
  // gesture detector. The detector has no layout around it and is placed by hand, while the focus
  // goes to the field itself and is passed on to the decorator.
  explicit Field(KestSelect *select) : _select(select) {
    KestAccessibleControl::install();
    _content = new KestSingleChildHost;
    _textStyle = new KestDefaultTextStyle(_content, TextStyle{});
    _chevron = chevron(kChevronDown);
    auto *row = new KestFlex(Axis::horizontal);
    row->flexLayout()->setMainAxisAlignment(MainAxisAlignment::spaceBetween);
    row->flexLayout()->addWidget(_content, 1, FlexFit::loose);
    row->flexLayout()->addWidget(_chevron);
    _padded = new KestSingleChildHost(row);
    decorator = new KestDecorator(_padded);
    gestures = new KestGestureDetector;
    gestures->setBehavior(HitTestBehavior::opaque);
    gestures->setMouseCursor(MouseCursor::click);
    gestures->setChild(decorator);
    gestures->setParent(this);
    new KestFocusable(this, true, [this](bool focused) { decorator->setFocused(focused); });
  }

  void setContent(QWidget *content) {
    _content->setChild(content);
    // Null content is allowed and leaves the name empty.
    setAccessibleName(firstTextAt(content));
  }
  void setLook(const KestDecoration::Ptr &decoration, const QMarginsF &padding,
               const TextStyle &style, Color chevronColor, double minWidth,
               std::optional<double> maxWidth, double minHeight) {
    decorator->setDecoration(decoration);
    _padded->setChildPadding(padding);
    _textStyle->setValue(style);
    _chevron->setColor(chevronColor);
    // These limits enter the size through bounded() alone, so Qt must be told when one of them
    // changes; equal values skip a needless relayout.
    if (minWidth != _minWidth || maxWidth != _maxWidth || minHeight != _minHeight) {
      _minWidth = minWidth;
      _maxWidth = maxWidth;
      _minHeight = minHeight;
      updateGeometry();
    }
  }

  QSize sizeHint() const override { return bounded(gestures->sizeHint()); }
  QSize minimumSizeHint() const override { return sizeHint(); }
  QMarginsF paintOverflow() const override { return gestures->paintOverflow(); }
  QAccessible::Role accessibleRole() const override { return QAccessible::ComboBox; }
  KestAccessibleState accessibleState() const override {
    return {.expanded = _select->popoverController()->isOpen()};
  }
  bool accessiblePressable() const override { return true; }
  void accessiblePress() override { _select->togglePopover(); }

  KestDecorator *decorator;
  KestGestureDetector *gestures;

protected:
  // Placed by hand: a layout would answer the content's height for width
  // and drop the least height.
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    KestWidget::placeBox(gestures, box());
  }
  bool event(QEvent *event) override {
    // With no layout on the field, a child's changed size hint arrives here. The parent is told,
    // and the detector is placed again at once, because no resize event comes if the field keeps
    // its size.
    if (event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      KestWidget::placeBox(gestures, box());
    }
    return KestWidget::event(event);
  }

private:
  QSize bounded(QSize s) const {
    // The greatest width is applied last and wins a conflict: a least width of 200 with a greatest
    // of 150 gives 150. The height has a lower limit only.
    double w = std::max(double(s.width()), _minWidth);
    if (_maxWidth)
      w = std::min(w, *_maxWidth);
    return QSize(ceilPixels(w), std::max(s.height(), ceilPixels(_minHeight)));
  }

  KestSelect *_select;
  KestSingleChildHost *_content;
  KestDefaultTextStyle *_textStyle;
  KestIcon *_chevron;
  KestSingleChildHost *_padded;
  double _minWidth = 0;
  std::optional<double> _maxWidth;
  double _minHeight = 0;
};

// A chevron at one end of the list: hovering it scrolls that way.
class KestSelect::ScrollBox : public KestSingleChildHost {
public:
  ScrollBox(KestSelect *select, bool down, Color color) : _select(select), _down(down) {
    KestIcon *icon = chevron(down ? kChevronDown : kChevronUp);
    icon->setColor(color);
    auto *row = new KestFlex(Axis::horizontal);
    row->flexLayout()->setMainAxisAlignment(MainAxisAlignment::center);
    row->flexLayout()->addWidget(icon);
    setChild(row);
    setChildPadding(QMarginsF(0, 4, 0, 4));
    // An explicit hide makes isHidden() true from the start, which the panel's measuring and
    // placing read, and keeps the box from appearing together with the panel.
    hide();
  }

protected:
  void enterEvent(QEnterEvent *event) override {
    KestSingleChildHost::enterEvent(event);
    if (_select)
      _select->startScrolling(_down);
  }
  void leaveEvent(QEvent *event) override {
    KestSingleChildHost::leaveEvent(event);
    if (_select)
      _select->stopScrolling(_down);
  }
  // Hiding ends the hover too, so a box that goes away under the pointer leaves no scrolling flag
  // set.
  void hideEvent(QHideEvent *event) override {
    KestSingleChildHost::hideEvent(event);
    if (_select)
      _select->stopScrolling(_down);
  }

private:
  // Reads null once the select is destroyed, so late events skip the call.
  QPointer<KestSelect> _select;
  bool _down;
};

// The list: the scroll-up box, the options in a vertical scroll view, the
// scroll-down box. As wide as the options (within the limits) and as high
// as they are, up to the greatest height.
class KestSelect::ListPanel : public KestWidget, public KestAccessibleControl {
public:
  ListPanel(KestSelect *select, const std::vector<OptionBuilder> &builders,
            const QMarginsF &padding, double minWidth, std::optional<double> maxWidth,
            double maxHeight, bool showUp, bool showDown, Color iconColor)
      // Under the select while it is built, so its pieces find the theme.
      : KestWidget(select), _minWidth(minWidth), _maxWidth(maxWidth), _maxHeight(maxHeight),
        _showUp(showUp), _showDown(showDown) {
    KestAccessibleControl::install();
    auto *column = new KestFlex(Axis::vertical, this);
    column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
    column->flexLayout()->setMainAxisSize(MainAxisSize::min);
    // An empty builder, or one that returns null, adds nothing. A widget that is not a KestOption
    // is shown in the list but stays out of `options`, so the search for the chosen option passes
    // over it.
    for (const OptionBuilder &build : builders)
      if (QWidget *option = build ? build() : nullptr) {
        column->flexLayout()->addWidget(option);
        if (auto *o = qobject_cast<KestOption *>(option))
          options.push_back(o);
      }
    _content = new KestSingleChildHost(column, this);
    _content->setChildPadding(padding);
    scroll = new KestScrollView(Axis::vertical, _content, this);
    up = new ScrollBox(select, false, iconColor);
    down = new ScrollBox(select, true, iconColor);
    for (QWidget *w :
         {static_cast<QWidget *>(up), static_cast<QWidget *>(scroll), static_cast<QWidget *>(down)})
      w->setParent(this);
    scroll->show();
  }

  void setFlags(bool canUp, bool canDown) {
    const bool showUp = _showUp && canUp;
    const bool showDown = _showDown && canDown;
    // isHidden() tells a box's own state even while the panel is not shown, which isVisible()
    // would not. Returning when nothing changes also ends the round trip in which a shown box
    // shrinks the view, its extents change and the flags are worked out again.
    if (showUp == !up->isHidden() && showDown == !down->isHidden())
      return;
    up->setVisible(showUp);
    down->setVisible(showDown);
    updateGeometry();
    // Placed directly, because a panel already at its greatest height keeps its size and gets no
    // resize event.
    place();
  }

  QSize sizeHint() const override {
    double w = std::max(double(_content->sizeHint().width()), _minWidth);
    if (_maxWidth)
      w = std::min(w, *_maxWidth);
    // The width is settled first, since the height of the options can depend on it.
    const int width = ceilPixels(w);
    return QSize(width, heightForWidth(width));
  }
  QSize minimumSizeHint() const override { return sizeHint(); }
  QAccessible::Role accessibleRole() const override { return QAccessible::List; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int content = _content->hasHeightForWidth() ? _content->heightForWidth(width)
                                                      : _content->sizeHint().height();
    int boxes = 0;
    for (ScrollBox *box : {up, down})
      if (!box->isHidden())
        boxes += box->sizeHint().height();
    // Options 300 high with one box of 24 make 324. Options 380 high would make 404, so a limit of
    // 384 holds and place() leaves the view 360 to scroll in. Rounding down keeps a fractional
    // limit from being exceeded.
    return std::min(content + boxes, int(std::floor(_maxHeight)));
  }

  KestScrollView *scroll;
  ScrollBox *up;
  ScrollBox *down;
  QList<KestOption *> options;

protected:
  // Placed by hand: a layout on the panel would answer its size instead.
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    place();
  }
  bool event(QEvent *event) override {
    // As in the field, there is no layout to answer a child's new size hint, so the panel
    // announces its own and places its pieces again.
    if (event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      place();
    }
    return KestWidget::event(event);
  }

private:
  void place() {
    const QRect area = box();
    // A hidden box takes no height, which gives its room to the view. If the panel is lower than
    // both boxes together, the view gets 0, not a negative height.
    const int upH = up->isHidden() ? 0 : up->sizeHint().height();
    const int downH = down->isHidden() ? 0 : down->sizeHint().height();
    KestWidget::placeBox(up, QRect(area.left(), area.top(), area.width(), upH));
    KestWidget::placeBox(scroll, QRect(area.left(), area.top() + upH, area.width(),
                                       std::max(0, area.height() - upH - downH)));
    // QRect::bottom() is one less than top plus height, hence the + 1: in an area starting at 0
    // and 100 high, a box of 24 starts at 76.
    KestWidget::placeBox(down, QRect(area.left(), area.bottom() + 1 - downH, area.width(), downH));
  }

  KestSingleChildHost *_content;
  double _minWidth;
  std::optional<double> _maxWidth;
  double _maxHeight;
  bool _showUp;
  bool _showDown;
};

// The controllers are made before the field and the popover that use them, and the signals are
// connected before the first content is built. The theme is applied last, when the pieces it
// styles exist.
KestSelect::KestSelect(Props props, QWidget *parent)
    : KestPropsWidget(std::move(props), parent), _controller(new KestSelectController(this)),
      _popoverController(new KestPopoverController(this)),
      _scroll(new KestAnimationController(kScrollStepDuration, this)) {
  new KestProvider<KestSelect *>(this, this);
  _field = new Field(this);
  _popover = new KestPopover(_popoverController, _field, [this] { return buildList(); },
                             {.padding = EdgeInsets::zero(), .triggerInGroup = true});
  auto *layout = new KestFlexLayout(Axis::vertical, this);
  layout->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  layout->addWidget(_popover, 1);

  _field->gestures->setHandlers({.onTapDown = [this](const KestTapDetails &) {
    // The field being edited gives the focus up first.
    if (QWidget *focus = QApplication::focusWidget())
      focus->clearFocus();
    togglePopover();
  }});
  // The keys open and close the list as a tap does, but without clearing the focus first.
  const auto toggle = [this] { togglePopover(); };
  new KestKeyBindings(this, {{Qt::Key_Return, Qt::NoModifier, true, toggle},
                             {Qt::Key_Enter, Qt::NoModifier, true, toggle},
                             {Qt::Key_Space, Qt::NoModifier, true, toggle}});

  connect(_controller, &KestSelectController::changed, this, &KestSelect::rebuildContent);
  // The field reports isOpen() as its expanded state, so opening and closing have to be announced.
  connect(_popoverController, &KestPopoverController::changed, _field,
          [this] { KestAccessibleControl::announceStates(_field); });
  // Maps the animation's 0 to 1 onto the way between the two offsets that scrollStep() stored. The
  // list is looked up on each tick because it can be gone while a step still runs.
  connect(_scroll, &KestAnimationController::valueChanged, this, [this](double t) {
    if (KestScrollView *view = list())
      view->setOffset(_scrollFrom +
                      (_scrollTo - _scrollFrom) * curves::easeInOutCubic.transform(t));
  });
  // A finished step asks for the next one; scrollStep() ends the chain by returning when neither
  // direction is wanted.
  connect(_scroll, &KestAnimationController::statusChanged, this,
          [this](KestAnimationController::Status status) {
            if (status == KestAnimationController::Status::completed)
              scrollStep();
          });
  rebuildContent();
  KestSelect::refresh();
}

// The delayed call uses this select, so it must not outlive it.
KestSelect::~KestSelect() { _scrollDelay.cancel(); }

QWidget *KestSelect::field() const { return _field; }
KestDecorator *KestSelect::fieldDecorator() const { return _field->decorator; }
// Null without a panel. The animation tick, updateScrollFlags() and scrollStep() test for that and
// then do nothing.
KestScrollView *KestSelect::list() const { return _panel ? _panel->scroll : nullptr; }
QList<KestOption *> KestSelect::options() const {
  return _panel ? _panel->options : QList<KestOption *>{};
}

KestSelect *KestSelect::maybeOf(const QWidget *widget) {
  // Null when no select is provided above the widget; otherwise it points at the provided pointer.
  KestSelect *const *select = maybeRead<KestSelect *>(widget);
  return select ? *select : nullptr;
}

void KestSelect::setSelectedOptionBuilder(SelectedBuilder builder) {
  _selectedBuilder = std::move(builder);
  rebuildContent();
}

void KestSelect::setPlaceholder(OptionBuilder placeholder) {
  _placeholder = std::move(placeholder);
  rebuildContent();
}

void KestSelect::setInitialValue(const QVariant &value) {
  // An invalid QVariant means no choice and empties the values. This replaces a choice made
  // earlier, and unlike select() it does not call _onChanged.
  _controller->setValues(value.isValid() ? QList<QVariant>{value} : QList<QVariant>{});
}

void KestSelect::rebuildContent() {
  // Stays null when there is no value and no placeholder, or a value but no builder; the field
  // then shows no content beside its chevron. With several values in the controller, the first is
  // the one shown.
  QWidget *content = nullptr;
  if (_controller->values().isEmpty())
    content = _placeholder ? _placeholder() : nullptr;
  else if (_selectedBuilder)
    content = _selectedBuilder(_controller->first());
  _field->setContent(content);
}

void KestSelect::togglePopover() { _popoverController->toggle(); }

void KestSelect::select(const QVariant &value) {
  // Copied before the change, to tell afterwards whether there was one: picking the value already
  // chosen closes the list and returns the focus, but does not call _onChanged.
  const QList<QVariant> before = _controller->values();
  _popoverController->hide();
  _controller->setValues(value.isValid() ? QList<QVariant>{value} : QList<QVariant>{});
  // The option that was picked belongs to the closing list, so the focus goes back to the field.
  // This comes before the callback, which can then move the focus elsewhere.
  _field->setFocus(Qt::OtherFocusReason);
  if (_controller->values() != before && _onChanged)
    _onChanged(_controller->first());
}

double KestSelect::listMinWidth() const {
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  const auto &selectTheme = theme ? theme->selectTheme() : KestSelectTheme::create({});
  // The select's own least width comes before the theme's, and 0 stands behind both. For a least
  // of 120, a field box 200 wide and 4 of border padding on either side, the list gets 200 - 8 =
  // 192.
  const double least = pick(props().minWidth, selectTheme->minWidth, 0.0);
  const TextDirection direction = directionOf(this);
  const KestDecoration::Ptr &decoration = _field->decorator->look().decoration;
  double pad = 0;
  if (decoration)
    pad = horizontalPadding(decoration->border, direction) +
          horizontalPadding(decoration->secondaryBorder, direction);
  // The field's box: its rect holds the ring beyond it too.
  return std::max(0.0, std::max(least, double(_field->box().width())) - pad);
}

QWidget *KestSelect::buildList() {
  const KestThemeData::Ptr theme = KestTheme::forWidget(this);
  if (!theme)
    return nullptr;
  const auto &selectTheme = theme->selectTheme();
  // The same text color, with the same fallback, that an option uses while it is not highlighted.
  const Color iconColor = pick(theme->optionTheme()->textStyle.value_or(TextStyle{}).color,
                               theme->colorScheme()->popoverForeground());
  // The limits, padding and icon color are read once, here. The panel has no way to change them
  // later, so a new theme or field width shows in the next list built.
  auto *panel = new ListPanel(
      this, _options,
      detail::toMargins(
          pick(selectTheme->optionsPadding, EdgeInsets::all(4)).resolve(directionOf(this))),
      listMinWidth(), selectTheme->maxWidth, pick(selectTheme->maxHeight, 384.0),
      pick(selectTheme->showScrollToTop, true), pick(selectTheme->showScrollToBottom, true),
      iconColor);
  _panel = panel;
  // The popover gives the focus to the chosen option straight away, not to
  // its unnamed panel first.
  for (KestOption *option : panel->options)
    if (option->selected()) {
      KestFocusScope::setAutofocus(option, true);
      break;
    }
  // Nothing may carry over from the list before: a scrolling flag still set would move the new
  // list with no box hovered.
  _canScrollUp = _canScrollDown = false;
  _scrollingUp = _scrollingDown = false;
  // After the popover focused its panel and the list is laid out.
  afterFrame(panel, [this] { afterListShown(); });
  return panel;
}

void KestSelect::afterListShown() {
  // The panel can be gone by the time the frame has passed.
  if (!_panel)
    return;
  // Unique connections keep a second run on the same panel from connecting twice. Qt supports this
  // for member functions but not for lambdas.
  connect(_panel->scroll, &KestScrollView::offsetChanged, this, &KestSelect::updateScrollFlags,
          Qt::UniqueConnection);
  connect(_panel->scroll->position(), &KestScrollPosition::extentsChanged, this,
          &KestSelect::updateScrollFlags, Qt::UniqueConnection);
  // The signals connected above tell of later changes, so the present state is read once by hand.
  // It must come before the scrolling below, as the boxes take room from the view.
  updateScrollFlags();
  for (KestOption *option : _panel->options)
    if (option->selected()) {
      option->setFocus(Qt::OtherFocusReason);
      // Again once the scroll boxes the first call showed took their room.
      _panel->scroll->bringIntoView(option);
      _panel->scroll->bringIntoView(option);
      break;
    }
}

void KestSelect::updateScrollFlags() {
  KestScrollView *view = list();
  if (!view)
    return;
  // At offset 0 nothing lies above, and at the greatest offset nothing lies below. When both are
  // 0, neither box is shown.
  _canScrollUp = view->offset() > 0;
  _canScrollDown = view->offset() < view->maxOffset();
  _panel->setFlags(_canScrollUp, _canScrollDown);
}

void KestSelect::startScrolling(bool down) {
  (down ? _scrollingDown : _scrollingUp) = true;
  // One delayed call is pending at most: moving from one box to the other starts the wait again.
  _scrollDelay.cancel();
  _scrollDelay = KestClock::singleShot(kScrollDelay, this, [this] { scrollStep(); });
}

// Neither the pending delay nor a running step is cancelled. A step under way finishes, and the
// next scrollStep() finds the flag cleared.
void KestSelect::stopScrolling(bool down) { (down ? _scrollingDown : _scrollingUp) = false; }

// One step of hover scrolling; the next follows when it completes.
void KestSelect::scrollStep() {
  KestScrollView *view = list();
  // One step runs at a time. A delay that ends during a step is dropped, since the completed step
  // calls this again and picks up the flags as they are then.
  if (!view || _scroll->isAnimating())
    return;
  const double offset = view->offset();
  double target = offset;
  if (_scrollingDown) {
    // At the end of the list the flag is cleared and the target equals the offset, so one last
    // step moves nothing and the chain stops when it completes. Short of the end, the target is
    // cut to the greatest offset. Down is tried first if both flags are set.
    _scrollingDown = offset < view->maxOffset();
    target = std::min(offset + kScrollStep, view->maxOffset());
  } else if (_scrollingUp) {
    _scrollingUp = offset > 0;
    target = std::max(offset - kScrollStep, 0.0);
  } else {
    return;
  }
  // Both ends must be stored before the animation starts, since its ticks read them.
  _scrollFrom = offset;
  _scrollTo = target;
  _scroll->forward(0.0);
}

void KestSelect::refresh() {
  if (!_field)
    return;
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const auto &selectTheme = theme->selectTheme();
    const KestColorScheme &scheme = *theme->colorScheme();
    const TextDirection direction = directionOf(this);
    const EdgeInsets padding =
        selectTheme->padding ? *selectTheme->padding : EdgeInsets::symmetric(12, 8);
    _field->setLook(selectTheme->decoration, detail::toMargins(padding.resolve(direction)),
                    fallback(theme->textTheme()->muted(), {.color = scheme.foreground()}),
                    scheme.mutedForeground(), pick(props().minWidth, selectTheme->minWidth, 0.0),
                    selectTheme->maxWidth, pick(selectTheme->minHeight, 0.0));
    // The props are replaced whole, so the zero padding and triggerInGroup given in the
    // constructor are repeated here; left out, they would fall back to their defaults.
    _popover->setProps({
        .anchor = KestPortalAnchor(pick(selectTheme->anchor, KestAnchorAuto::below())),
        .padding = EdgeInsets::zero(),
        .decoration = selectTheme->popoverDecoration,
        .triggerInGroup = true,
        .reverseDuration = selectTheme->popoverReverseDuration,
    });
  }
  KestWidget::refresh();
}

KestOption::KestOption(QVariant value, QWidget *child, QWidget *parent)
    : KestWidget(parent), _value(std::move(value)) {
  KestAccessibleControl::install();
  setAttribute(Qt::WA_NoSystemBackground);
  _check = new KestIcon({.icon = {kCheck}, .size = 16});
  _row = new KestFlex(Axis::horizontal);
  _row->flexLayout()->addWidget(child, 1);
  _row->flexLayout()->addWidget(_check);
  // The text style and the icon theme are set on the row, so that the child and the check both sit
  // below them and a highlight changes the two holders, not the caller's widget.
  _textStyle = new KestDefaultTextStyle(_row, TextStyle{});
  _iconTheme = new KestIconTheme(_row, {});
  _padded = new KestSingleChildHost(_row);
  _gestures = new KestGestureDetector;
  _gestures->setBehavior(HitTestBehavior::opaque);
  _gestures->setMouseCursor(MouseCursor::click);
  _gestures->setChild(_padded);
  _gestures->setHandlers({.onHoverChange = [this](bool hovered) { setHighlighted(hovered); },
                          .onTap = [this] { choose(); }});
  auto *layout = new KestFlexLayout(Axis::vertical, this);
  layout->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  layout->addWidget(_gestures, 1);
  // Tab reaches an option but a click does not focus it, as select() gives the focus to the field.
  // afterListShown() can still focus it from code.
  setFocusPolicy(Qt::TabFocus);
  const auto onEnter = [this] { choose(); };
  new KestKeyBindings(this, {{Qt::Key_Return, Qt::NoModifier, true, onEnter},
                             {Qt::Key_Enter, Qt::NoModifier, true, onEnter}});
  setAccessibleName(firstTextAt(child));
  KestOption::refresh();
}

bool KestOption::selected() const {
  KestSelect *select = KestSelect::maybeOf(this);
  // Looked up at each call, because an option is built before it joins a list. Outside a select it
  // counts as not chosen.
  return select && select->controller()->contains(_value);
}

void KestOption::choose() {
  if (KestSelect *select = KestSelect::maybeOf(this))
    select->select(_value);
}

void KestOption::setHighlighted(bool highlighted) {
  if (highlighted == _highlighted)
    return;
  // Hover and focus share this one flag, so the later event decides. The colors are worked out in
  // refresh(), which is why it runs on each change.
  _highlighted = highlighted;
  refresh();
}

KestAccessibleState KestOption::accessibleState() const { return {.selected = selected()}; }

bool KestOption::accessiblePressable() const { return KestSelect::maybeOf(this) != nullptr; }

QSize KestOption::sizeHint() const { return layout()->sizeHint(); }

void KestOption::refresh() {
  // Nothing to style until the constructor has built the padded row.
  if (!_padded)
    return;
  // Options are built apart and then put in the list: no warning before.
  if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this)) {
    const KestOptionTheme &t = *theme->optionTheme();
    const KestColorScheme &scheme = *theme->colorScheme();
    const TextDirection direction = directionOf(this);
    // The default of 6 at the sides becomes 14 at the end: on the right for left-to-right text, on
    // the left for right-to-left. Resolving first turns start and end into the real sides.
    EdgeInsets padding = pick(t.padding, EdgeInsets::fromLTRB(6, 4, 6, 4)).resolve(direction);
    // The check keeps its place, 8 before the end.
    (direction == TextDirection::rtl ? padding.left : padding.right) += 8;
    _padded->setChildPadding(detail::toMargins(padding));
    const BorderRadius radius = pick(t.radius, theme->radius()).resolve(direction);
    // The top left corner's radius is used for all four when painting.
    _radius = radius.topLeft.x;
    _background = _highlighted ? pick(t.hoverBackgroundColor, scheme.accent()) : kTransparent;
    const TextStyle plain =
        fallback(t.textStyle.value_or(TextStyle{}), {.color = scheme.popoverForeground()});
    const TextStyle lit =
        fallback(t.hoverTextStyle.value_or(TextStyle{}), {.color = scheme.accentForeground()});
    _textStyle->setValue(_highlighted ? lit : plain);
    const Color icon = _highlighted ? pick(t.hoverForegroundColor, scheme.accentForeground())
                                    : pick(t.foregroundColor, scheme.popoverForeground());
    _iconTheme->setValue({.color = icon});
    // Shown only while chosen, but always keeping its space.
    _check->setColor(selected() ? std::optional<Color>() : std::optional<Color>(kTransparent));
  }
  update();
  KestWidget::refresh();
}

void KestOption::paintEvent(QPaintEvent *) {
  // The background is transparent while the option is not highlighted, so there is nothing to
  // fill.
  if (_background.alpha() == 0)
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(box()), _radius, _radius);
  painter.fillPath(path, QColor::fromRgba(_background.value()));
}

void KestOption::focusInEvent(QFocusEvent *event) {
  KestWidget::focusInEvent(event);
  // Focus gives the same highlight as hovering, so moving through the list by keyboard shows the
  // current option.
  setHighlighted(true);
}

void KestOption::focusOutEvent(QFocusEvent *event) {
  KestWidget::focusOutEvent(event);
  setHighlighted(false);
}

void KestOption::resizeEvent(QResizeEvent *event) { KestWidget::resizeEvent(event); }

} // namespace kest

#include "moc_select.cpp"
