#include "kest/src/components/menubar.h"

#include "kest/src/theme/theme.h"
#include "kest/src/utils/inherited.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWindow>
#include <QPointer>
#include <QScopedValueRollback>

#include <algorithm>

namespace kest {

namespace {

using MenubarProvider = KestProvider<KestMenubarController *>;

QAccessibleInterface *menubarAccessible(const QString &className, QObject *object) {
  if (className != QLatin1String(KestMenubar::staticMetaObject.className()))
    return nullptr;
  return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::MenuBar);
}

void installMenubarAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(menubarAccessible);
    return true;
  }();
  Q_UNUSED(installed);
}

// Whether `widget` is in a menu bar, its menus included.
bool inMenubar(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = logicalParent(w))
    if (qobject_cast<const KestMenubar *>(w))
      return true;
  return false;
}

// The widget that held the focus before the change under way: Qt announces
// a change only after the FocusIn it sent. Also the last focus outside
// every menu bar, where the focus goes back when a menu closes.
class FocusBefore : public QObject {
public:
  static FocusBefore &instance() {
    static FocusBefore *tracker = new FocusBefore(qApp);
    return *tracker;
  }

  // Hiding or disabling the focus widget moves the focus on along the chain
  // with the reason a Tab press gives; the widget it leaves is the tell.
  bool handedOn() const { return _held && !(_widget && _widget->isVisible() && _widget->isEnabled()); }
  QWidget *outsideMenubars() const { return _outside; }

private:
  explicit FocusBefore(QObject *parent) : QObject(parent), _widget(QApplication::focusWidget()) {
    _held = _widget;
    note(_widget);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
      _widget = now;
      _held = now;
      note(now);
    });
  }
  // Never the window itself: a root that took the focus holds no control
  // to come back to.
  void note(QWidget *now) {
    if (now && !now->isWindow() && !inMenubar(now))
      _outside = now;
  }

  QPointer<QWidget> _widget;
  bool _held = false;
  QPointer<QWidget> _outside;
};

} // namespace

// --- KestMenubarItem ------------------------------------------------------

KestMenubarItem::KestMenubarItem(QWidget *label, KestMenuItems items, QWidget *parent)
    : KestContextMenu(nullptr, {}, {}, parent),
      _popoverController(new KestPopoverController(this)) {
  _button = new KestMenuItemButton({}, label);
  _button->setOnPressed([this] { press(); });
  _button->setOnHoverChange([this](bool hovered) {
    // Switching menus on hover only once some menu is active.
    if (hovered && _menubar && _menubar->selectedIndex())
      select();
  });
  _button->setOnFocusChange([this](bool focused) {
    // By traversal or a call only. Not when a closing menu hands the focus
    // back: after the pointer moved from this menu to another, that would
    // take the bar back here. Nor when the window, activated, gives its
    // first control the focus, nor when Qt passes on the focus of a widget
    // that went away (a dialog's button disabled as it is pressed).
    const bool traversed =
        (_focusReason == Qt::TabFocusReason || _focusReason == Qt::BacktabFocusReason) && !_focusHandedOn;
    const bool chosen = traversed || _focusReason == Qt::OtherFocusReason;
    if (focused && chosen)
      select();
  });
  FocusBefore::instance();
  _button->installEventFilter(this);
  setController(_popoverController);
  setTarget(_button);
  setItems(std::move(items));
  setOnTapOutside([this] {
    if (_menubar && _menubar->selectedIndex())
      _menubar->clear();
  });
  setOnTapUpInside([this] { select(); });
  connect(_popoverController, &KestPopoverController::changed, this, [this] {
    // An open menu's item is the active one however the menu was opened,
    // so it keeps the selected fill and the other menus close. A menu that
    // closes, however it closes, leaves the bar: its title takes the closed
    // fill and the focus goes back where it was before the bar had it.
    const bool open = _popoverController->isOpen();
    if (open && !isSelected())
      select();
    else if (!open && _menubar && (isSelected() || !_menubar->selectedIndex())) {
      _menubar->clear();
      leaveBar();
    }
    _button->setPopupState(true, open);
  });
  KestMenubarItem::refresh();
}

KestMenubarItem::~KestMenubarItem() {
  clearFocusInside(this);
  // The base deletes the button; its last reports must not reach this part.
  _button->setOnFocusChange({});
  _button->setOnHoverChange({});
  _button->removeEventFilter(this);
}

bool KestMenubarItem::isSelected() const { return _menubar && _menubar->selectedIndex() == _index; }

void KestMenubarItem::select() {
  if (_menubar)
    _menubar->setSelectedIndex(_index);
}

void KestMenubarItem::press() {
  // A press on the open menu's button leaves it open.
  select();
}

void KestMenubarItem::leaveBar() {
  QWidget *focus = QApplication::focusWidget();
  if (!focus || !inMenubar(focus))
    return;
  QWidget *before = FocusBefore::instance().outsideMenubars();
  if (before && before->isVisible() && before->isEnabled())
    before->setFocus(Qt::PopupFocusReason);
  else
    focus->clearFocus();
}

