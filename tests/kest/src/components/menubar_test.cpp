#include "kest/src/components/menubar.h"
#include "kest/src/raw_components/separator.h"
#include "tests/kest/src/components/menu_fixtures.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace kest {
namespace {

using namespace std::chrono_literals;
using test::entry;
using test::entryAt;

KestMenubarItem *menu(const QString &label, KestMenuItems items) {
  return new KestMenubarItem(new KestText({.text = label}), std::move(items));
}

// The studio's settings: square, 4 by 2, the background, no border of its own.
KestMenubarProps studioBar(const KestThemeData &theme) {
  return {.radius = BorderRadius::zero(),
          .padding = EdgeInsets::symmetric(4, 2),
          .backgroundColor = theme.colorScheme()->background(),
          .border = KestBorder::none()};
}

// File, View and Help at the top-left of the page.
struct BarScene : test::MenuHost {
  BarScene() {
    bar = new KestMenubar(
        {menu("File", {entry({.label = "New Project",
                              .onPressed = [this] { ++chosen; },
                              .trailingText = "Ctrl+N"}),
                       entry({.label = "Open Recent",
                              .items = {entry({.label = "alpha"})},
                              .chevron = true})}),
         menu("View", {entry({.label = "Appearance"})}),
         menu("Help", {entry({.label = "About Tarnwick", .onPressed = [this] { ++chosen; }})})},
        studioBar(*test::lightTheme()), page);
    bar->setGeometry(QRect(QPoint(0, 0), bar->sizeHint()));
    show();
  }

  KestMenubarItem *item(int i) const { return bar->items()[std::size_t(i)]; }
  QPoint button(int i) const { return test::centreOf(item(i)->button()); }
  bool open(int i) const { return item(i)->popoverController()->isOpen(); }
  std::optional<int> selected() const { return bar->controller()->selectedIndex(); }
  QColor fillAt(int i) {
    const QImage image = host.render();
    const QRect box = test::boxInWindow(item(i)->button());
    return test::probe(image, QPointF(box.left() + 3, box.top() + 3));
  }

  KestMenubar *bar;
  int chosen = 0;
};

TEST(KestMenubarController, NotifiesOnlyOnAChange) {
  KestMenubarController controller;
  int changes = 0;
  QObject::connect(&controller, &KestMenubarController::changed, [&] { ++changes; });
  controller.clear();
  controller.setSelectedIndex(1);
  controller.setSelectedIndex(1);
  controller.setSelectedIndex(2);
  controller.clear();
  controller.clear();
  EXPECT_EQ(changes, 3);
}

TEST(KestMenubar, IdleHoverOnlyHighlightsAndAPressOpensItsMenu) {
  BarScene scene;
  const Color muted = test::lightTheme()->colorScheme()->muted();
  scene.pointer->moveTo(scene.button(1));
  EXPECT_FALSE(scene.selected());
  EXPECT_FALSE(scene.open(1));
  EXPECT_TRUE(test::closeTo(scene.fillAt(1), muted));

  scene.pointer->click(scene.button(0));
  EXPECT_EQ(scene.selected(), 0);
  EXPECT_TRUE(scene.open(0));
  // The menu hangs from the button's bottom-start corner, moved by (-4, 8).
  const QRect button = test::boxInWindow(scene.item(0)->button());
  const QRect panel = KestWidget::boxGeometry(scene.item(0)->popover()->portal()->entry());
  EXPECT_EQ(panel.topLeft(), button.bottomLeft() + QPoint(-4, 9));

  // Pressing the open menu's button again keeps it open.
  scene.pointer->click(scene.button(0));
  EXPECT_TRUE(scene.open(0));
}

TEST(KestMenubar, AMenuOpenedByItsControllerMakesItsItemTheActiveOne) {
  BarScene scene;
  const Color muted = test::lightTheme()->colorScheme()->muted();
  scene.pointer->moveTo(QPointF(600, 400));
  scene.item(1)->popoverController()->show();
  scene.settle();
  EXPECT_EQ(scene.selected(), 1);
  EXPECT_TRUE(test::closeTo(scene.fillAt(1), muted));
  scene.item(2)->popoverController()->show();
  EXPECT_EQ(scene.selected(), 2);
  EXPECT_FALSE(scene.open(1));
  EXPECT_TRUE(scene.open(2));
}

TEST(KestMenubar, HoverSwitchesMenusOnceOneIsActiveClosingTheOldFirst) {
  BarScene scene;
  scene.pointer->click(scene.button(0));
  scene.settle();
  std::vector<std::pair<int, bool>> order;
  for (int i : {0, 1})
    QObject::connect(scene.item(i)->popoverController(), &KestPopoverController::changed,
                     [&, i] { order.emplace_back(i, scene.open(i)); });
  scene.pointer->moveTo(scene.button(1));
  EXPECT_EQ(scene.selected(), 1);
  EXPECT_FALSE(scene.open(0));
  EXPECT_TRUE(scene.open(1));
  EXPECT_EQ(order, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}}));
}

