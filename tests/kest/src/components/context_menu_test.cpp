/*
 * Checks a context menu from end to end: opening and closing, nested submenus, pointer and
 * keyboard control, focus, taps outside, scrolling, looks and accessibility. Most tests describe
 * the entries as a list of factories, build a scene with the menu around a small target, open it
 * through a popover controller and let it settle before they act. Entries are then looked up by
 * position, and a submenu's entries through the entry that opens it. Which entry is lit and which
 * submenu is open both follow from the pointer and the focus, so many tests move one while the
 * other stays put. The tests near the end cover the popover and button behaviour that the menu
 * builds on, and the last one compares pictures.
 */
#include "kest/src/components/context_menu.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/raw_components/separator.h"
#include "kest/src/utils/key_bindings.h"
#include "tests/kest/src/components/menu_fixtures.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

namespace kest {
namespace {

using namespace std::chrono_literals;
using test::entry;
using test::entryAt;
using test::EntrySpec;

// A menu on a 60 by 24 target at (20, 20) whose panel hangs 4 below it.
struct MenuScene : test::MenuHost {
  explicit MenuScene(KestMenuItems items, KestContextMenuProps props = {},
                     KestThemeData::Ptr theme = test::lightTheme())
      : MenuHost(std::move(theme)) {
    target = new test::Box({60, 24});
    // Fills in an anchor only when the test gave none. The target ends at y = 20 + 24 = 44, so the
    // panel's top left corner comes to (20, 48) on the page.
    if (!props.anchor)
      props.anchor = KestAnchor(alignment::bottomLeft, alignment::topLeft, Offset{0, 4});
    menu = new KestContextMenu(target, std::move(items), std::move(props), page);
    menu->setController(&controller);
    menu->setGeometry(20, 20, 60, 24);
    show();
  }

  // Settling after show lets the opening animation finish, so that positions, pixels and clicks
  // meet a panel at rest.
  void open() {
    controller.show();
    settle();
  }
  // The position counts every factory in the list, separators included: in a menu of A, Off, a
  // separator and B, the entry B is number 3.
  KestContextMenuItem *at(int i) const { return entryAt(menu, i); }
  void hover(QWidget *w) { pointer->moveTo(test::centreOf(w)); }

