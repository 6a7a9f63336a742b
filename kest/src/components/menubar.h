#pragma once

#include "kest/src/components/context_menu.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/theme/components/menubar.h"

#include <QObject>
#include <QPointer>

class QKeyEvent;

#include <optional>
#include <vector>

namespace kest {

class KestThemeData;

// Which item of a menu bar is active; `changed` only on a change.
class KestMenubarController : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  std::optional<int> selectedIndex() const { return _selectedIndex; }
  void setSelectedIndex(std::optional<int> index) {
    if (index == _selectedIndex)
      return;
    _selectedIndex = index;
    emit changed();
  }
  void clear() { setSelectedIndex(std::nullopt); }

signals:
  void changed();

private:
  std::optional<int> _selectedIndex;
};

// One top-level entry of a menu bar: a ghost button that drops its menu
// down while it is the bar's active item. Once an item is active, hovering
// another switches to it; a press or a keyboard focus makes an item active,
// and its menu's closing ends that. The titles are not in the Tab chain.
class KestMenubarItem : public KestContextMenu {
  Q_OBJECT
public:
  explicit KestMenubarItem(QWidget *label, KestMenuItems items = {}, QWidget *parent = nullptr);
  ~KestMenubarItem() override;

  KestMenuItemButton *button() const { return _button; }
  KestPopoverController *popoverController() const { return _popoverController; }
  // Read from the bar in every refresh.
  KestMenubarController *menubarController() const { return _menubar; }
  int index() const { return _index; }
  bool isSelected() const;

protected:
  void refresh() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void follow(KestMenubarController *controller);
  void select();
  void press();
  // Gives the focus, when the bar holds it, back to where it was before.
  void leaveBar();

  KestMenuItemButton *_button;
  KestPopoverController *_popoverController;
  QPointer<KestMenubarController> _menubar;
  int _index = 0;
  Qt::FocusReason _focusReason = Qt::OtherFocusReason;
  // The focus came as Qt moved it off a widget hidden or disabled.
  bool _focusHandedOn = false;
};

struct KestMenubarProps {
  // Absent: the menu-bar theme's.
  std::optional<BorderRadius> radius;
  std::optional<EdgeInsets> padding;
  // Absent: no fill.
  std::optional<Color> backgroundColor;
  // Merged over the theme's (one that does not merge replaces it).
  KestBorder::Ptr border;

  bool operator==(const KestMenubarProps &other) const;
};

// The bar's decoration: a 1-wide border in the scheme's border colour under
// the theme's and the bar's own, the radius and padding on that border, the
// bar's fill and no shadows.
KestDecoration::Ptr resolveMenubarDecoration(const KestMenubarProps &props,
                                             const KestThemeData &theme);

// A row of menu-bar items in a decorated strip, at most one menu open: the
// bar's controller says which.
class KestMenubar : public KestDecorator {
  Q_OBJECT
public:
  using Props = KestMenubarProps;

  explicit KestMenubar(std::vector<KestMenubarItem *> items = {}, Props props = {},
                       QWidget *parent = nullptr);
  ~KestMenubar() override;

  const Props &props() const { return _props; }
  void setProps(Props props);
  // Takes the items; the ones before go once the current event is done.
  void setItems(std::vector<KestMenubarItem *> items);
  const std::vector<QPointer<KestMenubarItem>> &items() const { return _items; }

  KestMenubarController *controller() const { return _controller; }

protected:
  void refresh() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void syncMenus();
  // F10 or Alt alone: opens the first menu with the focus in it, or closes
  // the open one.
  void toggleFocus();
  // The keys of an active bar: Left and Right to the neighbouring menu
  // (wrapping), Home and End to the first and last, Escape for a menu the
  // focus is not in; a shortcut closes the menu. Answers whether the key
  // was taken.
  bool activeKey(const QKeyEvent *key);
  void step(int key);

  Props _props;
  KestMenubarController *_controller;
  KestFlex *_row;
  std::vector<QPointer<KestMenubarItem>> _items;
  bool _altAlone = false;
  // One menu closes for the next: the focus it hands back is no leaving.
  bool _switching = false;
};

} // namespace kest
