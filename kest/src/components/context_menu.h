#pragma once

#include "kest/src/components/button.h"
#include "kest/src/components/popover.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/components/context_menu.h"

#include "core/util/enum.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace kest {

class KestFocusable;
class KestMouseArea;
class KestThemeData;

// Makes one entry of a menu (normally a KestContextMenuItem or a
// KestSeparator); called each time a panel opens, since the panel's content
// is built anew.
using KestMenuItemFactory = std::function<QWidget *()>;
using KestMenuItems = std::vector<KestMenuItemFactory>;

// The tap group every menu panel and target is in, so a press in any of
// them is no tap outside the others.
inline const QString kKestContextMenuTapGroup = QStringLiteral("context-menu");

// Clears the focus when it is on `widget` or inside it (before it goes).
void clearFocusInside(QWidget *widget);
// Whether the menus answer this arrow key themselves, with the focus at
// `focus`: Right on an entry that has a submenu, Left inside a submenu. A
// menu bar leaves those keys to them.
bool menusTakeArrow(const QWidget *focus, int key);

// The button of a menu entry or a menu-bar item: announced as a menu item
// with its checked and expanded states, and pressable by an outside client.
class KestMenuItemButton : public KestButton {
  Q_OBJECT
public:
  explicit KestMenuItemButton(Props props = {}, QWidget *child = nullptr,
                              QWidget *parent = nullptr);

  void setOnPressed(std::function<void()> onPressed);
  // What an outside client's press action does: the button's own press.
  void press();

  // Absent: not checkable. Exclusive: one choice of a group, announced as a
  // radio button (the bridge has no radio menu item for Qt's roles).
  std::optional<bool> checked() const { return _checked; }
  bool exclusive() const { return _exclusive; }
  void setChecked(std::optional<bool> checked, bool exclusive = false);
  bool hasPopup() const { return _hasPopup; }
  bool expanded() const { return _expanded; }
  void setPopupState(bool hasPopup, bool expanded);

  // False: the button never takes the focus (a menu over a text field).
  void setFocusable(bool focusable);

protected:
  void refresh() override;

private:
  void announce();

  std::function<void()> _press;
  std::optional<bool> _checked;
  bool _exclusive = false;
  bool _hasPopup = false;
  bool _expanded = false;
  bool _focusable = true;
};

// The column of a menu's entries in its panel; announced as a pop-up menu.
class KestContextMenuPanel : public KestFlex {
  Q_OBJECT
public:
  explicit KestContextMenuPanel(QWidget *parent = nullptr);
};

struct KestContextMenuProps {
  // Absent: below the target, else above it.
  std::optional<KestPortalAnchor> anchor;
  // When set, the menu opens and closes as it changes.
  std::optional<bool> menuVisible;
  // The mouse-area group the target and the panel share; invalid: none.
  QVariant areaGroupId;
  // False: opening leaves the focus where it is and the entries take none.
  bool focusable = true;

  bool operator==(const KestContextMenuProps &) const = default;
};

// A target that opens a column of entries in a popover. Without entries it
// is just the target: no popover, no mouse area.
class KestContextMenu : public KestSingleChildHost {
  Q_OBJECT
public:
  using Props = KestContextMenuProps;

  explicit KestContextMenu(QWidget *target = nullptr, KestMenuItems items = {}, Props props = {},
                           QWidget *parent = nullptr);
  ~KestContextMenu() override;

  const Props &props() const { return _props; }
  void setProps(Props props);
  KEST_PROP(std::optional<KestPortalAnchor>, anchor, setAnchor)
  KEST_PROP(std::optional<bool>, menuVisible, setMenuVisible)
  KEST_PROP(QVariant, areaGroupId, setAreaGroupId)
  KEST_PROP(bool, focusable, setFocusable)

  QWidget *target() const { return _target; }
  // Takes `target` and deletes the one before.
  void setTarget(QWidget *target);

  const KestMenuItems &items() const { return _items; }
  // While the panel is open its column is rebuilt in place, and focus on an
  // entry goes to the entry at the same position.
  void setItems(KestMenuItems items);

  // The caller's controller (kept by the caller), or null for the menu's own.
  void setController(KestPopoverController *controller);
  KestPopoverController *controller();

  // Called with true when the pointer enters the target or the panel (or
  // anything of `areaGroupId`) and false when it leaves, on changes only.
  void setOnHoverChange(std::function<void(bool)> f) { _onHoverChange = std::move(f); }
  // A press outside every menu and target, and a press ending in the panel;
  // both only while the menu is open.
  void setOnTapOutside(std::function<void()> f) { _onTapOutside = std::move(f); }
  void setOnTapUpInside(std::function<void()> f) { _onTapUpInside = std::move(f); }

  bool isOpen() const {
    return _popover && _popover->controller() && _popover->controller()->isOpen();
  }
  void closeMenu();

  // Null without entries.
  KestPopover *popover() const { return _popover; }
  // The open panel's column, else null.
  KestContextMenuPanel *column() const { return _column; }

  // The topmost menu on `widget`'s logical chain (the one a chosen entry
  // closes), or null.
  static KestContextMenu *outermostOf(const QWidget *widget);

protected:
  void refresh() override;
  // Whether the next opening takes the focus, on top of `focusable`.
  void setOpensWithFocus(bool opensWithFocus);
  // Gives the focus to the open menu itself, announced under its title.
  void focusMenu();

private:
  void restructure();
  void applyPopoverProps();
  void applyConstraints();
  void hover(bool hovered);
  void fillColumn();
  QWidget *buildContent();