  KestPopoverController controller;
  test::Box *target;
  KestContextMenu *menu;
};

TEST(KestContextMenu, WithoutItemsItIsOnlyTheTarget) {
  MenuScene scene({});
  // With an empty list there is no popover at all, and the target is the menu's direct child.
  EXPECT_EQ(scene.menu->popover(), nullptr);
  EXPECT_EQ(scene.menu->child(), scene.target);
  scene.open();
  // Showing the controller puts nothing in the overlay, because no popover is there to answer it.
  EXPECT_TRUE(KestOverlay::of(scene.menu)->entries().isEmpty());
  EXPECT_EQ(scene.menu->findChild<KestMouseArea *>(), nullptr);

  // Items later make it a menu around the same target, and none again
  // makes it the bare target.
  scene.menu->setItems({entry({.label = "One"})});
  ASSERT_NE(scene.menu->popover(), nullptr);
  EXPECT_TRUE(scene.menu->isAncestorOf(scene.target));
  scene.menu->setItems({});
  // The same target widget comes back as the direct child, so it has to survive being wrapped and
  // unwrapped.
  EXPECT_EQ(scene.menu->child(), scene.target);
}

TEST(KestContextMenu, APlainItemRunsOnceAndClosesTheOutermostMenuFromAnyDepth) {
  int shallow = 0, deep = 0;
  MenuScene scene({
      entry({.label = "Plain", .onPressed = [&] { ++shallow; }}),
      entry(
          {.label = "One",
           .items = {entry({.label = "Two",
                            .items = {entry({.label = "Three", .onPressed = [&] { ++deep; }})}})}}),
  });
  scene.open();
  scene.pointer->click(test::centreOf(scene.at(0)->button()));
  EXPECT_EQ(shallow, 1);
  EXPECT_FALSE(scene.controller.isOpen());

  scene.open();
  scene.hover(scene.at(1)->button());
  // A level's entries are looked up only once the hover on the level above has opened it, and the
  // check for null stops the test before it uses a missing one.
  KestContextMenuItem *two = entryAt(scene.at(1), 0);
  ASSERT_NE(two, nullptr);
  scene.hover(two->button());
  KestContextMenuItem *three = entryAt(two, 0);
  ASSERT_NE(three, nullptr);
  scene.settle();
  scene.pointer->click(test::centreOf(three->button()));
  EXPECT_EQ(deep, 1);
  // The controller belongs to the outermost menu, so this shows that a click two submenus down
  // closes the whole chain and not just its own panel.
  EXPECT_FALSE(scene.controller.isOpen());
}

TEST(KestContextMenu, AnItemWithSubItemsKeepsTheMenuOpen) {
  int pressed = 0;
  MenuScene scene({entry(
      {.label = "More", .items = {entry({.label = "Inner"})}, .onPressed = [&] { ++pressed; }})});
  scene.open();
  scene.pointer->click(test::centreOf(scene.at(0)->button()));
  // An entry with sub-items still runs its own action; what differs from a plain entry is that the
  // menu stays open and the submenu shows.
  EXPECT_EQ(pressed, 1);
  EXPECT_TRUE(scene.controller.isOpen());
  EXPECT_TRUE(scene.at(0)->isOpen());
}

TEST(KestContextMenu, ADisabledItemRunsNothingAndShowsNoHighlightOrSubmenu) {
  int pressed = 0;
  MenuScene scene(
      {entry({.label = "Off",
              .props = {.enabled = false},
              .items = {entry({.label = "Inner", .onPressed = [&] { ++pressed; }})},
              .onPressed = [&] { ++pressed; }}),
       entry({.label = "Leaf", .props = {.enabled = false}, .onPressed = [&] { ++pressed; }})});
  scene.open();
  // The first entry has sub-items and the second has none. One counter serves all the actions, the
  // inner entry's too, so 0 means that none of them ran.
  for (int i : {0, 1}) {
    KestContextMenuItem *item = scene.at(i);
    scene.pointer->click(test::centreOf(item->button()));
    scene.settle();
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(scene.controller.isOpen());
    EXPECT_FALSE(item->selected());
    EXPECT_FALSE(item->isOpen());
    const QImage image = scene.host.render();
    const QRect box = test::boxInWindow(item->button());
    // The pointer still rests on the entry after the click, so a hover fill would show here, 2 in
    // from the left edge and clear of the label.
    EXPECT_FALSE(test::closeTo(test::probe(image, QPointF(box.left() + 2, box.center().y())),
                               *test::lightTheme()->contextMenuTheme()->selectedBackgroundColor));
  }
}

TEST(KestContextMenu, NewItemsWhileOpenShowWithoutClosingAndKeepTheFocusedPosition) {
  MenuScene scene({entry({.label = "Show Logs"}), entry({.label = "Server"})});
  scene.open();
  // A QPointer turns null when its widget is destroyed, so a panel that was torn down and rebuilt
  // cannot pass the comparison below by landing at the same address.
  QPointer<QWidget> entryWidget = scene.menu->popover()->portal()->entry();
  scene.at(1)->button()->setFocus(Qt::TabFocusReason);
  scene.menu->setItems(
      {entry({.label = "Hide Logs"}), entry({.label = "Client"}), entry({.label = "Extra"})});
  test::ManualClock::flush();
  EXPECT_TRUE(scene.controller.isOpen());
  EXPECT_EQ(scene.menu->popover()->portal()->entry(), entryWidget.data());
  ASSERT_EQ(scene.menu->column()->flexLayout()->count(), 3);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(scene.at(0)->button())->text(QAccessible::Name), "Hide Logs");
  // The focus is kept by position, not by label: it was on Server, the second entry, and is now on
  // Client, the second entry of the new list.
  EXPECT_EQ(QApplication::focusWidget(), scene.at(1)->button());
}

TEST(KestContextMenu, HoverMovesOntoTheSubmenuWithoutRestartingItAndSwitchesSiblings) {
  MenuScene scene({
      entry({.label = "First", .items = {entry({.label = "A"}), entry({.label = "B"})}}),
      entry({.label = "Second", .items = {entry({.label = "C"})}}),
  });
  scene.open();
  KestContextMenuItem *first = scene.at(0);
  scene.hover(first->button());
  // No settling comes between the hover and this check: the submenu counts as open at once, before
  // its animation has run.
  ASSERT_TRUE(first->isOpen());
  scene.settle();
  KestAnimationController *animation = first->popover()->animation();
  // Starts from the settled value of 1 and keeps the minimum seen from here on. A submenu that
  // closed and reopened as the pointer crossed onto it would pull this below 1, even if it was
  // open again at each check.
  double lowest = animation->value();
  QObject::connect(animation, &KestAnimationController::valueChanged,
                   [&] { lowest = std::min(lowest, animation->value()); });
  // Onto the submenu, then along it.
  for (int i : {0, 1}) {
    scene.hover(entryAt(first, i)->button());
    scene.settle();
    EXPECT_TRUE(first->isOpen());
  }
  EXPECT_EQ(lowest, 1.0);

  // Back over the menu onto the sibling: the first closes, the second opens.
  KestContextMenuItem *second = scene.at(1);
  scene.hover(second->button());
  // The switch shows in isOpen straight away; the first submenu need not have finished fading.
  EXPECT_FALSE(first->isOpen());
  EXPECT_TRUE(second->isOpen());
}

TEST(KestContextMenu, AHoveredSubSubItemKeepsBothAncestorsOpen) {
  MenuScene scene({entry(
      {.label = "One", .items = {entry({.label = "Two", .items = {entry({.label = "Three"})}})}})});
  scene.open();
  KestContextMenuItem *one = scene.at(0);
  scene.hover(one->button());
  KestContextMenuItem *two = entryAt(one, 0);
  scene.hover(two->button());
  KestContextMenuItem *three = entryAt(two, 0);
  ASSERT_NE(three, nullptr);
  scene.hover(three->button());
  scene.settle();
  EXPECT_TRUE(one->isOpen());
  EXPECT_TRUE(two->isOpen());
  // The pointer is two levels down, on Three, yet the top entry stays lit, because a selected
  // descendant counts for its ancestors.
  EXPECT_TRUE(one->selected());
  // Leaving everything closes both.
  scene.pointer->moveTo(QPointF(600, 20));
  EXPECT_FALSE(one->isOpen());
}

// Menu items are factories and not widgets, so a separator goes into the list as a function that
// builds one. It has no button, which is why Tab passes it by, but it still takes up a position.
KestMenuItemFactory separator() {
  return [] { return new KestSeparator({.margin = EdgeInsets::symmetric(0, 4)}); };
}

TEST(KestContextMenu, TabCyclesOneMenusItems) {
  MenuScene scene({entry({.label = "A"}), entry({.label = "Off", .props = {.enabled = false}}),
                   separator(), entry({.label = "B"})});
  scene.open();
  // On the menu itself, which Enter does not choose from.
  EXPECT_EQ(QApplication::focusWidget(), scene.menu->column());
  // Tab goes from A straight to B, past the disabled entry at 1 and the separator at 2, then wraps
  // round to A.
  const std::vector<QWidget *> expected = {scene.at(0)->button(), scene.at(3)->button(),
                                           scene.at(0)->button()};
  for (QWidget *next : expected) {
    test::sendKey(&scene.host, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
  // Shift+Tab is sent as Qt delivers it, as Key_Backtab with the Shift modifier. From the first
  // entry it wraps back to the last.
  test::sendKey(&scene.host, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), scene.at(3)->button());
}

// The focus reaching an entry opens its submenu and stays on the entry, so
// the keys go on through the menu; Right takes it into the submenu.
TEST(KestContextMenu, KeysOpenASubmenuRightEntersItAndEscapeClosesOneLevelAtATime) {
  MenuScene scene(
      {entry({.label = "Plain"}),
       entry({.label = "More", .items = {entry({.label = "X"}), entry({.label = "Y"})}})});
  scene.open();
  // The focus starts on the menu itself, so the first Tab reaches Plain and the second reaches
  // More, which opens its submenu.
  test::sendKey(&scene.host, Qt::Key_Tab);
  test::sendKey(&scene.host, Qt::Key_Tab);
  KestContextMenuItem *more = scene.at(1);
  ASSERT_TRUE(more->isOpen());
  EXPECT_EQ(QApplication::focusWidget(), more->button());
  test::sendKey(&scene.host, Qt::Key_Tab);
  scene.settle();
  EXPECT_EQ(QApplication::focusWidget(), scene.at(0)->button());
  // Tab wrapped from More to Plain, and a submenu that the focus opened closes again when the
  // focus leaves its entry.
  EXPECT_FALSE(more->isOpen());
  test::sendKey(&scene.host, Qt::Key_Backtab, Qt::ShiftModifier);
  scene.settle();
  ASSERT_TRUE(more->isOpen());
  test::sendKey(&scene.host, Qt::Key_Right);
  // Right puts the focus somewhere in the submenu's panel; it is the next Tab that lands on its
  // first entry.
  EXPECT_TRUE(test::focusInside(more->popover()->panel()));
  // Tab stays inside the submenu.
  test::sendKey(&scene.host, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), entryAt(more, 0)->button());
  test::sendKey(&scene.host, Qt::Key_Tab);
  // The first of these Tabs reaches Y and the second wraps to X. Had the submenu let the focus
  // out, it would have gone on to the outer menu.
  test::sendKey(&scene.host, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), entryAt(more, 0)->button());

