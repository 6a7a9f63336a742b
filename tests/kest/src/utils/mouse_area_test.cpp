/*
 * Moves, presses and touches a simulated pointer over test windows and checks which mouse areas
 * and tap regions are told about it. A mouse area registers with the nearest surface above it, and
 * a pointer event passing through that surface calls enter on the areas it hits, or whose group it
 * hits, and exit on the others. These calls come per event, not once per crossing. The fixture's
 * areas write to one log, and take() empties it between steps so that a check sees just the latest
 * event. The tap region tests keep a log or counter of their own.
 */
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/tap_region.h"
#include "tests/kest/src/utils/pointer_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace kest {
namespace {

using test::box;

class MouseAreas : public ::testing::Test {
protected:
  // An area at `geometry` with a child filling it, logging its calls.
  KestMouseArea *area(const QString &name, QRect geometry, QVariant group = {},
                      QWidget *parent = nullptr) {
    auto *a = new KestMouseArea(parent ? parent : &window);
    a->setObjectName(name);
    // An empty QVariant means no group: the area then answers for itself alone.
    a->setGroupId(group);
    a->setChild(new QWidget);
    a->setGeometry(geometry);
    a->setOnEnter([this, name](const KestPointerEvent &) { log << "enter " + name; });
    a->setOnExit([this, name](const KestPointerEvent &) { log << "exit " + name; });
    a->show();
    return a;
  }
  // Returns the log and leaves it empty in one step.
  QStringList take() { return std::exchange(log, {}); }

