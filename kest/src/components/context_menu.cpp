#include "kest/src/components/context_menu.h"

#include "kest/src/components/margins_p.h"
#include "kest/src/raw_components/focusable.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/tap_region.h"
#include "kest/src/utils/text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>

#include <cmath>
#include <limits>
#include <utility>

namespace kest {

namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Entries are menu items, the column a pop-up menu: a screen reader walks a
// menu as a menu, not as a row of buttons.
class MenuItemAccessible : public QAccessibleWidget {
public:
  explicit MenuItemAccessible(KestMenuItemButton *button)
      : QAccessibleWidget(button, QAccessible::MenuItem) {
    KestAccessibleControl::noteStates(this);
  }

  KestMenuItemButton *button() const { return static_cast<KestMenuItemButton *>(widget()); }

  QAccessible::Role role() const override {
    return button()->checked() && button()->exclusive() ? QAccessible::RadioButton : QAccessible::MenuItem;
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name)
      if (QString name = KestAccessibleControl::nameOf(widget()); !name.isEmpty())
        return name;
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    KestMenuItemButton *b = button();
    s.disabled = !b->props().enabled;
    s.focusable = b->focusPolicy() != Qt::NoFocus;
    if (const auto checked = b->checked()) {
      s.checkable = true;
      s.checked = *checked;
    }
    s.hasPopup = b->hasPopup();
    s.expandable = b->hasPopup();
    s.expanded = b->expanded();
    s.collapsed = b->hasPopup() && !b->expanded();
    return s;
  }

  QStringList actionNames() const override {
    return QAccessibleWidget::actionNames() << pressAction();
  }
  void doAction(const QString &name) override {
    if (name == pressAction())
      button()->press();
    else
      QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface *menuAccessible(const QString &className, QObject *object) {
  if (className == QLatin1String(KestMenuItemButton::staticMetaObject.className()))
    return new MenuItemAccessible(static_cast<KestMenuItemButton *>(object));
  if (className == QLatin1String(KestContextMenuPanel::staticMetaObject.className()))
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::PopupMenu);
  return nullptr;
}

void installMenuAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(menuAccessible);
    return true;
  }();
  Q_UNUSED(installed);
}

TextStyle withFallbackColour(TextStyle style, Color colour) {
  if (!style.color)
    style.color = colour;
  return style;
}

// Entries and columns are built before their panel is in the overlay; until
// then there is no theme to read and nothing to warn about. Placing them
// refreshes them.
KestThemeData::Ptr placedTheme(const QWidget *widget) { return KestTheme::maybeOf(widget); }

bool holdsFocus(const QWidget *widget) {
  const QWidget *focus = QApplication::focusWidget();
  return focus && (focus == widget || widget->isAncestorOf(focus));
}

// Down and Up step through a menu's entries as Tab and Shift+Tab do.
void moveAmongEntries(QWidget *column, bool forward) {
  if (KestFocusScope *scope = KestFocusScope::of(column))
    scope->moveFocus(forward);
}

} // namespace

bool menusTakeArrow(const QWidget *focus, int key) {
  if (!focus || (key != Qt::Key_Left && key != Qt::Key_Right))
    return false;
  for (const QWidget *w = focus; w; w = logicalParent(w))
    if (auto *item = qobject_cast<const KestContextMenuItem *>(w)) {
      if (key == Qt::Key_Right && item->button() == focus)
        return !item->items().empty();
      if (key == Qt::Key_Left && item->column() && (item->column() == focus || item->column()->isAncestorOf(focus)))
        return true;
    }
  return false;
}

void clearFocusInside(QWidget *widget) {
  if (holdsFocus(widget))
    QApplication::focusWidget()->clearFocus();
}

// --- KestMenuItemButton ---------------------------------------------------

KestMenuItemButton::KestMenuItemButton(Props props, QWidget *child, QWidget *parent)
    : KestButton(std::move(props), child, parent) {
  installMenuAccessible();
}

void KestMenuItemButton::setOnPressed(std::function<void()> onPressed) {
  _press = onPressed;
  KestButton::setOnPressed(std::move(onPressed));
}