// However a menu closes, its title takes the closed fill and the focus goes
// back to the field that had it.
TEST(KestMenubar, AChoiceOrEscapeClosesTheMenuReturningTheFillAndTheFocus) {
  BarScene scene;
  const Color background = test::lightTheme()->colorScheme()->background();
  auto *field = new test::Box({60, 24}, scene.page);
  field->setFocusPolicy(Qt::StrongFocus);
  field->setGeometry(20, 200, 60, 24);
  field->show();
  field->setFocus(Qt::MouseFocusReason);
  const std::vector<std::pair<const char *, std::function<void()>>> closings = {
      {"a choice", [&] { scene.pointer->click(test::centreOf(entryAt(scene.item(2), 0)->button())); }},
      {"Escape", [&] { test::sendKey(&scene.host, Qt::Key_Escape); }},
  };
  for (const auto &[name, close] : closings) {
    SCOPED_TRACE(name);
    scene.pointer->click(scene.button(2));
    scene.settle();
    ASSERT_TRUE(scene.open(2));
    close();
    scene.settle();
    EXPECT_FALSE(scene.open(2));
    EXPECT_FALSE(scene.selected());
    EXPECT_EQ(QApplication::focusWidget(), field);
    scene.pointer->moveTo(QPointF(600, 400));
    scene.settle();
    EXPECT_TRUE(test::closeTo(scene.fillAt(2), background));
    // With no menu active, hovering another title opens nothing.
    scene.pointer->moveTo(scene.button(1));
    EXPECT_FALSE(scene.open(1));
    scene.pointer->moveTo(QPointF(600, 400));
  }
  EXPECT_EQ(scene.chosen, 1);
  // A press opens the closed menu again.
  scene.pointer->click(scene.button(2));
  EXPECT_TRUE(scene.open(2));
}

// F10, or Alt alone, opens the first menu with the focus in it and closes it
// again, the focus back where it was.
TEST(KestMenubar, F10OrAltAloneGoesToTheBarAndBack) {
  BarScene scene;
  auto *field = new test::Box({60, 24}, scene.page);
  field->setFocusPolicy(Qt::StrongFocus);
  field->setGeometry(20, 200, 60, 24);
  field->show();
  field->setFocus(Qt::MouseFocusReason);
  const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {{Qt::Key_F10, Qt::NoModifier},
                                                                       {Qt::Key_Alt, Qt::AltModifier}};
  for (const auto &[key, modifiers] : keys) {
    SCOPED_TRACE(int(key));
    test::sendKey(&scene.host, key, modifiers);
    scene.settle();
    ASSERT_TRUE(scene.open(0));
    EXPECT_TRUE(test::focusInside(scene.item(0)->popover()->panel()));
    test::sendKey(&scene.host, key, modifiers);
    scene.settle();
    EXPECT_FALSE(scene.open(0));
    EXPECT_FALSE(scene.selected());
    EXPECT_EQ(QApplication::focusWidget(), field);
  }
  // Alt with another key is no trip to the bar.
  QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  QApplication::sendEvent(scene.host.windowHandle(), &altDown);
  test::sendKey(&scene.host, Qt::Key_X, Qt::AltModifier);
  QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QApplication::sendEvent(scene.host.windowHandle(), &altUp);
  EXPECT_FALSE(scene.selected());
}