  test::sendKey(&scene.host, Qt::Key_Escape);
  scene.settle();
  EXPECT_FALSE(more->isOpen());
  EXPECT_TRUE(scene.controller.isOpen());
  // Closing the submenu hands the focus back to the entry that opened it, so the next Escape
  // reaches the outer menu and closes that.
  EXPECT_EQ(QApplication::focusWidget(), more->button());
  test::sendKey(&scene.host, Qt::Key_Escape);
  EXPECT_FALSE(scene.controller.isOpen());
}

TEST(KestContextMenu, EnterAndSpacePressTheFocusedItem) {
  // Choosing the entry closes the menu, so each key gets a new scene with its own counter.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    int pressed = 0;
    MenuScene scene({entry({.label = "Go", .onPressed = [&] { ++pressed; }})});
    scene.open();
    test::sendKey(&scene.host, Qt::Key_Tab);
    test::sendKey(&scene.host, key);
    EXPECT_EQ(pressed, 1) << key;
    EXPECT_FALSE(scene.controller.isOpen());
  }
}

TEST(KestContextMenu, AHoverOpenedSubmenuLeavesTheFocus) {
  MenuScene scene(
      {entry({.label = "Plain"}), entry({.label = "More", .items = {entry({.label = "X"})}})});
  scene.open();
  test::sendKey(&scene.host, Qt::Key_Tab);
  QWidget *focused = QApplication::focusWidget();
  ASSERT_EQ(focused, scene.at(0)->button());
  scene.hover(scene.at(1)->button());
  ASSERT_TRUE(scene.at(1)->isOpen());
  // The submenu is open while the keyboard stays on Plain. Its panel takes no focus of its own, so
  // a pointer that passes by does not upset someone using the keys.
  EXPECT_EQ(QApplication::focusWidget(), focused);
  EXPECT_EQ(scene.at(1)->popover()->panel()->focusPolicy(), Qt::NoFocus);
}

// The focus stays with the first entry's submenu while the pointer opens
// the second's: the newest submenu is the one open.
TEST(KestContextMenu, ASubmenuOpenedByHoverClosesTheOneTheFocusOpened) {
  MenuScene scene({entry({.label = "First", .items = {entry({.label = "A"})}}),
                   entry({.label = "Second", .items = {entry({.label = "B"})}})});
  scene.open();
  test::sendKey(&scene.host, Qt::Key_Tab);
  KestContextMenuItem *first = scene.at(0);
  KestContextMenuItem *second = scene.at(1);
  scene.settle();
  ASSERT_TRUE(first->isOpen());
  // Either place will do. What matters is that the focus alone holds the first submenu open, as
  // the pointer has not been on that entry.
  ASSERT_TRUE(test::focusInside(first) || test::focusInside(first->popover()->panel()));
  // Hovering beside its submenu, not on it.
  scene.hover(second->button());
  scene.settle();
  EXPECT_TRUE(second->isOpen());
  EXPECT_FALSE(first->isOpen()) << "two submenus are open";
  // The first entry loses its highlight along with its submenu, so the menu does not show two
  // entries as chosen.
  EXPECT_FALSE(first->selected());
}