void KestMenuItemButton::press() {
  if (props().enabled && _press)
    _press();
}

void KestMenuItemButton::setChecked(std::optional<bool> checked, bool exclusive) {
  if (checked == _checked && exclusive == _exclusive)
    return;
  _checked = checked;
  _exclusive = exclusive;
  announce();
}

void KestMenuItemButton::setPopupState(bool hasPopup, bool expanded) {
  if (hasPopup == _hasPopup && expanded == _expanded)
    return;
  _hasPopup = hasPopup;
  _expanded = expanded;
  announce();
}

void KestMenuItemButton::announce() { KestAccessibleControl::announceStates(this); }

void KestMenuItemButton::setFocusable(bool focusable) {
  if (focusable == _focusable)
    return;
  _focusable = focusable;
  refresh();
}

void KestMenuItemButton::refresh() {
  KestButton::refresh();
  // The button's own focus handling sets its policy from `enabled`.
  if (!_focusable) {
    if (holdsFocus(this))
      QApplication::focusWidget()->clearFocus();
    setFocusPolicy(Qt::NoFocus);
  }
}

KestContextMenuPanel::KestContextMenuPanel(QWidget *parent) : KestFlex(Axis::vertical, parent) {
  installMenuAccessible();
  flexLayout()->setMainAxisSize(MainAxisSize::min);
  flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
}

// --- KestContextMenu ------------------------------------------------------

KestContextMenu::KestContextMenu(QWidget *target, KestMenuItems items, Props props, QWidget *parent)
    : KestSingleChildHost(nullptr, parent), _props(std::move(props)), _items(std::move(items)),
      _target(target) {
  restructure();
  if (_props.menuVisible && *_props.menuVisible)
    controller()->show();
}

KestContextMenu::~KestContextMenu() {
  // A focused button torn down by Qt would report its focus loss half
  // destroyed; it loses it here, whole.
  clearFocusInside(this);
  // The popover goes first: its panel's entries may still call back here.
  delete _popover;
}

KestPopoverController *KestContextMenu::controller() {
  if (_externalController)
    return _externalController;
  if (!_ownController)
    _ownController = new KestPopoverController(this);
  return _ownController;
}

void KestContextMenu::setController(KestPopoverController *controller) {
  if (controller == _externalController)
    return;
  _externalController = controller;
  if (_popover)
    _popover->setController(this->controller());
}

void KestContextMenu::setProps(Props props) {
  if (props == _props)
    return;
  const Props old = std::exchange(_props, std::move(props));
  if (_props.menuVisible && _props.menuVisible != old.menuVisible) {
    if (*_props.menuVisible)
      controller()->show();
    else
      controller()->hide();
  }
  if (_targetArea)
    _targetArea->setGroupId(_props.areaGroupId);
  if (_panelArea)
    _panelArea->setGroupId(_props.areaGroupId);
  refresh();
}

void KestContextMenu::setTarget(QWidget *target) {
  if (target == _target)
    return;
  delete _target;
  _target = target;
  if (_targetArea)
    _targetArea->setChild(target);
  else
    setChild(target);
}

void KestContextMenu::setItems(KestMenuItems items) {
  const bool hadItems = !_items.empty();
  _items = std::move(items);
  if (hadItems != !_items.empty()) {
    restructure();
    return;
  }
  if (!_column)
    return;
  // Relabelled entries replace the open ones in place; the focus stays at
  // its position, and meanwhile on the panel, so Qt does not hand it to
  // some other widget as the old entry goes.
  KestFlexLayout *layout = _column->flexLayout();
  int focusAt = -1;
  for (int i = 0; i < layout->count(); ++i)
    if (QWidget *w = layout->itemAt(i)->widget();
        w && KestFocusable::holdsFocus(w, QApplication::focusWidget()))
      focusAt = i;
  if (focusAt >= 0 && _popover->panel())
    _popover->panel()->setFocus(Qt::OtherFocusReason);
  // Later: the entry being pressed may be the one that asked for this.
  while (layout->count() > 0) {
    QLayoutItem *item = layout->takeAt(0);
    if (QWidget *old = item->widget()) {
      old->hide();
      old->deleteLater();
    }
    delete item;
  }
  fillColumn();
  if (focusAt >= 0 && focusAt < layout->count()) {
    QWidget *w = layout->itemAt(focusAt)->widget();
    auto *entry = qobject_cast<KestContextMenuItem *>(w);
    QWidget *focusTarget = entry ? entry->button() : w;
    if (focusTarget && focusTarget->focusPolicy() != Qt::NoFocus)
      focusTarget->setFocus(Qt::OtherFocusReason);
  }
}