bool KestMenubarItem::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _button && event->type() == QEvent::FocusIn) {
    _focusReason = static_cast<QFocusEvent *>(event)->reason();
    _focusHandedOn = FocusBefore::instance().handedOn();
  }
  return KestContextMenu::eventFilter(watched, event);
}

void KestMenubarItem::follow(KestMenubarController *controller) {
  if (controller == _menubar)
    return;
  if (_menubar)
    disconnect(_menubar, nullptr, this, nullptr);
  _menubar = controller;
  if (controller)
    connect(controller, &KestMenubarController::changed, this, [this] { refresh(); });
}

void KestMenubarItem::refresh() {
  if (!_button)
    return; // still being built
  KestMenubarController *const *controller = MenubarProvider::maybeOf(this);
  follow(controller ? *controller : nullptr);
  const KestProviderIndex *index = KestProvider<KestProviderIndex>::maybeOf(this);
  _index = index ? index->index : 0;

  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const KestMenubarTheme &bar = *theme->menubarTheme();
    const KestColorScheme &scheme = *theme->colorScheme();
    const Color none(0x00000000);
    _button->setProps({
        .variant = bar.buttonVariant.value_or(KestButtonVariant::ghost),
        .width = bar.buttonWidth,
        .height = bar.buttonHeight.value_or(24),
        .backgroundColor =
            isSelected() ? bar.selectedBackgroundColor.value_or(scheme.muted()) : none,
        .hoverBackgroundColor = bar.hoverBackgroundColor.value_or(scheme.muted()),
        .foregroundColor = bar.foregroundColor.value_or(scheme.foreground()),
        .hoverForegroundColor = bar.hoverForegroundColor.value_or(scheme.foreground()),
        .decoration = KestDecoration::create({.secondaryBorder = KestBorder::none()})
                          ->merge(bar.buttonDecoration),
    });
    setAnchor(KestPortalAnchor(bar.anchor.value_or(
        KestAnchor(alignment::bottomStart, alignment::topStart, Offset{-4, 8}))));
  }
  _button->setPopupState(true, _popoverController->isOpen());
  KestContextMenu::refresh();
  // Out of the Tab chain, so Qt never hands a focus that loses its widget
  // on to a title: the bar takes the focus only when the user goes to it.
  _button->setFocusPolicy(Qt::NoFocus);
}

// --- KestMenubar ----------------------------------------------------------

bool KestMenubarProps::operator==(const KestMenubarProps &other) const {
  return radius == other.radius && padding == other.padding &&
         backgroundColor == other.backgroundColor && contract::fieldEquals(border, other.border);
}

KestDecoration::Ptr resolveMenubarDecoration(const KestMenubarProps &props,
                                             const KestThemeData &theme) {
  const KestMenubarTheme &bar = *theme.menubarTheme();
  KestBorder::Ptr border =
      KestBorder::all({.color = theme.colorScheme()->border(), .width = 1})->merge(bar.border);
  border = border->merge(props.border);
  KestBorderFields patch;
  patch.radius = props.radius ? props.radius : bar.radius;
  patch.padding = props.padding ? props.padding : bar.padding;
  border = border->copyWith(patch);
  static const ShadowList noShadows = std::make_shared<const std::vector<BoxShadow>>();
  return KestDecoration::create(
      {.border = border, .color = props.backgroundColor, .shadows = noShadows});
}

KestMenubar::KestMenubar(std::vector<KestMenubarItem *> items, Props props, QWidget *parent)
    : KestDecorator(nullptr, nullptr, false, parent), _props(std::move(props)),
      _controller(new KestMenubarController(this)) {
  installMenubarAccessible();
  new MenubarProvider(this, _controller);
  _row = new KestFlex(Axis::horizontal);
  _row->flexLayout()->setMainAxisSize(MainAxisSize::min);
  setChild(_row);
  connect(_controller, &KestMenubarController::changed, this, &KestMenubar::syncMenus);
  // A menu does not outlive the focus going elsewhere: a dialog opened
  // under it, a control clicked.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
    if (!_switching && now && !inMenubar(now) && _controller->selectedIndex())
      _controller->clear();
  });
  setItems(std::move(items));
  qApp->installEventFilter(this);
  KestMenubar::refresh();
}

KestMenubar::~KestMenubar() { qApp->removeEventFilter(this); }

