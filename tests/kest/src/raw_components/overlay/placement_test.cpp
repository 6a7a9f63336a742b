/*
 * Checks the placement arithmetic first as pure functions, then through live widgets. The table
 * tests pass a trigger, a child size and a 400 by 300 window and compare the resulting position,
 * whether the fallback was used and the shift. The later tests show that content inside a portal
 * can read the same shift and fallback and is told when they change, and that positionedWith keeps
 * a box at fixed distances from its parent's edges.
 */
#include "kest/src/raw_components/overlay/placement.h"
#include "tests/kest/src/raw_components/overlay/overlay_fixtures.h"
#include "tests/kest/src/utils/probe_widget.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

using test::Box;
using test::PortalScene;

const Size kWindow{400, 300};

// The target is the point where the middle of the child's top edge goes when there is room below.
struct RuleCase {
  const char *name;
  Size child;
  Offset target;
  Offset expected;
};

TEST(KestPositionDelegate, PlacementRule) {
  // In the second row 280 + 50 passes 300, while 280 - 50 = 230 is still inside, so the child goes
  // above. Across, 380 - 50 would end at 430, so x is held at 400 - 100 = 300. A child 500 wide
  // cannot fit and gets (400 - 500) / 2 = -50.
  const RuleCase cases[] = {
      {"fits below: top at the point, centred", {100, 50}, {200, 100}, {150, 100}},
      {"fits above only: bottom at the point", {100, 50}, {200, 280}, {150, 230}},
      {"fits neither: stays below the point", {100, 400}, {200, 100}, {150, 100}},
      {"below the window: top held at its bottom", {100, 400}, {200, 350}, {150, 300}},
      {"near the right edge: pushed left", {100, 50}, {380, 10}, {300, 10}},
      {"near the left edge: pushed right", {100, 50}, {10, 10}, {0, 10}},
      {"wider than the window: centred on it", {500, 50}, {380, 10}, {-50, 10}},
      {"as wide as the window: at 0", {400, 50}, {10, 10}, {0, 10}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(KestPositionDelegate::positionFor(c.child, kWindow, c.target), c.expected) << c.name;
  // Takes no window, so it only centres: x is 200 - 100 / 2 = 150 and y is the point's own.
  EXPECT_EQ(KestPositionDelegate::anchoredPositionFor({100, 50}, {200, 100}), (Offset{150, 100}));
}

// A 40 by 20 trigger; the popover's anchor (below with a fallback above).
struct AutoCase {
  const char *name;
  Offset trigger;
  Size child;
  Offset position;
  bool usedFallback;
  // Measured from where the anchor in use would put the child by itself, so a plain flip to the
  // fallback leaves it at zero.
  Offset shift;
};

TEST(KestPortalPlacementMaths, BelowWithFallbackAbove) {
  // Below means a gap of 4: 50 + 20 + 4 = 74, and x is 100 + 20 - 30 = 90. In the flipped row 260
  // - 4 - 30 = 226. In the last row the centre 390 gives x 360, held at 400 - 60 = 340, hence the
  // shift of -20.
  const AutoCase cases[] = {
      {"room below: 4 under the trigger", {100, 50}, {60, 30}, {90, 74}, false, {0, 0}},
      {"near the bottom: flips above", {100, 260}, {60, 30}, {90, 226}, true, {0, 0}},
      // Neither the primary target (top 274) nor the fallback (bottom 246)
      // fits: the bottom goes to the primary point, covering the trigger.
      {"neither fits, fits above the point", {100, 250}, {60, 260}, {90, 14}, false, {0, -260}},
      {"neither fits nor fits above the point: runs past the bottom",
       {100, 50}, {60, 260}, {90, 74}, false, {0, 0}},
      {"near the right edge: shifted left", {370, 50}, {60, 30}, {340, 74}, false, {-20, 0}},
  };
  for (const auto &c : cases) {
    const auto placed = placeAuto(KestAnchorAuto::below(), c.trigger, {40, 20}, kWindow, c.child,
                                  TextDirection::ltr);
    EXPECT_EQ(placed.position, c.position) << c.name;
    EXPECT_EQ(placed.usedFallback, c.usedFallback) << c.name;
    EXPECT_EQ(placed.shift, c.shift) << c.name;
  }
}

TEST(KestPortalPlacementMaths, DirectionalAlignmentsMirror) {
  // Content beside the target's end, tops level.
  const KestAnchorAuto toTheEnd({0, 0}, alignment::bottomEnd, alignment::topEnd);
  const Offset origin{100, 50};
  // Left to right the content starts at the target's right edge, 100 + 40 = 140. Right to left it
  // ends at the left edge, 100 - 60 = 40.
  EXPECT_EQ(placeAuto(toTheEnd, origin, {40, 20}, kWindow, {60, 30}, TextDirection::ltr).position,
            (Offset{140, 50}));
  EXPECT_EQ(placeAuto(toTheEnd, origin, {40, 20}, kWindow, {60, 30}, TextDirection::rtl).position,
            (Offset{40, 50}));
}

TEST(KestPortalPlacementMaths, ManualAnchorOffsetDoesNotMirror) {
  const KestAnchor menu(alignment::bottomStart, alignment::topStart, {-4, 8});
  const Offset origin{100, 50};
  // The target's bottom-left is (100, 70), and adding (-4, 8) gives (96, 78). Mirrored, x is 140 -
  // 60 - 4 = 76: the corners swap but the -4 keeps its sign.
  EXPECT_EQ(placeManual(menu, origin, {40, 20}, {60, 30}, TextDirection::ltr), (Offset{96, 78}));
  // The content's top-right on the target's bottom-right, still moved left.
  EXPECT_EQ(placeManual(menu, origin, {40, 20}, {60, 30}, TextDirection::rtl), (Offset{76, 78}));
}

TEST(KestPortalPlacement, ContentReadsTheShiftAndRefreshesWhenItChanges) {
  PortalScene scene;
  std::optional<Offset> seenShift;
  // Starts true so that the false expected below proves the probe has run.
  bool seenFallback = true;
  auto *portal = new KestPortal(
      new Box({40, 20}),
      [&] {
        auto *probe = new test::ProbeWidget(nullptr, [&](test::ProbeWidget *w) {
          seenShift = KestPortalPlacement::shiftOf(w);
          seenFallback = KestPortalPlacement::usedFallbackOf(w);
        });
        probe->setMinimumSize(60, 30);
        return probe;
      },
      KestAnchorAuto::below(), &scene.host);
  portal->setGeometry(100, 50, 40, 20);
  scene.host.show();
  portal->setPortalVisible(true);
  EXPECT_EQ(seenShift, (Offset{0, 0}));
  EXPECT_FALSE(seenFallback);

  portal->move(370, 50); // 60 wide centred on 390 runs 20 past the right edge
  EXPECT_EQ(seenShift, (Offset{-20, 0}));
  EXPECT_EQ(scene.entryGeometry(portal), QRect(340, 74, 60, 30));
  // Below would end at 260 + 20 + 4 + 30 = 314, past 300, so the content flips above.
  portal->move(370, 260);
  EXPECT_TRUE(seenFallback);
}

TEST(KestPortalPlacement, WithoutAPortalIsZero) {
  QWidget lone;
  // A missing portal gives neutral values here, where KestOverlay::of throws for a missing
  // overlay.
  EXPECT_EQ(KestPortalPlacement::shiftOf(&lone), (Offset{0, 0}));
  EXPECT_FALSE(KestPortalPlacement::usedFallbackOf(&lone));
}

TEST(PositionedWith, PlacesByTheGivenDistances) {
  QWidget stack;
  stack.resize(200, 100);
  stack.show(); // a hidden stack gets its resize only when shown
  auto *box = new Box({30, 20}, &stack);
  EXPECT_EQ(positionedWith(box, KestPosition::directional(TextDirection::ltr)), box);
  // The end and top distances are 8, so x is 200 - 30 - 8 = 162. In the other direction the 8
  // counts from the left.
  EXPECT_EQ(box->geometry(), QRect(162, 8, 30, 20));
  positionedWith(box, KestPosition::directional(TextDirection::rtl));
  EXPECT_EQ(box->geometry(), QRect(8, 8, 30, 20));
  // With both left and right given the width is stretched to 200 - 5 - 15 = 180, while the height
  // stays the hint's 20.
  positionedWith(box, {.top = 10, .left = 5, .right = 15});
  EXPECT_EQ(box->geometry(), QRect(5, 10, 180, 20));
  // Replaces the earlier distances instead of adding to them: the width is the hint's 30 again,
  // and y is 100 - 20 - 4 = 76.
  positionedWith(box, {.right = 8, .bottom = 4});
  EXPECT_EQ(box->geometry(), QRect(162, 76, 30, 20));

  stack.resize(300, 150); // follows the stack
  // Only the last distances are followed: 300 - 30 - 8 = 262 and 150 - 20 - 4 = 126.
  EXPECT_EQ(box->geometry(), QRect(262, 126, 30, 20));
}

} // namespace
} // namespace kest