void KestContextMenu::restructure() {
  QPointer<QWidget> target = _target;
  // The target moves between this host and the mouse area; taken out of
  // its host's layout first so neither deletes it.
  if (target)
    target->setParent(nullptr);
  if (_items.empty()) {
    if (_popover) {
      _popover->hide();
      _popover->deleteLater();
    }
    _popover = nullptr;
    _targetArea = nullptr;
    setChild(target);
    return;
  }
  _targetArea = new KestMouseArea;
  _targetArea->setGroupId(_props.areaGroupId);
  _targetArea->setOnEnter([this](const KestPointerEvent &) { hover(true); });
  _targetArea->setOnExit([this](const KestPointerEvent &) { hover(false); });
  _targetArea->setChild(target);
  new KestTapRegion(_targetArea, kKestContextMenuTapGroup);
  _popover = new KestPopover(controller(), _targetArea, [this] { return buildContent(); });
  applyPopoverProps();
  setChild(_popover);
}

void KestContextMenu::hover(bool hovered) {
  // The surface calls on every event; the owner hears changes only.
  if (hovered == _hovered)
    return;
  _hovered = hovered;
  if (_onHoverChange)
    _onHoverChange(hovered);
}

void KestContextMenu::closeMenu() { controller()->hide(); }

void KestContextMenu::focusMenu() {
  if (!_column || !_props.focusable)
    return;
  KestFocusScope::setHoldsFocus(_column, true);
  _column->setFocusPolicy(Qt::ClickFocus);
  _column->setFocus(Qt::OtherFocusReason);
}

void KestContextMenu::setOpensWithFocus(bool opensWithFocus) {
  if (opensWithFocus == _opensWithFocus)
    return;
  _opensWithFocus = opensWithFocus;
  applyPopoverProps();
}

void KestContextMenu::refresh() {
  applyPopoverProps();
  applyConstraints();
  KestSingleChildHost::refresh();
}

void KestContextMenu::applyPopoverProps() {
  if (!_popover)
    return;
  KestPopoverProps props{.anchor = _props.anchor,
                         .groupId = kKestContextMenuTapGroup,
                         .areaGroupId = _props.areaGroupId,
                         .triggerInGroup = false,
                         .takesFocus = _props.focusable && _opensWithFocus};
  if (const KestThemeData::Ptr theme = placedTheme(this)) {
    const auto &menu = theme->contextMenuTheme();
    props.padding = menu->padding;
    props.decoration = menu->decoration;
  }
  _popover->setProps(std::move(props));
}

void KestContextMenu::applyConstraints() {
  if (!_column)
    return;
  const KestThemeData::Ptr theme = placedTheme(this);
  const BoxConstraints c = theme && theme->contextMenuTheme()->constraints
                               ? *theme->contextMenuTheme()->constraints
                               : BoxConstraints{.minWidth = 128};
  _column->setMinimumSize(ceilPixels(c.minWidth), ceilPixels(c.minHeight));
  _column->setMaximumSize(std::isfinite(c.maxWidth) ? int(c.maxWidth) : QWIDGETSIZE_MAX,
                          std::isfinite(c.maxHeight) ? int(c.maxHeight) : QWIDGETSIZE_MAX);
}

void KestContextMenu::fillColumn() {
  KestFlexLayout *layout = _column->flexLayout();
  for (const KestMenuItemFactory &make : _items)
    if (QWidget *entry = make ? make() : nullptr) {
      layout->addWidget(entry);
      entry->show();
    }
}