bool KestMenubar::eventFilter(QObject *watched, QEvent *event) {
  // The window's own copy of each key, before any widget in it: F10, or
  // Alt pressed and released alone, goes to the bar and back out of it.
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
    return false;
  if (!isVisible() || !window() || watched != window()->windowHandle())
    return false;
  const auto *key = static_cast<QKeyEvent *>(event);
  if (type == QEvent::KeyPress && activeKey(key))
    return true;
  if (key->isAutoRepeat())
    return false;
  const bool alt = key->key() == Qt::Key_Alt;
  if (type == QEvent::KeyPress) {
    // Qt reports an Alt key's own event without or with its modifier.
    _altAlone = alt && !(key->modifiers() & ~Qt::KeyboardModifiers(Qt::AltModifier));
    if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::NoModifier)
      return false;
  } else if (!alt || !std::exchange(_altAlone, false)) {
    return false;
  }
  toggleFocus();
  return true;
}

bool KestMenubar::activeKey(const QKeyEvent *key) {
  if (!_controller->selectedIndex())
    return false;
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  const bool modifierKey = key->key() == Qt::Key_Control || key->key() == Qt::Key_Shift ||
                           key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta;
  // A shortcut acts on what is under the menu, which must not stay open
  // over its outcome; the key goes on to it.
  if (!modifierKey && modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
    _controller->clear();
    return false;
  }
  if (modifiers != Qt::NoModifier)
    return false;
  QWidget *focus = QApplication::focusWidget();
  const bool inBar = !focus || inMenubar(focus);
  switch (key->key()) {
  case Qt::Key_Escape:
    // A menu holding the focus closes itself; one the focus is not in (a
    // pointer opened it over a field) closes here.
    if (focus && inMenubar(focus))
      return false;
    _controller->clear();
    return true;
  case Qt::Key_Left:
  case Qt::Key_Right:
  case Qt::Key_Home:
  case Qt::Key_End:
    if (!inBar || menusTakeArrow(focus, key->key()))
      return false;
    step(key->key());
    return true;
  default:
    return false;
  }
}

void KestMenubar::step(int key) {
  std::vector<int> shown;
  for (const auto &item : _items)
    if (item && item->isVisible())
      shown.push_back(item->index());
  if (shown.empty())
    return;
  const int n = int(shown.size());
  const auto at = std::find(shown.begin(), shown.end(), _controller->selectedIndex().value_or(-1));
  const int i = at == shown.end() ? 0 : int(at - shown.begin());
  int next = i;
  if (key == Qt::Key_Home)
    next = 0;
  else if (key == Qt::Key_End)
    next = n - 1;
  else
    next = (i + (key == Qt::Key_Right ? 1 : n - 1)) % n;
  _controller->setSelectedIndex(shown[next]);
}

void KestMenubar::toggleFocus() {
  if (_controller->selectedIndex()) {
    _controller->clear();
    return;
  }
  // The first menu opens with the focus in it; the titles take none.
  for (const auto &item : _items)
    if (item && item->isVisible()) {
      _controller->setSelectedIndex(item->index());
      return;
    }
}

void KestMenubar::setProps(Props props) {
  if (props == _props)
    return;
  _props = std::move(props);
  refresh();
}

void KestMenubar::setItems(std::vector<KestMenubarItem *> items) {
  // Later: a choice in an old item's menu may be what replaced them.
  for (const auto &old : _items)
    if (old) {
      _row->flexLayout()->removeWidget(old);
      old->popoverController()->hide();
      old->hide();
      old->deleteLater();
    }
  _items.clear();
  _controller->clear();
  int index = 0;
  for (KestMenubarItem *item : items) {
    KestIndexProvider::attach(item, index++);
    _row->flexLayout()->addWidget(item);
    item->show();
    _items.emplace_back(item);
  }
}

void KestMenubar::syncMenus() {
  const QScopedValueRollback switching(_switching, true);
  const std::optional<int> selected = _controller->selectedIndex();
  KestMenubarItem *next = nullptr;
  KestMenubarItem *open = nullptr;
  for (const auto &item : _items) {
    if (item && item->index() == selected)
      next = item;
    else if (item && item->isOpen())
      open = item;
  }
  // From one open menu to the next (Left, Right, a hover) the focus goes
  // straight across, and the next hands it back where the first was opened
  // from: the control under the menus never hears of the move.
  QWidget *focus = QApplication::focusWidget();
  QWidget *across = next && open && !next->isOpen() && open->popover() && focus && inMenubar(focus)
                        ? open->popover()->focusReturn()
                        : nullptr;
  if (across && !inMenubar(across)) {
    next->popoverController()->show();
    if (next->isOpen() && next->popover())
      next->popover()->setFocusReturn(across);
  }
  // Otherwise the old menu closes before the new one opens, so the focus
  // the first took is back before the second takes it.
  for (const auto &item : _items)
    if (item && item != next)
      item->popoverController()->hide();
  if (next)
    next->popoverController()->show();
}

void KestMenubar::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    KestDecoration::Ptr next = resolveMenubarDecoration(_props, *theme);
    if (!contract::fieldEquals(next, decoration())) {
      setDecoration(std::move(next)); // refreshes again
      return;
    }
  }
  KestDecorator::refresh();
}

} // namespace kest

#include "moc_menubar.cpp"