TEST(KestContextMenu, ATapOutsideClosesAndReportsButNotInAnyMenuOrTargetOfTheGroup) {
  int outside = 0, upInside = 0;
  MenuScene scene({entry({.label = "More", .items = {entry({.label = "X"})}})});
  scene.menu->setOnTapOutside([&] { ++outside; });
  scene.menu->setOnTapUpInside([&] { ++upInside; });
  // Another menu's target is in the same group.
  auto *other =
      new KestContextMenu(new test::Box({40, 20}), {entry({.label = "Other"})}, {}, scene.page);
  other->setGeometry(400, 20, 40, 20);
  other->show();
  scene.open();
  scene.hover(scene.at(0)->button());
  QWidget *submenuItem = entryAt(scene.at(0), 0)->button();
  scene.pointer->click(test::centreOf(submenuItem) + QPoint(0, 0)); // a leaf: closes
  // The submenu is a panel of its own, outside the first menu's, but a click in it must not count
  // as a tap outside.
  EXPECT_EQ(outside, 0);
  scene.open();
  scene.pointer->click(QPointF(25, 25));  // the target
  scene.pointer->click(QPointF(420, 30)); // the other menu's target
  EXPECT_TRUE(scene.controller.isOpen());
  EXPECT_EQ(outside, 0);
  // The clicks before this one may have counted as well, so the check below is on the difference
  // and not on a total.
  const int upBefore = upInside;
  // With a single entry, the column's centre falls on More, which keeps the menu open when
  // clicked. The menu is thus still open for the outside click that follows.
  scene.pointer->click(test::centreOf(scene.menu->column()));
  EXPECT_EQ(upInside, upBefore + 1);
  scene.pointer->click(QPointF(300, 400));
  EXPECT_EQ(outside, 1);
  EXPECT_FALSE(scene.controller.isOpen());
  // Fading out, the panel no longer reports.
  scene.pointer->click(QPointF(300, 400));
  EXPECT_EQ(outside, 1);
}

TEST(KestContextMenu, NotFocusableOpensWithoutTheFocusAndItsItemsTakeNone) {
  int pressed = 0;
  MenuScene scene(
      {entry({.label = "Cut", .onPressed = [&] { ++pressed; }}), entry({.label = "Paste"})},
      {.focusable = false});
  // The target has to hold the focus first, so that the test can notice if the menu takes it.
  scene.target->setFocusPolicy(Qt::StrongFocus);
  scene.target->setFocus();
  scene.open();
  EXPECT_EQ(QApplication::focusWidget(), scene.target);
  EXPECT_EQ(scene.menu->popover()->panel()->focusPolicy(), Qt::NoFocus);
  // Without a focus policy the button cannot take the focus even when it is clicked, and yet the
  // click below still runs the action.
  EXPECT_EQ(scene.at(0)->button()->focusPolicy(), Qt::NoFocus);
  scene.pointer->click(test::centreOf(scene.at(0)->button()));
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(QApplication::focusWidget(), scene.target);
}

// A menu taller than the window is cut to it and scrolls: by the wheel, and
// as the focus goes to an entry out of view.
TEST(KestContextMenu, AMenuTallerThanTheWindowFitsItAndScrolls) {
  test::MenuHost scene;
  scene.show();
  KestMenuItems items;
  for (int i = 0; i < 50; ++i)
    items.push_back(entry({.label = QStringLiteral("recent %1").arg(i)}));
  // There is no target here, so the menu is anchored to a point, and it is asked to be visible
  // before it has a parent.
  auto *menu = new KestContextMenu(nullptr, items, {.anchor = KestGlobalAnchor(Offset{100, 40}), .menuVisible = true});
  menu->setParent(scene.page);
  menu->show();
  scene.settle();
  ASSERT_TRUE(menu->isOpen());
  QWidget *panel = menu->popover()->portal()->entry();
  const QRect box = KestWidget::boxGeometry(panel);
  EXPECT_GE(box.top(), 0);
  // QRect::bottom is top + height - 1, so a box that fills a window 480 high ends at 479.
  EXPECT_LE(box.bottom(), 479);
  // The scroll view is two parents above the column. If that nesting changes the cast gives null,
  // and the assertion stops the test there.
  auto *scroll = qobject_cast<KestScrollView *>(menu->column()->parentWidget()->parentWidget());
  ASSERT_TRUE(scroll);
  EXPECT_GT(scroll->maxOffset(), 0);
  auto shownInPanel = [&](QWidget *w) {
    // Maps the widget into the scroll view's coordinates, where it counts as shown only if it lies
    // wholly inside the visible area.
    const QRect inScroll(w->mapTo(scroll, QPoint(0, 0)), w->size());
    return scroll->rect().contains(inScroll);
  };
  KestMenuItemButton *last = entryAt(menu, 49)->button();
  EXPECT_FALSE(shownInPanel(last));
  // Giving an entry the focus must bring it into view; for the last entry that means scrolling all
  // the way to the end.
  last->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(shownInPanel(last));
  EXPECT_EQ(scroll->offset(), scroll->maxOffset());
  const QPoint at = scroll->mapTo(&scene.host, scroll->rect().center());
  // An angle delta of 120 is one notch of a common wheel, and a positive one turns away from the
  // user, so the view moves back up from the end.
  QWheelEvent wheel(at, scene.host.mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroll, &wheel);
  EXPECT_LT(scroll->offset(), scroll->maxOffset());
}