QWidget *KestContextMenu::buildContent() {
  auto *area = new KestMouseArea;
  area->setGroupId(_props.areaGroupId);
  area->setOnEnter([this](const KestPointerEvent &) { hover(true); });
  area->setOnExit([this](const KestPointerEvent &) { hover(false); });
  _panelArea = area;

  auto *column = new KestContextMenuPanel;
  _column = column;
  // Announced under its opener's name ("File", "Open Recent"), and where
  // the focus goes as it opens: the menu, not its first entry, so a key
  // pressed at once chooses nothing.
  if (_target)
    column->setAccessibleName(KestAccessibleControl::nameOf(_target));
  const bool takesFocus = _props.focusable && _opensWithFocus;
  KestFocusScope::setHoldsFocus(column, takesFocus);
  column->setFocusPolicy(takesFocus ? Qt::ClickFocus : Qt::NoFocus);
  std::vector<KestKeyBinding> keys = {{.key = Qt::Key_Down, .action = [column] { moveAmongEntries(column, true); }},
                                      {.key = Qt::Key_Up, .action = [column] { moveAmongEntries(column, false); }}};
  // A submenu's Left goes back to its entry; a top-level menu's goes on to
  // the menu bar, which moves to the next menu.
  if (auto *item = qobject_cast<KestContextMenuItem *>(this))
    keys.push_back({.key = Qt::Key_Left, .action = [item] { item->leaveSubmenu(); }});
  new KestKeyBindings(column, std::move(keys));
  // A menu taller than the overlay is cut to it and scrolls, by the wheel
  // and as the focus moves onto an entry out of view.
  auto *scroll = new KestScrollView(Axis::vertical, column);
  connect(qApp, &QApplication::focusChanged, scroll, [scroll](QWidget *, QWidget *now) {
    if (now && scroll->isAncestorOf(now))
      scroll->bringIntoView(now);
  });
  area->setChild(scroll);
  fillColumn();
  applyConstraints();

  // Only while open: a panel fading out must not act for its menu.
  auto *region = new KestTapRegion(area, kKestContextMenuTapGroup);
  region->setOnTapOutside([this](const KestPointerEvent &) {
    if (isOpen() && _onTapOutside)
      _onTapOutside();
  });
  region->setOnTapUpInside([this](const KestPointerEvent &) {
    if (isOpen() && _onTapUpInside)
      _onTapUpInside();
  });
  return area;
}

KestContextMenu *KestContextMenu::outermostOf(const QWidget *widget) {
  KestContextMenu *outermost = nullptr;
  for (const QWidget *w = widget; w; w = logicalParent(w))
    if (auto *menu = qobject_cast<KestContextMenu *>(const_cast<QWidget *>(w)))
      outermost = menu;
  return outermost;
}

// --- KestContextMenuItemController ----------------------------------------

KestContextMenuItemController::KestContextMenuItemController(QVariant key, QObject *parent)
    : QObject(parent), _key(std::move(key)) {}

bool KestContextMenuItemController::selected() const {
  if (_hovered || _focused)
    return true;
  for (const auto &sub : _subItems)
    if (sub && sub->selected())
      return true;
  return false;
}

void KestContextMenuItemController::setHovered(bool hovered) {
  if (hovered == _hovered)
    return;
  _hovered = hovered;
  emit changed();
}

void KestContextMenuItemController::setFocused(bool focused) {
  if (focused == _focused)
    return;
  _focused = focused;
  emit changed();
}

void KestContextMenuItemController::yield() {
  if (!selected())
    return;
  _hovered = false;
  _focused = false;
  {
    // The sub-entries' changes reach here as the one change below.
    const QSignalBlocker quiet(this);
    for (const auto &sub : _subItems)
      if (sub)
        sub->yield();
  }
  emit changed();
}

