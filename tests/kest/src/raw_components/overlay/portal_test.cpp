/*
 * Drives a portal through showing, hiding, moving and re-anchoring, and compares the geometry of
 * its entry in the overlay after each step. Making the portal visible builds the content, wraps it
 * in an entry on the host and places it against the portal's own box or a given point. Any later
 * change to the target, its parent, the host's size or direction, or the anchor must place the
 * entry again. Most checks follow the change with no turn of the event loop, so that placement has
 * to happen at once.
 */
#include "kest/src/raw_components/overlay/placement.h"
#include "kest/src/raw_components/overlay/portal.h"
#include "tests/kest/src/raw_components/overlay/overlay_fixtures.h"
#include "tests/kest/support/manual_clock.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace kest {
namespace {

using test::Box;
using test::PortalScene;

TEST(KestPortal, MakesItsEntryWhenShownPlacedBeforeItFirstShows) {
  PortalScene scene;
  auto *portal = scene.addPortal({100, 50, 40, 20}, {60, 30}, KestAnchorAuto::below());
  scene.host.show();
  EXPECT_EQ(portal->entry(), nullptr);

  portal->setPortalVisible(true);
  QWidget *entry = portal->entry();
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->isVisible());
  // Centred under the target: x is 100 + 20 - 30 = 90, and y is 50 + 20 + 4 = 74.
  EXPECT_EQ(entry->geometry(), QRect(90, 74, 60, 30)); // no turn of the event loop
  EXPECT_EQ(entry->parentWidget(), &scene.host);
  EXPECT_EQ(logicalParent(entry), portal);
  EXPECT_EQ(portal->content(), scene.content);
  EXPECT_EQ(scene.content->geometry(), QRect(0, 0, 60, 30));

  // The portal forgets its entry as soon as it is hidden, but the widget lives on until its
  // deferred delete, so a guarded pointer watches it.
  QPointer<QWidget> gone = entry;
  portal->setPortalVisible(false);
  EXPECT_EQ(portal->entry(), nullptr);
  EXPECT_TRUE(scene.overlay->entries().isEmpty());
  EXPECT_TRUE(gone->isHidden());
  // Nothing here runs an event loop, so the deferred delete has to be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
}

TEST(KestPortal, MadeVisibleBeforeItIsUnderAnOverlayItsEntryComesWhenShown) {
  PortalScene scene;
  scene.host.show();
  auto *portal = new KestPortal(new Box({40, 20}), [] { return new Box({60, 30}); },
                                KestAnchorAuto::below());
  portal->setPortalVisible(true);
  // With no overlay above it there is nowhere to put an entry. The request is kept and met once
  // the portal is shown under one.
  EXPECT_EQ(portal->entry(), nullptr);
  portal->setParent(&scene.host);
  portal->setGeometry(100, 50, 40, 20);
  // Qt hides a widget when its parent changes, so it needs an explicit show.
  portal->show();
  ASSERT_NE(portal->entry(), nullptr);
  EXPECT_TRUE(portal->entry()->isVisible());
}

TEST(KestPortal, AHiddenPortalIgnoresAnchorChangesAShownOneReplaces) {
  PortalScene scene;
  auto *portal = scene.addPortal({100, 100, 40, 20}, {60, 30}, KestAnchorAuto::below());
  scene.host.show();
  portal->setAnchor(KestAnchorAuto::above());
  EXPECT_EQ(portal->entry(), nullptr);

  portal->setPortalVisible(true);
  // The height counts when going up: 100 - 4 - 30 = 66. Below it is 100 + 20 + 4 = 124.
  EXPECT_EQ(scene.entryGeometry(portal), QRect(90, 66, 60, 30)); // 4 above
  portal->setAnchor(KestAnchorAuto::below());
  EXPECT_EQ(scene.entryGeometry(portal), QRect(90, 124, 60, 30));
}