// A field outside the bar holding the focus, where it comes back to.
test::Box *focusedField(BarScene &scene) {
  auto *field = new test::Box({60, 24}, scene.page);
  field->setObjectName("field");
  field->setFocusPolicy(Qt::StrongFocus);
  field->setGeometry(20, 200, 60, 24);
  field->show();
  field->setFocus(Qt::MouseFocusReason);
  return field;
}

// What a screen reader hears as a menu opens: a menu under its title,
// focused, of menu items; the focus event and the focused state agree.
TEST(KestMenubar, AnOpenMenuIsAFocusedMenuUnderItsTitleOfMenuItems) {
  BarScene scene;
  focusedField(scene);
  QObject watch;
  QWidget *lastFocusIn = nullptr;
  QObject::connect(qApp, &QApplication::focusChanged, &watch, [&](QWidget *, QWidget *now) { lastFocusIn = now; });
  const std::vector<std::pair<const char *, std::function<void()>>> openings = {
      {"F10", [&] { test::sendKey(&scene.host, Qt::Key_F10); }},
      {"a click", [&] { scene.pointer->click(scene.button(0)); }},
  };
  for (const auto &[name, open] : openings) {
    SCOPED_TRACE(name);
    open();
    scene.settle();
    ASSERT_TRUE(scene.open(0));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus, scene.item(0)->column());
    EXPECT_EQ(lastFocusIn, focus);
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(focus);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    EXPECT_EQ(menu->text(QAccessible::Name), "File");
    EXPECT_TRUE(menu->state().focused);
    EXPECT_TRUE(menu->state().focusable);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(entryAt(scene.item(0), 0)->button())->role(),
              QAccessible::MenuItem);
    // The menu is no button: Enter chooses nothing. Down goes to the first
    // entry, Up from there to the last, whose submenu opens and leaves the
    // focus on its entry, so Up and Down go on through the menu. Right takes
    // the focus into the submenu, a menu under its name; Left gives it back
    // to the entry, and so does Escape, which closes one level.
    test::sendKey(&scene.host, Qt::Key_Return);
    EXPECT_EQ(scene.chosen, 0);
    test::sendKey(&scene.host, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), entryAt(scene.item(0), 0)->button());
    test::sendKey(&scene.host, Qt::Key_Up);
    scene.settle();
    KestContextMenuItem *recent = entryAt(scene.item(0), 1);
    ASSERT_TRUE(recent->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), recent->button());
    test::sendKey(&scene.host, Qt::Key_Down);
    scene.settle();
    EXPECT_EQ(QApplication::focusWidget(), entryAt(scene.item(0), 0)->button());
    EXPECT_FALSE(recent->isOpen());
    test::sendKey(&scene.host, Qt::Key_Up);
    scene.settle();
    ASSERT_TRUE(recent->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), recent->button());
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      test::sendKey(&scene.host, Qt::Key_Right);
      scene.settle();
      ASSERT_TRUE(recent->isOpen());
      EXPECT_EQ(QApplication::focusWidget(), recent->column());
      EXPECT_EQ(QAccessible::queryAccessibleInterface(recent->column())->text(QAccessible::Name), "Open Recent");
      test::sendKey(&scene.host, round == 0 ? Qt::Key_Left : Qt::Key_Escape);
      scene.settle();
      EXPECT_EQ(QApplication::focusWidget(), recent->button());
    }
    test::sendKey(&scene.host, Qt::Key_Escape);
    scene.settle();
    EXPECT_FALSE(scene.selected());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "field");
  }
}