void KestContextMenuItemController::registerSubItem(KestContextMenuItemController *controller) {
  if (!controller || controller == this)
    return;
  unregisterSubItem(controller);
  std::erase_if(_subItems, [&](const QPointer<KestContextMenuItemController> &sub) {
    return !sub || sub->key() == controller->key();
  });
  _subItems.emplace_back(controller);
  connect(controller, &KestContextMenuItemController::changed, this,
          &KestContextMenuItemController::changed);
  connect(controller, &QObject::destroyed, this, [this] {
    std::erase_if(_subItems, [](const auto &sub) { return !sub; });
    emit changed();
  });
  emit changed();
}

void KestContextMenuItemController::unregisterSubItem(KestContextMenuItemController *controller) {
  const auto before = _subItems.size();
  std::erase(_subItems, controller);
  if (_subItems.size() == before)
    return;
  disconnect(controller, nullptr, this, nullptr);
  emit changed();
}

// --- the entry's look -----------------------------------------------------

KestContextMenuItemLook resolveContextMenuItem(const KestContextMenuItemProps &props,
                                               const KestContextMenuTheme &menu,
                                               const KestThemeData &theme, bool selected,
                                               bool highlighted, bool inSubmenu) {
  const KestColorScheme &scheme = *theme.colorScheme();
  selected = selected && props.enabled;
  highlighted = highlighted && props.enabled;

  const TextStyle plain = withFallbackColour(
      menu.textStyle ? *menu.textStyle
                     : theme.textTheme()->small().copyWith({.fontWeight = FontWeight::w400}),
      scheme.popoverForeground());
  const TextStyle lit =
      withFallbackColour(menu.selectedTextStyle.value_or(TextStyle{}), scheme.accentForeground());
  const TextStyle trailing =
      withFallbackColour(menu.trailingTextStyle.value_or(TextStyle{}), scheme.mutedForeground());
  const TextStyle litTrailing =
      withFallbackColour(menu.selectedTrailingTextStyle.value_or(TextStyle{}), *lit.color);
  const Color highlight = menu.selectedBackgroundColor.value_or(scheme.accent());
  const Color text = *plain.color;
  const Color litText = *lit.color;

  KestContextMenuItemLook look;
  look.itemPadding = menu.itemPadding.value_or(EdgeInsets::fromLTRB(4, 0, 4, 0));
  look.leadingPadding = menu.leadingPadding.value_or(EdgeInsets::directional(0, 0, 8, 0));
  look.trailingPadding = menu.trailingPadding.value_or(EdgeInsets::directional(8, 0, 0, 0));
  look.trailingStyle = highlighted ? litTrailing : trailing;
  look.submenuAnchor = KestAnchorAuto(inSubmenu ? Offset{-8, -5} : Offset{-8, -3},
                                      alignment::bottomRight, alignment::topRight);

  KestButtonProps &b = look.button;
  b.variant = menu.itemVariant.value_or(KestButtonVariant::ghost);
  b.width = kInfinite;
  b.height = menu.itemHeight.value_or(32);
  b.padding = props.variant == KestContextMenuItemVariant::inset
                  ? EdgeInsets::directional(30, 0, 6, 0)
                  : EdgeInsets::fromLTRB(6, 0, 6, 0);
  b.decoration = KestDecoration::create({.secondaryBorder = KestBorder::none(),
                                         .secondaryFocusedBorder = KestBorder::none()})
                     ->merge(menu.itemDecoration);
  b.enabled = props.enabled;
  b.expands = true;
  // The paddings alone space icon, label and trailing view, so an inset
  // label lines up with one after an icon.
  b.gap = 0;
  // A disabled entry shows no highlight, hovered or not.
  const Color none(0x00000000);
  b.backgroundColor = selected ? highlight : none;
  b.hoverBackgroundColor = props.enabled ? highlight : none;
  b.foregroundColor = selected ? litText : text;
  b.hoverForegroundColor = props.enabled ? litText : text;
  b.textStyle = highlighted ? lit : plain;
  return look;
}

// --- KestContextMenuItem --------------------------------------------------