// A menu at the pointer has its corner there, and turns up or to the left
// only where it fits that way alone.
TEST(KestPortal, AGlobalAnchorPutsTheCornerAtThePointTurningAtTheEdges) {
  PortalScene scene;
  // The portal's own box plays no part with a global anchor. From y 280 a height of 60 would end
  // at 340, past 300, so the bottom goes to the point: 280 - 60 = 220.
  auto *portal = scene.addPortal({0, 0, 10, 10}, {80, 60}, KestGlobalAnchor({200, 280}));
  scene.host.show();
  portal->setPortalVisible(true);
  EXPECT_EQ(scene.entryGeometry(portal), QRect(200, 220, 80, 60));
  // Each axis turns by itself. At (380, 100) only x does, to 380 - 80 = 300; at (390, 290) both
  // do, giving 310 and 230.
  const std::vector<std::pair<Offset, QRect>> cases = {
      {{200, 100}, QRect(200, 100, 80, 60)},
      {{380, 100}, QRect(300, 100, 80, 60)},
      {{390, 290}, QRect(310, 230, 80, 60)},
  };
  for (const auto &[point, geometry] : cases) {
    portal->setAnchor(KestGlobalAnchor(point));
    EXPECT_EQ(scene.entryGeometry(portal), geometry) << point.dx << "," << point.dy;
  }
  // Wider than the overlay from the point either way: kept inside it.
  EXPECT_EQ(KestPositionDelegate::positionAtPoint({300, 60}, {400, 300}, {200, 100}), (Offset{100, 100}));
}

TEST(KestPortal, AManualAnchorFollowsTheTargetInBothDirections) {
  PortalScene scene;
  const KestAnchor menu(alignment::bottomStart, alignment::topStart, {-4, 8});
  auto *portal = scene.addPortal({100, 50, 40, 20}, {60, 30}, menu);
  scene.host.show();
  portal->setPortalVisible(true);
  EXPECT_EQ(scene.entryGeometry(portal), QRect(96, 78, 60, 30));
  // A change of direction alone must place the entry again, as the start corners are now on the
  // right.
  scene.host.setLayoutDirection(Qt::RightToLeft);
  EXPECT_EQ(scene.entryGeometry(portal), QRect(76, 78, 60, 30));
  // A manual anchor is not held inside the window: x is 380 + 40 - 60 - 4 = 356, and y is 280 + 20
  // + 8 = 308 in a host 300 high.
  portal->move(380, 280); // unfitted: runs past the window
  EXPECT_EQ(scene.entryGeometry(portal), QRect(356, 308, 60, 30));
}

TEST(KestPortal, FollowsTheTargetMovingWithItsParent) {
  PortalScene scene;
  auto *panel = new Box({200, 200}, &scene.host);
  panel->setGeometry(0, 0, 200, 200);
  auto *portal = scene.addPortal({20, 20, 40, 20}, {60, 30}, KestAnchorAuto::below(), panel);
  scene.host.show();
  portal->setPortalVisible(true);
  EXPECT_EQ(scene.entryGeometry(portal), QRect(10, 44, 60, 30));
  // Qt sends the portal no move event when only its parent moves, so the entry follows only if the
  // portal also watches what it sits in.
  panel->move(50, 30);
  EXPECT_EQ(scene.entryGeometry(portal), QRect(60, 74, 60, 30));
  portal->resize(80, 40);
  // The portal is now at (70, 50) in the host, so x is 70 + 40 - 30 = 80 and y is 50 + 40 + 4 =
  // 94.
  EXPECT_EQ(scene.entryGeometry(portal), QRect(80, 94, 60, 30));
}