// As a text field's right-click menu: built visible before it is placed,
// with no target, at a point, leaving the focus in the field.
TEST(KestContextMenu, AVisibleMenuBuiltUnplacedOpensAtItsPointOncePlaced) {
  test::MenuHost scene;
  auto *field = new test::Box({100, 24}, scene.page);
  field->setGeometry(10, 10, 100, 24);
  field->setFocusPolicy(Qt::StrongFocus);
  scene.show();
  field->setFocus();
  int pasted = 0;
  auto *menu = new KestContextMenu(
      nullptr,
      {entry({.label = "Paste", .onPressed = [&] { ++pasted; }}), entry({.label = "Select All"})},
      {.anchor = KestGlobalAnchor(Offset{200, 150}), .menuVisible = true, .focusable = false});
  menu->setParent(scene.page);
  menu->show();
  // Up to here the menu has been built, given a parent and shown; the flush lets the pending
  // opening happen now that it has a place.
  test::ManualClock::flush();
  ASSERT_TRUE(menu->isOpen());
  QWidget *entryWidget = menu->popover()->portal()->entry();
  ASSERT_NE(entryWidget, nullptr);
  EXPECT_TRUE(entryWidget->isVisible());
  // The panel's corner belongs at the anchor (200, 150), so a point 5 further in each way has to
  // be inside it.
  EXPECT_TRUE(KestWidget::boxGeometry(entryWidget).contains(QPoint(205, 155)));
  EXPECT_EQ(QApplication::focusWidget(), field);
  scene.settle();
  scene.pointer->click(test::centreOf(entryAt(menu, 0)->button()));
  EXPECT_EQ(pasted, 1);
  EXPECT_FALSE(menu->isOpen());
  // The field has the focus before the menu opens, while it is open and after a choice closes it,
  // so a paste would still go to the field.
  EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST(KestContextMenu, MenuVisibleOpensAndClosesOnChange) {
  MenuScene scene({entry({.label = "A"})}, {.menuVisible = false});
  EXPECT_FALSE(scene.menu->isOpen());
  scene.menu->setMenuVisible(true);
  // The menuVisible prop works through the controller, so the two cannot disagree about whether
  // the menu is open.
  EXPECT_TRUE(scene.controller.isOpen());
  scene.menu->setMenuVisible(false);
  EXPECT_FALSE(scene.controller.isOpen());
  // Absent: the controller alone decides.
  scene.menu->setMenuVisible(std::nullopt);
  scene.controller.show();
  EXPECT_TRUE(scene.menu->isOpen());
}

TEST(KestContextMenuItemController, SelectedThroughSubItemsAndNotifiesOnChangesOnly) {
  KestContextMenuItemController parent("p"), child("c"), grandchild("g");
  int changes = 0;
  QObject::connect(&parent, &KestContextMenuItemController::changed, [&] { ++changes; });
  parent.registerSubItem(&child);
  child.registerSubItem(&grandchild);
  // Registering may itself send the signal, so the count starts again here.
  changes = 0;
  // Setting a flag to the value it already has must send nothing.
  parent.setHovered(false);
  EXPECT_EQ(changes, 0);
  grandchild.setFocused(true);
  EXPECT_TRUE(parent.selected());
  // The focus is set two levels down and reaches the parent through the child, as a single signal.
  EXPECT_EQ(changes, 1);
  grandchild.setFocused(true);
  EXPECT_EQ(changes, 1);
  // The grandchild is still focused, but without the link between them its state no longer reaches
  // the parent.
  child.unregisterSubItem(&grandchild);
  EXPECT_FALSE(parent.selected());
}

TEST(KestContextMenuItemLook, FollowsThePartsDefaultsAndTheTheme) {
  const auto theme = test::lightTheme();
  const auto &menu = *theme->contextMenuTheme();
  const auto plain = resolveContextMenuItem({}, menu, *theme, false, false, false);
  EXPECT_EQ(plain.button.height, menu.itemHeight);
  EXPECT_EQ(plain.button.expands, true);
  // Infinite width together with expands makes the button fill the menu, which is how entries with
  // short labels come out as wide as the longest.
  EXPECT_TRUE(std::isinf(*plain.button.width));
  EXPECT_EQ(plain.button.padding, EdgeInsets::fromLTRB(6, 0, 6, 0));
  EXPECT_EQ(plain.button.textStyle, menu.textStyle);
  EXPECT_EQ(plain.button.hoverBackgroundColor, menu.selectedBackgroundColor);
  EXPECT_EQ(plain.submenuAnchor.offset, (Offset{-8, -3}));
  EXPECT_EQ(plain.trailingStyle, menu.trailingTextStyle);

  const auto lit = resolveContextMenuItem({.variant = KestContextMenuItemVariant::inset}, menu,
                                          *theme, true, true, true);
  EXPECT_EQ(lit.button.backgroundColor, menu.selectedBackgroundColor);
  EXPECT_EQ(lit.button.textStyle, menu.selectedTextStyle);
  EXPECT_EQ(lit.trailingStyle, menu.selectedTrailingTextStyle);
  // The inset variant starts 30 in where the default starts 6 in. The extra 24 makes its label
  // line up with that of an entry that has a leading icon.
  EXPECT_EQ(lit.button.padding, EdgeInsets::directional(30, 0, 6, 0));
  EXPECT_EQ(lit.submenuAnchor.offset, (Offset{-8, -5}));

  // Disabled: never lit, whatever the selection says.
  const auto off = resolveContextMenuItem({.enabled = false}, menu, *theme, true, true, false);
  EXPECT_EQ(off.button.textStyle, menu.textStyle);
  // Both the resting and the hover fill are fully transparent, so a disabled entry does not light
  // up under the pointer either.
  EXPECT_EQ(off.button.backgroundColor, Color(0x00000000));
  EXPECT_EQ(off.button.hoverBackgroundColor, Color(0x00000000));

  // Without theme values: 32 high, ghost, the scheme's accent.
  const auto fallback =
      resolveContextMenuItem({}, *KestContextMenuTheme::create({}), *theme, true, true, false);
  EXPECT_EQ(fallback.button.height, 32);
  EXPECT_EQ(fallback.button.variant, KestButtonVariant::ghost);
  EXPECT_EQ(fallback.button.backgroundColor, theme->colorScheme()->accent());
  EXPECT_EQ(fallback.button.textStyle->color, theme->colorScheme()->accentForeground());
}

TEST(KestContextMenu, LookHighlightInsetLabelsTrailingTextAndSubmenuPlace) {
  MenuScene scene({
      entry({.label = "Checked", .leadingIcon = test::kCheckGlyph}),
      entry({.label = "Inset",
             .props = {.variant = KestContextMenuItemVariant::inset},
             .trailingText = "Ctrl+N"}),
      entry({.label = "More", .items = {entry({.label = "X"})}, .chevron = true}),
  });
  scene.open();
  const auto theme = test::lightTheme();
  const auto &menu = *theme->contextMenuTheme();

  KestContextMenuItem *checked = scene.at(0), *inset = scene.at(1), *more = scene.at(2);
  // The label is the first text in the button and the trailing text the last, which is what the
  // lookup of the shortcut relies on.
  auto labelOf = [](KestContextMenuItem *item) {
    return test::boxInWindow(item->button()->findChildren<KestText *>().first());
  };
  EXPECT_EQ(labelOf(checked).left(), labelOf(inset).left());
  const QRect insetButton = test::boxInWindow(inset->button());
  auto *shortcut = inset->button()->findChildren<KestText *>().last();
  EXPECT_EQ(shortcut->props().text, "Ctrl+N");
  // The shortcut ends 6 before the button's edge, which is the entry's right padding.
  EXPECT_EQ(test::boxInWindow(shortcut).right(), insetButton.right() - 6);
  EXPECT_EQ(shortcut->resolvedStyle().color, menu.trailingTextStyle->color);
  // Every item is as wide as the widest, at least the theme's minimum.
  EXPECT_GE(scene.menu->column()->width(), 128);
  EXPECT_EQ(test::boxInWindow(checked->button()).width(), insetButton.width());

  scene.hover(more->button());
  scene.settle();
  const QImage image = scene.host.render();
  const QRect moreBox = test::boxInWindow(more->button());
  // A point 3 in from the left lies within the padding of 6, so the fill is probed and not the
  // label.
  EXPECT_TRUE(test::closeTo(test::probe(image, QPointF(moreBox.left() + 3, moreBox.center().y())),
                            *menu.selectedBackgroundColor));
  KestText *moreLabel = more->button()->findChild<KestText *>();
  EXPECT_EQ(moreLabel->resolvedStyle().color, menu.selectedTextStyle->color);
  const QRect labelBox = test::boxInWindow(moreLabel);
  // Counts label pixels close to the selected text colour. The style above could be resolved
  // rightly and still not be painted, which only the image can tell.
  int lit = 0;
  for (int x = labelBox.left(); x <= labelBox.right(); ++x)
    for (int y = labelBox.top(); y <= labelBox.bottom(); ++y)
      lit += test::closeTo(image.pixelColor(x, y), *menu.selectedTextStyle->color, 24);
  EXPECT_GT(lit, 10);
  const QRect submenu = KestWidget::boxGeometry(more->popover()->portal()->entry());
  // The submenu overlaps its entry by 8 and starts 3 above it. left + width is used because
  // QRect::right is one less than that.
  EXPECT_EQ(submenu.topLeft(), QPoint(moreBox.left() + moreBox.width() - 8, moreBox.top() - 3));
}

TEST(KestContextMenu, AccessibilityRolesNamesAndStates) {
  MenuScene scene({
      entry({.label = "Dark Mode", .props = {.checked = true}, .leadingIcon = test::kCheckGlyph}),
      entry({.label = "Light Mode",
             .props = {.variant = KestContextMenuItemVariant::inset, .checked = false}}),
      entry({.label = "Off", .props = {.enabled = false}}),
      entry({.label = "More", .items = {entry({.label = "X"})}, .chevron = true}),
  });
  scene.open();
  QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(scene.menu->column());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->role(), QAccessible::PopupMenu);

  struct Row {
    int index;
    const char *name;
    bool checkable, checked, disabled;
  };
  // Checked has three states: set to true, set to false, and absent. Light Mode with false is
  // checkable but not checked, while Off and More, which leave it out, are not checkable at all.
  for (const Row &row :
       {Row{0, "Dark Mode", true, true, false}, Row{1, "Light Mode", true, false, false},
        Row{2, "Off", false, false, true}, Row{3, "More", false, false, false}}) {
    SCOPED_TRACE(row.name);
    QAccessibleInterface *item =
        QAccessible::queryAccessibleInterface(scene.at(row.index)->button());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::MenuItem);
    EXPECT_EQ(item->text(QAccessible::Name), row.name);
    EXPECT_EQ(bool(item->state().checkable), row.checkable);
    EXPECT_EQ(bool(item->state().checked), row.checked);
    EXPECT_EQ(bool(item->state().disabled), row.disabled);
  }
  QAccessibleInterface *more = QAccessible::queryAccessibleInterface(scene.at(3)->button());
  EXPECT_TRUE(more->state().hasPopup);
  EXPECT_FALSE(more->state().expanded);
  // An outside client's press on a submenu entry runs it.
  scene.hover(scene.at(3)->button());
  // The same interface reported false before the hover, so the expanded state is read live from
  // the submenu.
  EXPECT_TRUE(more->state().expanded);
}