KestContextMenuItem::KestContextMenuItem(ItemProps props, QWidget *label, QWidget *leading,
                                         QWidget *trailing, KestMenuItems items, QWidget *parent)
    : KestContextMenu(nullptr, {}, {.menuVisible = false}, parent), _itemProps(props) {
  static quint64 instances = 0;
  _controller = new KestContextMenuItemController(
      QStringLiteral("KestContextMenuItem#%1").arg(++instances), this);
  _states = new KestStatesController({}, this);

  _button = new KestMenuItemButton({}, label);
  _button->setStatesController(_states);
  _button->setOnPressed([this] { press(); });
  if (leading) {
    _leadingHost = new KestSingleChildHost(leading);
    _button->setLeading(_leadingHost);
  }
  if (trailing) {
    _trailingHost = new KestSingleChildHost(trailing);
    _trailingStyle = new KestDefaultTextStyle(_trailingHost, TextStyle{});
    _button->setTrailing(_trailingHost);
  }
  _button->setChecked(props.checked, props.exclusive);

  setAreaGroupId(_controller->key());
  setTarget(_button);
  setOnHoverChange([this](bool hovered) { _controller->setHovered(hovered); });
  setSubItems(std::move(items));

  // Focused while the focus is on the button or anywhere in the submenu,
  // whose entry is a logical descendant of this entry.
  _focusable = new KestFocusable(this, false, {},
                                 [this](bool focused) { _controller->setFocused(focused); });
  connect(_controller, &KestContextMenuItemController::changed, this,
          &KestContextMenuItem::scheduleSync);
  connect(_states, &KestStatesController::changed, this, &KestContextMenuItem::scheduleSync);
  KestContextMenuItem::refresh();
}

KestContextMenuItem::~KestContextMenuItem() {
  clearFocusInside(this);
  // The base still deletes the button and the submenu; nothing may call
  // back into this part of the entry meanwhile.
  disconnect(_states, nullptr, this, nullptr);
  disconnect(_controller, nullptr, this, nullptr);
  _focusable->setOnFocusChange({});
  setOnHoverChange({});
  if (_parent)
    _parent->unregisterSubItem(_controller);
}

void KestContextMenuItem::setItemProps(ItemProps props) {
  if (props == _itemProps)
    return;
  _itemProps = props;
  _button->setChecked(props.checked, props.exclusive);
  refresh();
}

void KestContextMenuItem::setOnTapDown(std::function<void()> f) {
  if (!f) {
    _button->setOnTapDown({});
    return;
  }
  _button->setOnTapDown([this, f = std::move(f)](const KestTapDetails &) {
    if (!_itemProps.enabled)
      return;
    QPointer<KestContextMenu> outermost = outermostOf(this);
    const bool closes = items().empty();
    f();
    if (closes && outermost)
      outermost->closeMenu();
  });
}

void KestContextMenuItem::setSubItems(KestMenuItems items) {
  // The entry is the submenu's target; its hover group is the entry's own.
  setItems(std::move(items));
  _button->setPopupState(!this->items().empty(), _selected && isOpen());
  if (!this->items().empty() && !std::exchange(_entryKeys, true))
    new KestKeyBindings(_button, {{.key = Qt::Key_Right, .action = [this] { enterSubmenu(); }}});
}

void KestContextMenuItem::enterSubmenu() {
  if (items().empty() || !_itemProps.enabled)
    return;
  _entering = true;
  if (isOpen())
    focusMenu();
  else
    refresh(); // opens it, taking the focus
}

void KestContextMenuItem::leaveSubmenu() {
  _entering = false;
  _button->setFocus(Qt::OtherFocusReason);
}

void KestContextMenuItem::press() {
  // Looked up before the action runs: it may rebuild the very menu.
  QPointer<KestContextMenu> outermost = outermostOf(this);
  const bool closes = items().empty();
  if (_onPressed)
    _onPressed();
  if (closes && outermost)
    outermost->closeMenu();
}

bool KestContextMenuItem::event(QEvent *event) {
  // Looked up when first shown, not built: a submenu's entries are made
  // before they are in its panel.
  if (event->type() == QEvent::Show && !_parentLooked) {
    _parentLooked = true;
    findParent();
    refresh();
  }
  return KestContextMenu::event(event);
}