TEST(KestPortal, PlacesAgainWhenTheRootResizesOrTheContentGrows) {
  PortalScene scene;
  auto *portal = scene.addPortal({350, 50, 40, 20}, {60, 30}, KestAnchorAuto::below());
  scene.host.show();
  portal->setPortalVisible(true);
  // The centre is 370, so the entry ends exactly at 400 and needs no shift.
  EXPECT_EQ(scene.entryGeometry(portal), QRect(340, 74, 60, 30));
  EXPECT_EQ(KestPortalPlacement::shiftOf(scene.content), (Offset{0, 0}));
  scene.host.resize(380, 300);
  // In a width of 380 it can start no further right than 380 - 60 = 320, which is 20 left of its
  // own place.
  EXPECT_EQ(scene.entryGeometry(portal), QRect(320, 74, 60, 30)); // kept inside
  EXPECT_EQ(KestPortalPlacement::shiftOf(scene.content), (Offset{-20, 0}));

  scene.content->setHint({100, 30});
  test::ManualClock::flush(); // the layout request is posted
  // Centred, a width of 100 would start at 320 and end at 420, so it is held at 380 - 100 = 280.
  EXPECT_EQ(scene.entryGeometry(portal), QRect(280, 74, 100, 30));
}

TEST(KestPortal, AHiddenTargetKeepsTheEntryHiddenUntilItShows) {
  PortalScene scene;
  auto *portal = scene.addPortal({100, 50, 40, 20}, {60, 30}, KestAnchorAuto::below());
  portal->setPortalVisible(true); // the window is not shown yet
  ASSERT_NE(portal->entry(), nullptr);
  EXPECT_FALSE(portal->entry()->isVisible());
  scene.host.show();
  EXPECT_TRUE(portal->entry()->isVisible());
  EXPECT_EQ(scene.entryGeometry(portal), QRect(90, 74, 60, 30));

  portal->hide();
  EXPECT_FALSE(portal->entry()->isVisible());
  // Moved while hidden: the entry must be placed afresh on show, at 200 + 20 - 30 = 190, and not
  // come back at 90.
  portal->move(200, 50);
  portal->show();
  EXPECT_TRUE(portal->entry()->isVisible());
  EXPECT_EQ(scene.entryGeometry(portal), QRect(190, 74, 60, 30));
}

// Paints red over its box and 8 pixels below it.
class Overflowing : public KestWidget {
public:
  Overflowing() { setPaintOverflow(QMarginsF(0, 0, 0, 8)); }
  QSize sizeHint() const override { return {60, 30}; }

protected:
  // The rect here includes the overflow, which is how the red gets below the 30 pixels of the
  // hint.
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

TEST(KestPortal, TheEntryHoldsWhatItsContentPaintsOutsideItsBox) {
  PortalScene scene;
  auto *page = new Box({400, 300}, &scene.host);
  page->setGeometry(0, 0, 400, 300);
  auto *portal = new KestPortal(new Box({40, 20}), [] { return new Overflowing; },
                                KestAnchorAuto::below(), &scene.host);
  portal->setGeometry(100, 50, 40, 20);
  scene.host.show();
  portal->setPortalVisible(true);
  // Placement goes by the box without the overflow. The entry widget itself is 8 taller, 30 + 8 =
  // 38, because Qt clips a child's painting to its parent.
  EXPECT_EQ(KestWidget::boxGeometry(portal->entry()), QRect(90, 74, 60, 30));
  EXPECT_EQ(portal->entry()->geometry(), QRect(90, 74, 60, 38));

  const QImage image = scene.host.render();
  // The box ends at y 104 and the overflow at 112, so 108 is red and 114 is untouched.
  EXPECT_EQ(test::probe(image, {120, 108}), QColor(Qt::red)); // in the overflow
  EXPECT_EQ(test::probe(image, {120, 114}).alpha(), 0);
  // The overflow is paint only: a press there reaches the page below.
  test::clickAt(&scene.host, QPoint(120, 108));
  EXPECT_EQ(page->presses, 1);
}

TEST(KestPortal, WithoutAnOverlayShowsNothing) {
  // A bare host, since PortalScene would bring an overlay of its own.
  test::KitHost host;
  auto *portal = new KestPortal(new Box({10, 10}), [] { return new Box({10, 10}); },
                                KestAnchorAuto::below(), &host);
  // The request must pass quietly, without the error that KestOverlay::of raises.
  portal->setPortalVisible(true);
  EXPECT_EQ(portal->entry(), nullptr);
}

} // namespace
} // namespace kest