  test::PointerWindow window;
  // Created after the window it needs and before the test bodies add areas, which can thus
  // register as soon as they are shown.
  KestMouseAreaSurface *surface = new KestMouseAreaSurface(&window);
  QStringList log;
};

TEST_F(MouseAreas, OutsideAnySurfaceNeverRegisters) {
  test::PointerWindow other;
  KestMouseArea *a = area("a", {10, 10, 50, 50}, {}, &other);
  other.moveTo({5, 5});
  other.moveTo({20, 20});
  // The fixture's surface is in another window, so the area finds none above it and gets no calls.
  EXPECT_EQ(a->registry(), nullptr);
  EXPECT_TRUE(log.isEmpty());
}

TEST_F(MouseAreas, AGroupIsEnteredAndLeftAsOne) {
  window.moveTo({5, 5});
  KestMouseArea *trigger = area("trigger", {10, 10, 50, 50}, "menu");
  // The menu lies in the overlay: a child of the root whose logical parent
  // is the trigger, hit through the root.
  KestMouseArea *menu = area("menu", {100, 10, 50, 50}, "menu");
  setLogicalParent(menu, trigger);
  take();
  // The point is in the trigger alone, yet the menu is entered with it. At (120, 20) the pointer
  // is in the menu alone, and both are entered again with no exit in between.
  window.moveTo({20, 20});
  EXPECT_EQ(take(), QStringList({"enter trigger", "enter menu"})); // once each per event
  window.moveTo({120, 20});
  EXPECT_EQ(take(), QStringList({"enter trigger", "enter menu"}));
  window.moveTo({250, 150});
  EXPECT_EQ(take(), QStringList({"exit trigger", "exit menu"}));
}

TEST_F(MouseAreas, GroupedAndUngroupedAreasAreIndependent) {
  window.moveTo({5, 5});
  area("plain", {10, 10, 50, 50});
  area("grouped", {100, 10, 50, 50}, "g");
  take();
  window.moveTo({20, 20});
  // "exit grouped" comes although that area was never entered: an area the event misses is told so
  // each time. Exits are logged before enters.
  EXPECT_EQ(take(), QStringList({"exit grouped", "enter plain"}));
  window.moveTo({120, 20});
  EXPECT_EQ(take(), QStringList({"exit plain", "enter grouped"}));
}

TEST_F(MouseAreas, GroupKeysFollowTheirAreas) {
  KestMouseArea *a = area("a", {10, 10, 50, 50}, "g");
  KestMouseArea *b = area("b", {100, 10, 50, 50}, "g");
  EXPECT_EQ(surface->group("g"), QList<KestMouseArea *>({a, b}));
  // The key "g" lasts as long as a shown area carries it: `b` still does after this, and hiding
  // `b` takes the key away.
  delete a;
  EXPECT_TRUE(surface->hasGroup("g"));
  b->hide();
  EXPECT_FALSE(surface->hasGroup("g"));
  b->show();
  b->setGroupId("h");
  EXPECT_FALSE(surface->hasGroup("g"));
  EXPECT_EQ(surface->group("h"), QList<KestMouseArea *>({b}));
  EXPECT_EQ(surface->registeredAreas(), QList<KestMouseArea *>({b}));
}

TEST_F(MouseAreas, EventsThatDoNotPassThroughTheSurfaceChangeNothing) {
  // A surface on a panel: the rest of the window does not pass through it,
  // nor does another window.
  QWidget *panel = box(&window, {0, 0, 150, 200});
  auto *inner = new KestMouseAreaSurface(panel);
  KestMouseArea *a = area("a", {10, 10, 50, 50}, {}, panel);
  ASSERT_EQ(a->registry(), inner);
  window.moveTo({20, 20});
  EXPECT_EQ(take(), QStringList({"enter a"}));
  // x = 200 is beyond the panel's width of 150. The event passes through the window's surface but
  // not through `inner`, so `a` does not even get an exit.
  window.moveTo({200, 20});
  test::PointerWindow other;
  other.moveTo({20, 20});
  EXPECT_TRUE(take().isEmpty());
}

TEST_F(MouseAreas, AnAreaDeletedByAHandlerIsSkipped) {
  window.moveTo({5, 5});
  KestMouseArea *a = area("a", {10, 10, 50, 50});
  // A QPointer, because the handler below deletes the widget and the test then checks that it is
  // gone.
  QPointer<KestMouseArea> b = area("b", {100, 10, 50, 50});
  a->setOnExit([&](const KestPointerEvent &) {
    log << "exit a";
    delete b.data();
  });
  // Hits neither area, so both are due an exit. The handler of `a` runs first and deletes `b`,
  // which must then be neither logged nor called.
  window.moveTo({250, 150});
  EXPECT_EQ(take(), QStringList({"exit a"}));
  EXPECT_TRUE(b.isNull());
}

TEST_F(MouseAreas, AreasShownBeforeTheirSurfaceRegisterWithIt) {
  QWidget *panel = box(&window, {0, 0, 150, 200});
  KestMouseArea *a = area("a", {10, 10, 50, 50}, {}, panel);
  ASSERT_EQ(a->registry(), surface);
  // The new surface is nearer to `a` than the window's, so the area changes over without being
  // hidden and shown again.
  auto *inner = new KestMouseAreaSurface(panel);
  EXPECT_EQ(a->registry(), inner);
}

TEST_F(MouseAreas, AChildsPaintOverflowIsNoHit) {
  window.moveTo({5, 5});
  KestMouseArea *a = area("a", {});
  auto *ringed = new KestWidget;
  ringed->setPaintOverflow(QMarginsF(10, 10, 10, 10));
  a->setChild(ringed);
  KestWidget::placeBox(a, {50, 50, 50, 50});
  take();
  // The box starts at x = 50 and the child's overflow reaches to 40, so x = 45 is where the child
  // may paint but outside the area.
  window.moveTo({45, 75});
  EXPECT_EQ(take(), QStringList({"exit a"}));
  window.moveTo({55, 75});
  EXPECT_EQ(take(), QStringList({"enter a"}));
}

TEST_F(MouseAreas, TouchIsAPointerEventToo) {
  std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
  area("a", {10, 10, 50, 50});
  take();
  // The temporary sends its touch event when it is destroyed at the end of the statement, so press
  // and release are two separate events, and each logs an enter.
  QTest::touchEvent(&window, touch.get()).press(0, {20, 20});
  QTest::touchEvent(&window, touch.get()).release(0, {20, 20});
  EXPECT_EQ(take(), QStringList({"enter a", "enter a"}));
}

TEST(TapRegions, APressInAnotherRegionOfTheGroupIsInside) {
  test::PointerWindow window;
  QStringList log;
  auto region = [&](const QString &name, QRect geometry, QVariant group) {
    auto *r = new KestTapRegion(box(&window, geometry), group);
    r->setOnTapOutside([&log, name](const KestPointerEvent &) { log << "outside " + name; });
    r->setOnTapUpInside([&log, name](const KestPointerEvent &) { log << "up " + name; });
    return r;
  };
  region("trigger", {10, 10, 40, 40}, "menu");
  region("menu", {100, 10, 40, 40}, "menu");
  region("alone", {200, 10, 40, 40}, {});
  // In "menu", so "trigger" of the same group counts as inside too and just "alone" hears of an
  // outside tap.
  window.press({110, 20});
  EXPECT_EQ(log, QStringList({"outside alone"}));
  log.clear();
  // Released over the other region of the group; both regions hear of the tap up, although the
  // press was in "menu".
  window.release({20, 20});
  EXPECT_EQ(log, QStringList({"up trigger", "up menu"}));
  log.clear();
  window.click({210, 20});
  EXPECT_EQ(log, QStringList({"outside trigger", "outside menu", "up alone"}));
}

TEST(TapRegions, FollowTheWindowTheirHostShowsIn) {
  test::PointerWindow window;
  auto *host = new QWidget;
  int outside = 0;
  // The host is still a window of its own here. The region has to follow it into `window` to hear
  // the click below.
  auto *region = new KestTapRegion(host);
  region->setOnTapOutside([&](const KestPointerEvent &) { ++outside; });
  host->setParent(&window);
  host->setGeometry(10, 10, 40, 40);
  host->show();
  window.click({100, 100});
  EXPECT_EQ(outside, 1);
  // No router was made for the host while it was a window of its own.
  EXPECT_TRUE(host->findChildren<KestPointerRouter *>().isEmpty());
}

TEST(TapRegions, APressRetargetedFromAPaintOverflowCountsOnce) {
  test::PointerWindow window;
  auto *ringed = new KestWidget(&window);
  ringed->setPaintOverflow(QMarginsF(10, 10, 10, 10));
  KestWidget::placeBox(ringed, {50, 50, 50, 50});
  ringed->show();
  int outside = 0;
  auto *region = new KestTapRegion(box(&window, {200, 10, 40, 40}));
  region->setOnTapOutside([&](const KestPointerEvent &) { ++outside; });
  // x = 45 lies in the ringed widget's overflow, outside its box at 50, so the press is passed on
  // to what lies below. The region must count the original and the passed-on event as one press.
  window.press({45, 75});
  EXPECT_EQ(outside, 1);
  window.release({45, 75});
}

} // namespace
} // namespace kest