void KestContextMenuItem::findParent() {
  for (const QWidget *w = logicalParent(this); w; w = logicalParent(w))
    if (auto *item = qobject_cast<const KestContextMenuItem *>(w)) {
      _parent = item->_controller;
      _parent->registerSubItem(_controller);
      return;
    }
}

// One submenu per menu is open: the newest. Hover opens one while the
// focus may still be on a sibling whose submenu it opened.
void KestContextMenuItem::closeSiblings() {
  QWidget *column = parentWidget();
  if (!column)
    return;
  for (KestContextMenuItem *sibling : column->findChildren<KestContextMenuItem *>(Qt::FindDirectChildrenOnly))
    if (sibling != this && sibling->_selected)
      sibling->_controller->yield();
}

void KestContextMenuItem::scheduleSync() {
  if (_syncQueued)
    return;
  _syncQueued = true;
  // Once per event, after every handler ran: a move from an entry onto its
  // submenu clears one flag and sets another, and must not close and reopen
  // the submenu between them. Posted work runs before the next paint.
  QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
}

void KestContextMenuItem::sync() {
  _syncQueued = false;
  refresh();
}

void KestContextMenuItem::refresh() {
  if (!_button)
    return; // still being built
  const KestContextMenu *outermost = outermostOf(this);
  _button->setFocusable(!outermost || outermost->props().focusable);
  if (const KestThemeData::Ptr theme = placedTheme(this)) {
    const bool selected = _itemProps.enabled && _controller->selected();
    const bool highlighted = selected || _states->contains(KestState::hovered);
    const bool opens = selected && !_selected && !items().empty();
    _selected = selected;
    if (opens)
      closeSiblings();
    _look = resolveContextMenuItem(_itemProps, *theme->contextMenuTheme(), *theme, selected,
                                   highlighted, bool(_parent));
    _button->setProps(_look.button);
    setChildPadding(detail::toMargins(_look.itemPadding));
    if (_leadingHost)
      _leadingHost->setChildPadding(detail::toMargins(_look.leadingPadding.resolve(
          layoutDirection() == Qt::RightToLeft ? TextDirection::rtl : TextDirection::ltr)));
    if (_trailingHost) {
      EdgeInsets padding = _look.trailingPadding.resolve(
          layoutDirection() == Qt::RightToLeft ? TextDirection::rtl : TextDirection::ltr);
      // On the label's baseline: both are centred in the row, where the
      // shortcut's smaller line box would lift its baseline above the
      // label's. Padding one side by twice the gap moves it by the gap,
      // a whole pixel each, as the boxes are placed on whole pixels.
      const LineBox label = lineBoxOf(KestDefaultTextStyle::of(this).merge(_look.button.textStyle));
      const LineBox shortcut = lineBoxOf(_look.trailingStyle);
      const double lift = std::round((label.baseline - label.height / 2) -
                                     (shortcut.baseline - shortcut.height / 2));
      padding.top += std::max(0.0, 2 * lift);
      padding.bottom += std::max(0.0, -2 * lift);
      _trailingHost->setChildPadding(detail::toMargins(padding));
      _trailingStyle->setValue(_look.trailingStyle);
    }
    if (!items().empty()) {
      // Opened by the focus reaching its entry, the submenu leaves the focus
      // there, so Up and Down go on through the menu; Right takes it in.
      // Hover-opened it leaves it where it is too.
      if (!selected)
        _entering = false;
      setOpensWithFocus(_entering && holdsFocus(_button));
      KestContextMenuProps next = props();
      next.anchor = _look.submenuAnchor;
      next.menuVisible = selected;
      next.areaGroupId = _controller->key();
      setProps(next); // refreshes again with equal props, which sets nothing
    }
  }
  _button->setPopupState(!items().empty(), _selected && isOpen());
  KestContextMenu::refresh();
}

} // namespace kest

#include "moc_context_menu.cpp"