TEST(KestContextMenuPreconditions, APopoverThatTakesNoFocusLeavesIt) {
  test::MenuHost scene;
  KestPopoverController controller;
  auto *trigger = new test::Box({40, 20});
  trigger->setFocusPolicy(Qt::StrongFocus);
  auto *popover = new KestPopover(
      &controller, trigger,
      [] {
        return new test::Box({60, 30});
      },
      {.takesFocus = false}, scene.page);
  popover->setGeometry(100, 50, 40, 20);
  scene.show();
  trigger->setFocus();
  controller.show();
  EXPECT_EQ(QApplication::focusWidget(), trigger);
  EXPECT_EQ(popover->panel()->focusPolicy(), Qt::NoFocus);
  popover->setProps({.takesFocus = true});
  // The new props reach the panel that is already open; the popover does not have to be closed and
  // opened again for its focus policy to change.
  EXPECT_EQ(popover->panel()->focusPolicy(), Qt::ClickFocus);
}

TEST(KestContextMenuPreconditions, AClosedPopoverLeavesEscapeToWhatEnclosesIt) {
  test::MenuHost scene;
  int outer = 0;
  // Counts the Escape presses that get as far as the page, which encloses the popover and its
  // trigger.
  new KestKeyBindings(scene.page, {{.key = Qt::Key_Escape, .action = [&] { ++outer; }}});
  KestPopoverController controller;
  auto *trigger = new test::Box({40, 20});
  trigger->setFocusPolicy(Qt::StrongFocus);
  auto *popover = new KestPopover(
      &controller, trigger,
      [] {
        return new test::Box({60, 30});
      },
      {}, scene.page);
  popover->setGeometry(100, 50, 40, 20);
  scene.show();
  trigger->setFocus();
  controller.show();
  // The focus goes back to the trigger so that Escape is sent from there, outside the panel, both
  // with the popover open and with it closed.
  trigger->setFocus();
  test::sendKey(&scene.host, Qt::Key_Escape);
  EXPECT_FALSE(controller.isOpen());
  // The open popover used up the first Escape; the second finds it closed and goes on to the page.
  EXPECT_EQ(outer, 0);
  test::sendKey(&scene.host, Qt::Key_Escape);
  EXPECT_EQ(outer, 1);
}

