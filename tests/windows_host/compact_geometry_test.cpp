#include "windows_host/win32/compact_geometry.h"
#include "windows_host/win32/window_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick::host {
namespace {

const CompactWindowGeometry portrait{416, 870, 80, 134, 320};
const CompactWindowGeometry landscape{870, 416, 80, 134, 320};

TEST(CompactGeometryTest, EnteringFromTheNormalWindowKeepsItsHeightAndCentre) {
  const IntRect window{320, 120, 1600, 920};
  const IntRect work{0, 0, 1920, 1040};
  const double scale = enterCompactScale(portrait, window.height(), work, 1.0);
  EXPECT_EQ(applyCompactScale(portrait, scale, window, work, 1.0), (IntRect{761, 120, 1159, 920}));
}

TEST(CompactGeometryTest, MinimumSizeFollowsTheAspect) {
  EXPECT_EQ(compactMinimumSize(portrait, 1.0), (IntSize{320, 635}));
  EXPECT_EQ(compactMinimumSize(landscape, 1.0), (IntSize{320, 248}));
}

TEST(CompactGeometryTest, SizingMovesOnlyTheDraggedSides) {
  // The right edge to 500 wide: the height follows the width.
  EXPECT_EQ(compactSizing(portrait, SizingEdge::right, IntRect{100, 100, 600, 900}, 1.0),
            (IntRect{100, 100, 600, 1112}));
  // The top edge: the bottom stays, the width comes from the new height.
  const IntRect top = compactSizing(portrait, SizingEdge::top, IntRect{100, 0, 498, 900}, 1.0);
  EXPECT_EQ(top, (IntRect{100, 0, 546, 900}));
  // The top-left corner: the bottom-right corner stays; never below the minimum width.
  const IntRect corner = compactSizing(portrait, SizingEdge::topLeft, IntRect{400, 800, 498, 900}, 1.0);
  EXPECT_EQ(corner.right, 498);
  EXPECT_EQ(corner.bottom, 900);
  EXPECT_EQ(corner.width(), 320);
}

TEST(CompactGeometryTest, AMinimumWiderThanTheWorkAreaWinsAtItsLeftEdge) {
  const CompactWindowGeometry wide{416, 870, 80, 134, 2500};
  const IntRect placed = applyCompactScale(wide, 1.0, IntRect{320, 120, 1600, 920}, IntRect{0, 0, 1920, 1040}, 1.0);
  EXPECT_EQ(placed.left, 0);
  EXPECT_EQ(placed.width(), 2500);
}

TEST(CompactGeometryTest, IncompleteGeometriesAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CompactWindowGeometry geometry;
    bool complete;
  } cases[] = {
      {portrait, true},
      {{416, 870, 0, -10, 320}, true},
      {{416, 870, 80, 134, 0}, false},
      {{416, 0, 80, 134, 320}, false},
      {{-1, 870, 80, 134, 320}, false},
      {{nan, 870, 80, 134, 320}, false},
      {{416, inf, 80, 134, 320}, false},
      {{416, 870, -inf, 134, 320}, false},
      {{416, 870, 80, nan, 320}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(completeCompactGeometry(c.geometry).has_value(), c.complete)
        << c.geometry.aspectWidth << " " << c.geometry.aspectHeight << " " << c.geometry.minWidth;
}

TEST(CompactGeometryTest, HugeSizesAndPositionsAreClamped) {
  const CompactWindowGeometry huge{1e-300, 1e-300, 0, 0, 1e300};
  const IntRect placed = applyCompactScale(huge, 1.0, IntRect{0, 0, 100, 100}, IntRect{0, 0, 1920, 1040}, 1.0);
  EXPECT_EQ(placed.width(), 32767);
  EXPECT_LE(placed.bottom, 32767);
  EXPECT_EQ(clampedInt(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(clampedInt(-1e12), -32767);
}

TEST(CompactGeometryTest, ResizeCorners) {
  EXPECT_EQ(hitTestOfCorner(resizeCorner("topLeft")), 13);
  EXPECT_EQ(hitTestOfCorner(resizeCorner("topRight")), 14);
  EXPECT_EQ(hitTestOfCorner(resizeCorner("bottomLeft")), 16);
  EXPECT_EQ(hitTestOfCorner(resizeCorner("middle")), 17);
  EXPECT_EQ(hitTestOfCorner(resizeCorner(std::nullopt)), 17);
}

TEST(WindowPlacementTest, CentredInThePrimaryWorkArea) {
  // 150 %: 2560 x 1400 device pixels are 1706 x 933 logical.
  EXPECT_EQ(mainWindowPlacement(IntRect{0, 0, 2560, 1400}, 1.5), (IntRect{213, 66, 1493, 866}));
  // Narrower and lower than the default: exactly the work area.
  EXPECT_EQ(mainWindowPlacement(IntRect{100, 50, 1100, 750}, 1.0), (IntRect{100, 50, 1100, 750}));
  EXPECT_EQ(mainWindowMinimumSize(IntRect{0, 0, 600, 500}), (IntSize{600, 500}));
  EXPECT_EQ(mainWindowMinimumSize(IntRect{0, 0, 1920, 1040}), (IntSize{670, 600}));
}

// Under a window manager the outer window, its frame included, is what is
// placed and what fits: the client area is what the frame leaves.
TEST(WindowPlacementTest, TheFrameFitsInTheWorkArea) {
  const FrameMargins frame{1, 20, 1, 5};
  struct Case {
    IntRect work;
    IntRect client;
    IntSize minimum;
  };
  const Case cases[] = {
      // 1280 x 720: the frame's top edge at the screen's.
      {{0, 0, 1280, 720}, {1, 20, 1279, 715}, {670, 600}},
      {{0, 0, 1366, 768}, {44, 20, 1322, 763}, {670, 600}},
      {{0, 0, 1440, 900}, {81, 70, 1359, 845}, {670, 600}},
      // 1024 x 600: the minimum is what the work area holds with the frame.
      {{0, 0, 1024, 600}, {1, 20, 1023, 595}, {670, 575}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(clientArea(mainWindowPlacement(c.work, 1.0), frame), c.client) << c.work.width();
    EXPECT_EQ(mainWindowMinimumSize(c.work, frame), c.minimum) << c.work.width();
  }
}

} // namespace
} // namespace tarnwick::host
