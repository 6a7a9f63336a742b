#pragma once

// Menus on a shown host with an overlay and a hover surface, and the ways
// tests reach their entries.
#include "kest/src/components/context_menu.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/raw_components/overlay/overlay_fixtures.h"
#include "tests/kest/support/manual_clock.h"

#include <QApplication>
#include <QKeyEvent>

#include <optional>

namespace kest::test {

inline constexpr char32_t kCheckGlyph = 0xE06C;
inline constexpr char32_t kChevronGlyph = 0xE06F;

struct EntrySpec {
  QString label;
  KestContextMenuItemProps props = {};
  KestMenuItems items = {};
  std::function<void()> onPressed = {};
  std::optional<char32_t> leadingIcon = {};
  std::optional<QString> trailingText = {};
  bool chevron = false;
};

inline KestContextMenuItem *makeEntry(const EntrySpec &spec) {
  QWidget *leading =
      spec.leadingIcon ? new KestIcon({.icon = IconData{*spec.leadingIcon}}) : nullptr;
  QWidget *trailing = nullptr;
  if (spec.chevron)
    trailing = new KestIcon({.icon = IconData{kChevronGlyph}});
  else if (spec.trailingText)
    trailing = new KestText({.text = *spec.trailingText});
  auto *item = new KestContextMenuItem(spec.props, new KestText({.text = spec.label}), leading,
                                       trailing, spec.items);
  item->setOnPressed(spec.onPressed);
  return item;
}

inline KestMenuItemFactory entry(EntrySpec spec) {
  return [spec] { return makeEntry(spec); };
}

// The open panel's entries of `menu` (an entry's own submenu too).
inline KestContextMenuItem *entryAt(KestContextMenu *menu, int index) {
  if (!menu || !menu->column())
    return nullptr;
  QLayoutItem *item = menu->column()->flexLayout()->itemAt(index);
  return item ? qobject_cast<KestContextMenuItem *>(item->widget()) : nullptr;
}

// A widget's box in its window's coordinates.
inline QRect boxInWindow(QWidget *widget) {
  auto *kit = qobject_cast<KestWidget *>(widget);
  const QRect box = kit ? kit->box() : widget->rect();
  return QRect(widget->mapTo(widget->window(), box.topLeft()), box.size());
}

inline QPoint centreOf(QWidget *widget) { return boxInWindow(widget).center(); }

inline bool focusInside(const QWidget *widget) {
  const QWidget *focus = QApplication::focusWidget();
  return focus && widget && (focus == widget || widget->isAncestorOf(focus));
}

// A key through the window, as the platform sends it.
inline void sendKey(QWidget *topLevel, Qt::Key key,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(topLevel->windowHandle(), &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(topLevel->windowHandle(), &release);
  ManualClock::flush();
}

// A shown, active 640 by 480 host with an overlay, a hover surface and a
// page, and the pointer parked in its bottom-right corner.
struct MenuHost {
  explicit MenuHost(KestThemeData::Ptr theme = lightTheme())
      : host(std::move(theme), QSize(640, 480)) {
    new KestOverlay(&host);
    new KestMouseAreaSurface(&host);
    page = new Box({640, 480}, &host);
    page->setGeometry(0, 0, 640, 480);
  }

  void show() {
    host.show();
    QApplication::setActiveWindow(&host);
    pointer.emplace(&host);
    pointer->moveTo(QPointF(630, 470));
  }
  void settle() { clock.advance(std::chrono::milliseconds(200)); }

  ManualClock clock;
  KitHost host;
  Box *page;
  std::optional<Pointer> pointer;
};

} // namespace kest::test