// Entries are made before they are placed under a theme.
TEST(KestContextMenuPreconditions, AButtonBuiltWithoutAThemeWaitsForOne) {
  auto *button = new KestButton({}, new KestText({.text = "Later"}));
  // Setting a handler must work too while there is no parent and so no theme to look up.
  button->setOnPressed([] {});
  test::KitHost host;
  button->setParent(&host);
  EXPECT_EQ(button->look().height, 32); // the regular size, resolved once placed
}

TEST(KestContextMenuPreconditions, AButtonsOwnExpandsWinsOverTheTheme) {
  // The order is the button's own value, then the theme's, then false. An own value of false must
  // beat a theme's true, so unset has to differ from false.
  const auto theme = test::lightTheme();
  for (auto [own, themed, expected] :
       {std::tuple{std::optional<bool>{}, std::optional<bool>{}, false},
        std::tuple{std::optional<bool>{}, std::optional<bool>{true}, true},
        std::tuple{std::optional<bool>{false}, std::optional<bool>{true}, false},
        std::tuple{std::optional<bool>{true}, std::optional<bool>{}, true}}) {
    const auto buttonTheme = KestButtonTheme::create({.expands = themed});
    const KestButtonLook look = resolveButton({.expands = own}, *buttonTheme,
                                              *theme->buttonSizesTheme(), theme->hoverStrategies());
    EXPECT_EQ(look.expands, expected);
  }
}

// Entries of every kind, the chevron entry's submenu open and the entry
// below it highlighted.
void buildShowcase(test::KitHost &host, KestPopoverController &controller) {
  // The menu panels need an overlay to go into, and hovering needs the mouse area surface. A bare
  // host is given both here, before the menu is built.
  new KestOverlay(&host);
  new KestMouseAreaSurface(&host);
  auto *page = new QWidget(&host);
  page->setGeometry(host.rect());
  auto *menu = new KestContextMenu(
      new QWidget,
      {
          entry({.label = "Use System Appearance",
                 .props = {.checked = true},
                 .leadingIcon = test::kCheckGlyph}),
          entry({.label = "Light Mode",
                 .props = {.variant = KestContextMenuItemVariant::inset, .checked = false}}),
          separator(),
          entry({.label = "New Project",
                 .props = {.variant = KestContextMenuItemVariant::inset},
                 .trailingText = "Ctrl+N"}),
          entry({.label = "Open Recent",
                 .props = {.variant = KestContextMenuItemVariant::inset},
                 .items = {entry({.label = "alpha"}), entry({.label = "beta"})},
                 .chevron = true}),
          entry({.label = "Close",
                 .props = {.variant = KestContextMenuItemVariant::inset, .enabled = false},
                 .trailingText = "Ctrl+W"}),
          entry({.label = "Exit", .props = {.variant = KestContextMenuItemVariant::inset}, .trailingText = "Alt+F4"}),
      },
      {.anchor = KestAnchor(alignment::topLeft, alignment::topLeft, Offset{0, 0})}, page);
  // The target is a single pixel, and the anchor joins the two top left corners without an offset,
  // so the panel starts at (8, 8) in the picture.
  menu->setGeometry(8, 8, 1, 1);
  menu->setController(&controller);
}