// In the bar Left and Right open the neighbouring menu, wrapping, Home and
// End the first and last; Escape closes the menu and leaves the bar.
TEST(KestMenubar, LeftRightHomeAndEndMoveAlongTheBarWrapping) {
  BarScene scene;
  QWidget *field = focusedField(scene);
  test::sendKey(&scene.host, Qt::Key_F10);
  scene.settle();
  std::vector<int> visited;
  for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End}) {
    test::sendKey(&scene.host, key);
    scene.settle();
    const int at = scene.selected().value_or(-1);
    visited.push_back(at);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(scene.open(at));
    EXPECT_EQ(QApplication::focusWidget(), scene.item(at)->column()) << "after key " << int(key);
  }
  EXPECT_EQ(visited, (std::vector<int>{1, 2, 0, 2, 0, 2}));
  test::sendKey(&scene.host, Qt::Key_Escape);
  scene.settle();
  EXPECT_FALSE(scene.selected());
  EXPECT_FALSE(scene.open(2));
  EXPECT_EQ(QApplication::focusWidget(), field);
}

// Along the bar the focus goes from menu to menu, from a submenu too,
// never back to the control under them on the way; Escape then hands it
// back there.
TEST(KestMenubar, MovingAlongTheBarLeavesTheControlUnderTheMenusAlone) {
  BarScene scene;
  QWidget *field = focusedField(scene);
  int onField = 0;
  QObject watch;
  QObject::connect(qApp, &QApplication::focusChanged, &watch, [&](QWidget *, QWidget *now) { onField += now == field; });
  const std::vector<std::pair<const char *, std::vector<Qt::Key>>> walks = {
      {"Right", {Qt::Key_Right}},
      {"Left", {Qt::Key_Left}},
      {"Right from a submenu", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Right}},
  };
  for (const auto &[name, keys] : walks) {
    SCOPED_TRACE(name);
    test::sendKey(&scene.host, Qt::Key_F10);
    scene.settle();
    for (Qt::Key key : keys) {
      test::sendKey(&scene.host, key);
      scene.settle();
    }
    EXPECT_NE(scene.selected().value_or(0), 0);
    EXPECT_TRUE(test::focusInside(scene.item(scene.selected().value_or(0))->column()));
    EXPECT_EQ(onField, 0);
    test::sendKey(&scene.host, Qt::Key_Escape);
    scene.settle();
    EXPECT_FALSE(scene.selected());
    EXPECT_EQ(QApplication::focusWidget(), field);
    onField = 0;
  }
}

// However it was opened, Escape closes a menu; and none stays open over
// what a shortcut does or a control that takes the focus from it.
TEST(KestMenubar, AMenuClosesOnEscapeAShortcutOrTheFocusGoingElsewhere) {
  BarScene scene;
  QWidget *field = focusedField(scene);
  auto *other = new test::Box({60, 24}, scene.page);
  other->setFocusPolicy(Qt::StrongFocus);
  other->setGeometry(100, 200, 60, 24);
  other->show();
  const std::vector<std::pair<const char *, std::function<void()>>> closings = {
      {"Escape", [&] { test::sendKey(&scene.host, Qt::Key_Escape); }},
      {"Ctrl+Shift+R", [&] { test::sendKey(&scene.host, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier); }},
      {"another control's focus", [&] { other->setFocus(Qt::OtherFocusReason); }},
  };
  for (const auto &[name, close] : closings) {
    SCOPED_TRACE(name);
    field->setFocus(Qt::MouseFocusReason);
    // One menu, then another, by pointer.
    scene.pointer->click(scene.button(2));
    scene.settle();
    scene.pointer->click(scene.button(1));
    scene.settle();
    ASSERT_TRUE(scene.open(1));
    ASSERT_FALSE(scene.open(2));
    close();
    scene.settle();
    EXPECT_FALSE(scene.open(1));
    EXPECT_FALSE(scene.selected());
  }
}