  Props _props;
  KestMenuItems _items;
  QPointer<QWidget> _target;
  QPointer<KestPopoverController> _externalController;
  KestPopoverController *_ownController = nullptr;
  KestPopover *_popover = nullptr;
  KestMouseArea *_targetArea = nullptr;
  QPointer<KestMouseArea> _panelArea;
  QPointer<KestContextMenuPanel> _column;
  std::function<void(bool)> _onHoverChange;
  std::function<void()> _onTapOutside;
  std::function<void()> _onTapUpInside;
  bool _hovered = false;
  bool _opensWithFocus = true;
};

// The observable selection of one entry: hovered (it or its submenu),
// focused (its button or anything in its submenu), and the entries of its
// submenu, whose selection keeps it selected. `changed` on every change of
// its own flags and of any registered sub-entry.
class KestContextMenuItemController : public QObject {
  Q_OBJECT
public:
  explicit KestContextMenuItemController(QVariant key, QObject *parent = nullptr);

  const QVariant &key() const { return _key; }
  bool hovered() const { return _hovered; }
  bool focused() const { return _focused; }
  bool selected() const;

  void setHovered(bool hovered);
  void setFocused(bool focused);
  // Drops its own selection and its sub-entries' until one is set anew: a
  // sibling opened its submenu, so the focus left on this entry no longer
  // keeps this one's open.
  void yield();

  void registerSubItem(KestContextMenuItemController *controller);
  void unregisterSubItem(KestContextMenuItemController *controller);

signals:
  void changed();

private:
  QVariant _key;
  bool _hovered = false;
  bool _focused = false;
  std::vector<QPointer<KestContextMenuItemController>> _subItems;
};

#define KEST_CONTEXT_MENU_ITEM_VARIANT(V) V(primary) V(inset)
TARNWICK_ENUM(KestContextMenuItemVariant, KEST_CONTEXT_MENU_ITEM_VARIANT)

struct KestContextMenuItemProps {
  // Inset lines the label up with the labels of entries that show an icon.
  KestContextMenuItemVariant variant = KestContextMenuItemVariant::primary;
  bool enabled = true;
  // Announced to accessibility: absent is not checkable.
  std::optional<bool> checked;
  // With `checked`: one choice of a group (the theme mode), not a toggle.
  bool exclusive = false;

  bool operator==(const KestContextMenuItemProps &) const = default;
};

// How an entry looks for its props, the theme and its selection.
struct KestContextMenuItemLook {
  EdgeInsets itemPadding;
  EdgeInsets leadingPadding;
  EdgeInsets trailingPadding;
  KestButtonProps button;
  TextStyle trailingStyle;
  KestAnchorAuto submenuAnchor{Offset{}, alignment::bottomRight, alignment::topRight};
};

// `selected`: hovered or focused with its submenu; `highlighted`: selected
// or the button hovered; `inSubmenu`: the entry is in a submenu. A disabled
// entry is never either.
// `menu` is normally the theme's context-menu theme.
KestContextMenuItemLook resolveContextMenuItem(const KestContextMenuItemProps &props,
                                               const KestContextMenuTheme &menu,
                                               const KestThemeData &theme, bool selected,
                                               bool highlighted, bool inSubmenu);

// One entry: a full-width button with an optional leading icon, the label
// and an optional trailing view (a shortcut text, a chevron). With
// sub-entries it is the target of its own submenu, open while the entry is
// selected; without, a press runs `onPressed` and closes the outermost menu.
// The entry drives the menu props it inherits.
class KestContextMenuItem : public KestContextMenu {
  Q_OBJECT
public:
  using ItemProps = KestContextMenuItemProps;

  explicit KestContextMenuItem(ItemProps props, QWidget *label, QWidget *leading = nullptr,
                               QWidget *trailing = nullptr, KestMenuItems items = {},
                               QWidget *parent = nullptr);
  ~KestContextMenuItem() override;

  const ItemProps &itemProps() const { return _itemProps; }
  void setItemProps(ItemProps props);

  void setOnPressed(std::function<void()> f) { _onPressed = std::move(f); }
  void setOnTapDown(std::function<void()> f);
  void setSubItems(KestMenuItems items);

  KestMenuItemButton *button() const { return _button; }
  KestContextMenuItemController *itemController() const { return _controller; }
  KestContextMenuItemController *parentItemController() const { return _parent; }
  bool selected() const { return _selected; }
  const KestContextMenuItemLook &look() const { return _look; }
  // Right on the entry takes the focus into its open submenu, Left there
  // gives it back to the entry.
  void enterSubmenu();
  void leaveSubmenu();

protected:
  void refresh() override;
  bool event(QEvent *event) override;

private:
  void scheduleSync();
  void sync();
  void press();
  void findParent();
  void closeSiblings();

  ItemProps _itemProps;
  KestMenuItemButton *_button = nullptr;
  KestStatesController *_states = nullptr;
  KestContextMenuItemController *_controller = nullptr;
  QPointer<KestContextMenuItemController> _parent;
  KestFocusable *_focusable = nullptr;
  KestSingleChildHost *_leadingHost = nullptr;
  KestSingleChildHost *_trailingHost = nullptr;
  KestDefaultTextStyle *_trailingStyle = nullptr;
  std::function<void()> _onPressed;
  KestContextMenuItemLook _look;
  bool _parentLooked = false;
  bool _syncQueued = false;
  bool _selected = false;
  bool _entering = false; // Right asked for the focus in the submenu
  bool _entryKeys = false;
};

} // namespace kest