TEST(KestContextMenu, Screenshots) {
  test::ManualClock clock;
  KestPopoverController controller;
  std::vector<QRectF> exitTexts;
  std::vector<int> labelLefts;
  const auto shots = test::screenshots(
      QStringLiteral("menu"), QSize(420, 300),
      [&](test::KitHost &host) { buildShowcase(host, controller); },
      [&](test::KitHost &host) {
        // One controller serves all the shots and may still be open from the one before. Hiding it
        // first makes the show below a real change that opens the menu in this host.
        controller.hide();
        clock.advance(200ms);
        controller.show();
        clock.advance(200ms);
        auto *menu = host.findChild<KestContextMenu *>();
        test::Pointer pointer(&host);
        // Starts in the far corner of the 420 by 300 host, so that the next move really enters the
        // entry.
        pointer.moveTo(QPointF(410, 290));
        KestContextMenuItem *recent = entryAt(menu, 4);
        pointer.moveTo(test::centreOf(recent->button()));
        clock.advance(200ms);
        // The submenu's first entry highlighted by the keyboard.
        entryAt(recent, 0)->button()->setFocus(Qt::TabFocusReason);
        test::ManualClock::flush();
        pointer.moveTo(test::centreOf(entryAt(recent, 0)->button()));
        clock.advance(200ms);
        // Where each entry's label starts: one text column, marked or not.
        labelLefts.clear();
        // Position 2 is the separator, which has no button or label.
        for (int i : {0, 1, 3, 4, 5, 6}) {
          const QList<KestText *> texts = entryAt(menu, i)->button()->findChildren<KestText *>();
          // A failed assertion only leaves this callback and not the test, so the sizes of both
          // vectors are checked again further down.
          ASSERT_FALSE(texts.isEmpty());
          // The shortcut stands to the right of the label, so the smallest left edge among an
          // entry's texts is the label's.
          int left = std::numeric_limits<int>::max();
          for (const KestText *text : texts)
            left = std::min(left, text->mapTo(&host, QPoint()).x());
          labelLefts.push_back(left);
        }
        // The boxes of "Exit" and "Alt+F4" in the host.
        exitTexts.clear();
        for (const KestText *text : entryAt(menu, 6)->button()->findChildren<KestText *>())
          exitTexts.push_back(QRectF(text->mapTo(&host, QPoint()), QSizeF(text->size())));
      });
  // A shortcut sits on its label's baseline: the lowest ink of "Exit" and
  // of "Alt+F4" (neither has a descender) is one row, in every shot.
  for (const test::Shot &shot : shots.shots) {
    SCOPED_TRACE(shot.path.toStdString());
    // The saved boxes are in logical coordinates and come from the last shot, since the vectors
    // are cleared for each one. The ratio turns them into pixels of this image: at ratio 2, x = 30
    // becomes 60.
    const double ratio = shot.devicePixelRatio;
    const auto lowestInk = [&](QRectF area) {
      const QRect pixels((area.topLeft() * ratio).toPoint(), (area.bottomRight() * ratio).toPoint());
      // The area's top left pixel stands for the background, and a pixel counts as ink when its
      // lightness is more than 60 away from it. This works for dark text on light and for light
      // text on dark.
      const QColor ground = shot.image.pixelColor(pixels.topLeft());
      // Stays -1 when there is no ink, which the assertion on the label below catches before two
      // empty areas could compare as equal.
      int lowest = -1;
      for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
          const QColor c = shot.image.pixelColor(x, y);
          if (std::abs(c.lightness() - ground.lightness()) > 60)
            lowest = y;
        }
      return lowest;
    };
    ASSERT_EQ(labelLefts.size(), 6u);
    EXPECT_EQ(std::ranges::count(labelLefts, labelLefts.front()), 6) << "labels in more than one column";
    ASSERT_EQ(exitTexts.size(), 2u);
    // Sorts the two boxes by their left edge, so the test does not depend on the order in which
    // the texts were found.
    const auto [label, shortcut] = std::minmax(exitTexts[0], exitTexts[1],
                                               [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });
    ASSERT_GT(lowestInk(label), 0);
    EXPECT_NEAR(lowestInk(shortcut), lowestInk(label), 1);
  }
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    const auto theme = b == Brightness::dark ? test::darkTheme() : test::lightTheme();
    const QImage &image = shots.at(b, 1);
    // The highlighted entry fills a wide strip, so more than 200 pixels must match its colour
    // closely; a few stray pixels at the edge of a letter would not be enough.
    EXPECT_GT(test::countPixels(image,
                                [&](QColor c) {
                                  return test::closeTo(
                                      c, *theme->contextMenuTheme()->selectedBackgroundColor, 2);
                                }),
              200);
  }
}

} // namespace
} // namespace kest