TEST(KestMenubar, ATapOnTheEmptyWindowClosesAndSelectsNothing) {
  BarScene scene;
  scene.pointer->click(scene.button(1));
  scene.settle();
  // A tap in the menu (its padding, clear of the entries) or on another
  // button is no tap outside.
  const QRect panel = KestWidget::boxGeometry(scene.item(1)->popover()->portal()->entry());
  scene.pointer->click(QPointF(panel.center().x(), panel.top() + 2));
  EXPECT_TRUE(scene.open(1));
  scene.pointer->click(scene.button(2));
  EXPECT_EQ(scene.selected(), 2);
  scene.pointer->click(QPointF(400, 300));
  EXPECT_FALSE(scene.selected());
  EXPECT_FALSE(scene.open(2));
  scene.settle();
  EXPECT_TRUE(test::closeTo(scene.fillAt(2), test::lightTheme()->colorScheme()->background()));
}

TEST(KestMenubar, KeyboardFocusOpensAMenuAndAReturningFocusDoesNotTakeTheBarBack) {
  BarScene scene;
  // The window's activation gave no title the focus, and opened nothing.
  EXPECT_FALSE(scene.selected());
  EXPECT_NE(QApplication::focusWidget(), scene.item(0)->button());
  scene.item(0)->button()->setFocus(Qt::TabFocusReason);
  test::ManualClock::flush();
  EXPECT_EQ(scene.selected(), 0);
  ASSERT_TRUE(scene.open(0));
  EXPECT_TRUE(test::focusInside(scene.item(0)->popover()->panel()));
  scene.settle();

  // File's closing hands the focus back to its button; View stays.
  scene.pointer->moveTo(scene.button(1));
  scene.settle();
  EXPECT_EQ(scene.selected(), 1);
  EXPECT_FALSE(scene.open(0));
  EXPECT_TRUE(scene.open(1));
  EXPECT_TRUE(test::focusInside(scene.item(1)->popover()->panel()));
}

// A dialog's button disabled as it is pressed, or hidden with its route:
// Qt moves the focus on along the chain with a Tab's reason, never onto a
// title, and no menu opens.
TEST(KestMenubar, FocusPassedOnFromAWidgetThatWentAwayOpensNoMenu) {
  const std::vector<std::pair<const char *, std::function<void(QWidget *)>>> goings = {
      {"disabled", [](QWidget *w) { w->setEnabled(false); }},
      {"hidden", [](QWidget *w) { w->hide(); }},
  };
  for (const auto &[name, go] : goings) {
    SCOPED_TRACE(name);
    BarScene scene;
    auto *create = new test::Box({60, 24}, scene.page);
    create->setFocusPolicy(Qt::StrongFocus);
    create->setGeometry(20, 200, 60, 24);
    create->show();
    create->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), create);
    go(create);
    test::ManualClock::flush();
    EXPECT_FALSE(scene.open(0)) << "the File menu opened by itself";
    EXPECT_FALSE(scene.selected());
    EXPECT_NE(QApplication::focusWidget(), scene.item(0)->button()) << "Qt passed the focus to a title";
  }
}

TEST(KestMenubar, AccessibilityRolesNamesAndAnOutsideClientsChoice) {
  BarScene scene;
  QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(scene.bar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->role(), QAccessible::MenuBar);
  QAccessibleInterface *file = QAccessible::queryAccessibleInterface(scene.item(0)->button());
  EXPECT_EQ(file->role(), QAccessible::MenuItem);
  EXPECT_EQ(file->text(QAccessible::Name), "File");
  EXPECT_TRUE(file->state().hasPopup);
  EXPECT_FALSE(file->state().expanded);

  file->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(scene.open(0));
  EXPECT_TRUE(file->state().expanded);
  QAccessibleInterface *entryItem =
      QAccessible::queryAccessibleInterface(entryAt(scene.item(0), 0)->button());
  EXPECT_EQ(entryItem->text(QAccessible::Name), "New Project");
  entryItem->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(scene.chosen, 1);
  EXPECT_FALSE(scene.open(0));
}

TEST(KestMenubar, NewItemsFromAChoiceReplaceTheOldOnesOnceItIsDone) {
  BarScene scene;
  scene.pointer->click(scene.button(0));
  scene.settle();
  KestMenubar *bar = scene.bar;
  QPointer<KestMenubarItem> old = scene.item(0);
  entryAt(scene.item(0), 0)->setOnPressed([bar] {
    bar->setItems({menu("Datei", {entry({.label = "Neu"})})});
  });
  scene.pointer->click(test::centreOf(entryAt(scene.item(0), 0)->button()));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());
  ASSERT_EQ(bar->items().size(), 1u);
  EXPECT_FALSE(bar->controller()->selectedIndex());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(scene.item(0)->button())->text(QAccessible::Name), "Datei");
}

TEST(KestMenubarLook, TheBarsDecorationFollowsItsOwnFieldsThenTheTheme) {
  const auto theme = test::lightTheme();
  const auto plain = resolveMenubarDecoration({}, *theme);
  EXPECT_EQ(plain->border->radius, theme->menubarTheme()->radius);
  EXPECT_EQ(plain->border->padding, EdgeInsets::all(3));
  EXPECT_EQ(plain->border->top->color, theme->colorScheme()->border());
  EXPECT_EQ(plain->color, std::nullopt);
  EXPECT_TRUE(plain->shadows && plain->shadows->empty());

  const auto studio = resolveMenubarDecoration(studioBar(*theme), *theme);
  EXPECT_FALSE(studio->border->hasBorder());
  EXPECT_EQ(studio->border->radius, BorderRadius::zero());
  EXPECT_EQ(studio->border->padding, EdgeInsets::symmetric(4, 2));
  EXPECT_EQ(studio->color, theme->colorScheme()->background());
}

// Three bars in the studio's settings: idle, with View hovered, and with
// File open.
TEST(KestMenubar, Screenshots) {
  test::ManualClock clock;
  std::vector<KestMenubar *> bars;
  test::screenshots(
      QStringLiteral("menubar"), QSize(320, 250),
      [&](test::KitHost &host) {
        new KestOverlay(&host);
        new KestMouseAreaSurface(&host);
        auto *page = new QWidget(&host);
        page->setGeometry(host.rect());
        bars.clear();
        for (int y : {8, 44, 80}) {
          auto *bar = new KestMenubar(
              {menu("File",
                    {entry({.label = "New Project", .trailingText = "Ctrl+N"}),
                     entry({.label = "Open...", .trailingText = "Ctrl+O"}),
                     entry({.label = "Open Recent",
                            .props = {.enabled = false},
                            .items = {entry({.label = "alpha"})},
                            .chevron = true}),
                     [] { return new KestSeparator({.margin = EdgeInsets::symmetric(0, 4)}); },
                     entry({.label = "Quit", .trailingText = "Ctrl+Q"})}),
               menu("View", {entry({.label = "Appearance"})}), menu("Server", {}), menu("Logs", {}),
               menu("Help", {})},
              studioBar(*KestTheme::of(page)), page);
          bar->setGeometry(8, y, 304, bar->sizeHint().height());
          bars.push_back(bar);
        }
      },
      [&](test::KitHost &host) {
        test::Pointer pointer(&host);
        pointer.moveTo(QPointF(310, 240));
        pointer.moveTo(test::centreOf(bars[1]->items()[1]->button()));
        bars[2]->items()[0]->popoverController()->show();
        bars[2]->controller()->setSelectedIndex(0);
        clock.advance(200ms);
      });
}

} // namespace
} // namespace kest
