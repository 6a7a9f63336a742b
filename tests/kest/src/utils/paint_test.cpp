// Pixel probes of the kit's painters on offscreen images.
#include "kest/src/utils/border.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/shadow.h"
#include "tests/kest/support/colors.h"
#include "tests/kest/support/kit_host.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <vector>

namespace kest {
namespace {

using test::largestDifference;

QImage canvas(int w, int h, double dpr = 1.0) {
  QImage image(int(w * dpr), int(h * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

int alphaAt(const QImage &image, int x, int y) { return qAlpha(image.pixel(x, y)); }

template <class Paint> QImage painted(int w, int h, Paint paint, double dpr = 1.0) {
  QImage image = canvas(w, h, dpr);
  QPainter painter(&image);
  paint(painter);
  painter.end();
  return image;
}

const QRectF kBox(50, 50, 100, 40);

TEST(ShadowPaintTest, NothingInsideTheBoxAndNothingBeyondTheClip) {
  auto decoration = KestShadowDecoration::box(std::nullopt, std::nullopt, std::nullopt,
                                              makeShadows({BoxShadow{kBlack, {0, 4}, 10, 0}}));
  EXPECT_NEAR(outerShadowExtent(*decoration->shadows), 22.8205, 1e-9);
  for (double dpr : {1.0, 2.0}) {
    QImage image = painted(220, 160, [&](QPainter &p) {
      decoration->paint(p, kBox, TextDirection::ltr);
    }, dpr);
    auto at = [&](int x, int y) { return alphaAt(image, int(x * dpr), int(y * dpr)); };
    for (auto [x, y] : {std::pair{100, 70}, {51, 51}, {148, 88}, {100, 89}})
      EXPECT_EQ(at(x, y), 0) << x << "," << y << " at " << dpr;
    EXPECT_GT(at(100, 93), 20);
    EXPECT_GT(at(158, 70), 0);
    // The clip is the box grown by 23.8205.
    EXPECT_EQ(at(100, 115), 0);
    EXPECT_EQ(at(175, 70), 0);
    EXPECT_EQ(at(25, 70), 0);
  }
}

TEST(ShadowPaintTest, TranslucentFillShowsNoShadowThrough) {
  auto decoration = KestShadowDecoration::box(Color(0x80FFFFFF), std::nullopt,
                                              BorderRadius::circular(8),
                                              makeShadows({BoxShadow{kBlack, {0, 4}, 10, 4}}));
  QImage image = painted(220, 160, [&](QPainter &p) {
    decoration->paint(p, kBox, TextDirection::ltr);
  });
  QColor inside = image.pixelColor(100, 85);
  EXPECT_NEAR(inside.alpha(), 128, 1);
  EXPECT_EQ(inside.red(), 255);
  EXPECT_EQ(inside.blue(), 255);
}

TEST(ShadowPaintTest, ZeroExtentPaintsNothing) {
  auto decoration = KestShadowDecoration::box(std::nullopt, std::nullopt, std::nullopt,
                                              makeShadows({BoxShadow{kBlack, {0, 0}, 0, 0}}));
  QImage image = painted(220, 160, [&](QPainter &p) {
    decoration->paint(p, kBox, TextDirection::ltr);
    decoration->paint(p, QRectF(10, 10, 0, 20), TextDirection::ltr);
  });
  EXPECT_EQ(image, canvas(220, 160));
}

TEST(ShadowPaintTest, ShadowWithAnEmptyRectangleIsSkipped) {
  BoxShadow visible{kBlack, {0, 4}, 10, 0};
  BoxShadow collapsed{kBlack, {0, 0}, 4, -25};
  auto both = KestShadowDecoration::box(std::nullopt, std::nullopt, std::nullopt,
                                        makeShadows({visible, collapsed}));
  auto one = KestShadowDecoration::box(std::nullopt, std::nullopt, std::nullopt,
                                       makeShadows({visible}));
  auto paint = [&](const auto &d) {
    return painted(220, 160, [&](QPainter &p) { d->paint(p, kBox, TextDirection::ltr); });
  };
  EXPECT_EQ(paint(both), paint(one));
}

TEST(ShadowPaintTest, CachedLayerServesAnotherPositionAlike) {
  auto decoration = KestShadowDecoration::box(std::nullopt, std::nullopt,
                                              BorderRadius::circular(8),
                                              makeShadows({BoxShadow{kBlack, {0, 4}, 10, 0}}));
  QImage first = painted(240, 160, [&](QPainter &p) {
    decoration->paint(p, kBox, TextDirection::ltr);
  });
  QImage moved = painted(240, 160, [&](QPainter &p) {
    decoration->paint(p, kBox.translated(20, 0), TextDirection::ltr);
  });
  EXPECT_EQ(first.copy(0, 0, 200, 160), moved.copy(20, 0, 200, 160));
}

TEST(ShadowPaintTest, CacheOfLargeBoxesStaysWithinItsBudget) {
  // A large oval that changes size every frame, as while a sheet opens: each
  // size is a layer of about 2.5 MB (a rectangle's layer would be a small one
  // stretched).
  auto oval = std::make_shared<BoxDecoration>();
  oval->shape = BoxShape::circle;
  KestShadowDecoration decoration(oval, makeShadows({BoxShadow{kBlack, {0, 4}, 10, 0}}));
  QImage small = canvas(10, 10);
  QPainter painter(&small);
  for (int frame = 0; frame < 16; ++frame)
    decoration.paint(painter, QRectF(0, 0, 900 + frame, 600), TextDirection::ltr);
  painter.end();
  EXPECT_GT(outerShadowCacheBytes(), 0u);
  EXPECT_LE(outerShadowCacheBytes(), std::size_t(32) << 20);
}

// Paints `decoration` on a small canvas with the address space capped at what
// the process holds plus 256 MiB; ends the process with 0 when the shadow
// shows beside the box (and, for outer shadows, nothing inside it).
[[noreturn]] void paintWithinRoom(const Decoration &decoration, bool outer) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit cap{};
  cap.rlim_cur = cap.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
  setrlimit(RLIMIT_AS, &cap);
  try {
    QImage image = painted(220, 160, [&](QPainter &p) {
      decoration.paint(p, kBox, TextDirection::ltr);
    });
    bool inside = outer && alphaAt(image, 100, 70) != 0;
    std::_Exit(!inside && alphaAt(image, 30, 70) > 40 && alphaAt(image, 100, 120) > 40 ? 0 : 1);
  } catch (...) {
  }
  std::_Exit(2);
}

TEST(ShadowPaintDeathTest, WideBlurAndSpreadTakeMemoryOnlyForWhatShows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#endif
  // A forked copy of a process with Qt's threads may wait on a thread that
  // did not come along; the child starts afresh instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Reaching 4466 beyond the box: a whole layer would be about 330 MB and its
  // blur several times that.
  BoxShadow wide{kBlack, {0, 0}, 2000, 1000};
  auto shadowed =
      KestShadowDecoration::box(std::nullopt, std::nullopt, std::nullopt, makeShadows({wide}));
  EXPECT_EXIT(paintWithinRoom(*shadowed, true), testing::ExitedWithCode(0), "");
  BoxDecoration own;
  own.boxShadow = makeShadows({wide});
  EXPECT_EXIT(paintWithinRoom(own, false), testing::ExitedWithCode(0), "");
}

TEST(ShadowPaintTest, LayerTooLargeToKeepPaintsWhatTheWholeLayerWould) {
  // Spread 1500 makes a layer of about 38 MB, more than the cache keeps; a
  // clipped, translated painter gets the same pixels where it can paint.
  auto decoration = KestShadowDecoration::box(
      std::nullopt, std::nullopt, BorderRadius::circular(8),
      makeShadows({BoxShadow{kBlack, {0, 4}, 10, 1500}, BoxShadow{kRed, {3, 0}, 6, 40}}));
  const int far = 1600;
  QImage whole = painted(far + 1700, far + 1650, [&](QPainter &p) {
    decoration->paint(p, kBox.translated(far, far), TextDirection::ltr);
  });
  QImage part = painted(220, 160, [&](QPainter &p) {
    p.translate(30, 0);
    p.setClipRect(QRectF(-30, 0, 150, 120));
    decoration->paint(p, kBox.translated(-30, 0), TextDirection::ltr);
  });
  QImage expected = whole.copy(far, far, 220, 160);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 220; ++x)
      if (x >= 150 || y >= 120)
        expected.setPixel(x, y, 0);
  EXPECT_GT(alphaAt(part, 100, 100), 0);
  EXPECT_LE(largestDifference(part, expected), 1);
}

TEST(ShadowPaintTest, WideBlurOnFewerPixelsStaysGaussian) {
  // Blur 100 (sigma 58.2) is blurred on fewer pixels and scaled up; it still
  // matches the box's coverage under a Gaussian.
  const double sigma = 100 * 0.57735 + 0.5;
  auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  auto decoration = KestShadowDecoration::box(std::nullopt, std::nullopt, std::nullopt,
                                              makeShadows({BoxShadow{kBlack, {0, 0}, 100, 0}}));
  for (double dpr : {1.0, 2.0}) {
    QImage image = painted(220, 160, [&](QPainter &p) {
      decoration->paint(p, kBox, TextDirection::ltr);
    }, dpr);
    for (auto [x, y] : {std::pair{30.0, 70.0}, {100.0, 120.0}, {10.0, 10.0}, {160.0, 95.0}}) {
      double cx = x + 0.5 / dpr, cy = y + 0.5 / dpr;
      double expected = 255 * (phi((150 - cx) / sigma) - phi((50 - cx) / sigma)) *
                        (phi((90 - cy) / sigma) - phi((50 - cy) / sigma));
      EXPECT_NEAR(alphaAt(image, int(x * dpr), int(y * dpr)), expected, 3)
          << x << "," << y << " at " << dpr;
    }
  }
}

TEST(ShadowPaintTest, LargeBoxShadowIsTheGaussianOfItsBox) {
  // A large box's layer is a small one with the straight middle of each edge
  // repeated; edges and corners at any size and sub-pixel phase still match
  // the box's coverage under a Gaussian.
  const double sigma = 10 * 0.57735 + 0.5;
  auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  auto decoration = KestShadowDecoration::box(std::nullopt, std::nullopt, std::nullopt,
                                              makeShadows({BoxShadow{kBlack, {0, 4}, 10, 0}}));
  for (QRectF box : {QRectF(40, 40, 400, 200), QRectF(40.25, 40.5, 380.75, 215.5)}) {
    for (double dpr : {1.0, 2.0}) {
      QImage image = painted(500, 320, [&](QPainter &p) {
        decoration->paint(p, box, TextDirection::ltr);
      }, dpr);
      const QRectF shadow = box.translated(0, 4);
      const double right = box.right(), bottom = box.bottom(), middle = box.center().x();
      const std::pair<double, double> points[] = {
          {middle, 36},         {middle, bottom + 3}, {middle, bottom + 12}, {right + 2, 140},
          {right + 9, 140},     {36, 140},            {right + 3, 38},       {36, bottom + 6},
          {right - 60, 37.5},   {90, bottom + 1.5}};
      for (auto [x, y] : points) {
        double cx = std::floor(x * dpr) / dpr + 0.5 / dpr, cy = std::floor(y * dpr) / dpr + 0.5 / dpr;
        double expected = 255 *
                          (phi((shadow.right() - cx) / sigma) - phi((shadow.left() - cx) / sigma)) *
                          (phi((shadow.bottom() - cy) / sigma) - phi((shadow.top() - cy) / sigma));
        EXPECT_NEAR(alphaAt(image, int(x * dpr), int(y * dpr)), expected, 3)
            << x << "," << y << " of " << box.width() << "x" << box.height() << " at " << dpr;
      }
    }
  }
}

TEST(ShadowPaintTest, SpreadGrowsRoundedCornersClampedAtZero) {
  BoxDecoration rounded;
  rounded.borderRadius = BorderRadius::circular(8);
  QRectF box(0, 0, 100, 40);
  auto outline = [&](double spread) {
    QRectF r = box.adjusted(-spread, -spread, spread, spread);
    return shadowSpreadPath(rounded, r, BoxShadow{kBlack, {}, 0, spread}, TextDirection::ltr);
  };
  // Radius 10 at spread 2: this point near the corner lies outside it.
  EXPECT_FALSE(outline(2).contains(QPointF(-1.9, 6.5)));
  // Spread 0 keeps the box's own radius 8 (on the grown rectangle).
  EXPECT_TRUE(shadowSpreadPath(rounded, box.adjusted(-2, -2, 2, 2), BoxShadow{},
                               TextDirection::ltr)
                  .contains(QPointF(-1.9, 6.5)));
  // Spread -10 squares the corners.
  EXPECT_TRUE(outline(-10).contains(QPointF(10.05, 10.05)));
}

TEST(ShadowDecorationTest, LerpAndEquality) {
  auto shadowed = KestShadowDecoration::box(kRed, std::nullopt, std::nullopt,
                                            makeShadows({BoxShadow{kBlack, {0, 4}, 6, 0}}));
  auto plain = std::make_shared<BoxDecoration>();
  plain->color = kBlue;
  auto half = std::dynamic_pointer_cast<const KestShadowDecoration>(shadowed->lerpTo(plain, 0.5));
  ASSERT_TRUE(half);
  ASSERT_EQ(half->shadows->size(), 1u);
  EXPECT_EQ((*half->shadows)[0].blurRadius, 3);

  struct Gradient : Decoration {
    QPainterPath clipPath(const QRectF &r, TextDirection) const override {
      QPainterPath p;
      p.addRect(r);
      return p;
    }
    void paint(QPainter &, const QRectF &, TextDirection) const override {}
    bool equals(const Decoration &o) const override { return this == &o; }
    std::size_t hash() const override { return 1; }
  };
  EXPECT_EQ(shadowed->lerpTo(std::make_shared<Gradient>(), 0.5), nullptr);

  auto twin = KestShadowDecoration::box(kRed, std::nullopt, std::nullopt,
                                        makeShadows({BoxShadow{kBlack, {0, 4}, 6, 0}}));
  EXPECT_TRUE(shadowed->equals(*twin));
  EXPECT_EQ(shadowed->hash(), twin->hash());
  EXPECT_TRUE(shadowed->isComplex());
}

TEST(BoxBorderPaintTest, MixedColoursAreClippedToTheRoundedOutline) {
  QRectF rect(10, 10, 100, 40);
  KestBoxBorder mixed(BoxBorder{{kRed, 4}, {kBlue, 4}, {kBlue, 4}, {kBlue, 4}});
  QImage image = painted(120, 60, [&](QPainter &p) {
    mixed.paint(p, rect, TextDirection::ltr, BoxShape::rectangle, BorderRadius::circular(8));
  });
  EXPECT_EQ(alphaAt(image, 10, 10), 0);         // cut by the rounded clip
  EXPECT_EQ(image.pixel(60, 11), 0xFFFF0000u);  // the red top
  EXPECT_EQ(image.pixel(11, 30), 0xFF0000FFu);  // a blue side
  EXPECT_EQ(alphaAt(image, 14, 14), 0);         // inner edge stays square
  EXPECT_EQ(alphaAt(image, 60, 30), 0);
}

TEST(BoxBorderPaintTest, OneColourFollowsTheRoundedOutline) {
  QRectF rect(10, 10, 100, 40);
  KestBoxBorder red(BoxBorder{{kRed, 4}, {kRed, 4}, {kRed, 4}, {kRed, 3}});
  QImage image = painted(120, 60, [&](QPainter &p) {
    red.paint(p, rect, TextDirection::ltr, BoxShape::rectangle, BorderRadius::circular(8));
  });
  EXPECT_EQ(alphaAt(image, 10, 10), 0);
  EXPECT_EQ(image.pixel(60, 11), 0xFFFF0000u);
  EXPECT_GT(alphaAt(image, 14, 14), 200); // the band follows the curve
  EXPECT_EQ(alphaAt(image, 60, 30), 0);
}

TEST(BoxBorderPaintTest, OutwardPainterPaintsAroundTheBox) {
  KestOutwardBorderPainter ring(KestBoxBorder(BoxBorder::all({kRed, 1})), 3, BorderRadius{},
                                TextDirection::ltr);
  QImage image = painted(160, 100, [&](QPainter &p) {
    p.translate(20, 20);
    ring.paint(p, QSizeF(100, 40));
  });
  // The ring lies on the rectangle from (-3, -3) to (103, 43).
  EXPECT_EQ(image.pixel(17, 40), 0xFFFF0000u);
  EXPECT_EQ(image.pixel(70, 17), 0xFFFF0000u);
  EXPECT_EQ(image.pixel(122, 40), 0xFFFF0000u);
  EXPECT_EQ(image.pixel(70, 62), 0xFFFF0000u);
  EXPECT_EQ(alphaAt(image, 19, 40), 0);
  EXPECT_EQ(alphaAt(image, 70, 40), 0);
}

// A window-like picture: lines of small dark marks on a light page and a
// few filled blocks, the detail a backdrop blur smears.
QImage windowLike() {
  QImage image(480, 320, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0xF8, 0xFA, 0xFC));
  QPainter p(&image);
  for (int line = 0; line < 20; ++line)
    for (int mark = 0; mark < 60; ++mark)
      if ((line * 7 + mark * 13) % 5 != 0)
        p.fillRect(10 + mark * 7, 12 + line * 15, 1 + (mark + line) % 4, 6 + line % 3, QColor(0x0F, 0x17, 0x2A));
  p.fillRect(300, 40, 120, 90, QColor(0x3A, 0x8A, 0xE6));
  p.fillRect(0, 280, 480, 40, QColor(0x1A, 0x22, 0x62));
  return image;
}

// A blur worked out small keeps the look of the full-size one: the colours
// differ by a few levels on average, and little anywhere. (Along the
// edges, where the full blur fades into the nothing outside, the small one
// keeps the edge's colour.)
TEST(BlurredImageTest, WorkedOutSmallItLooksLikeTheFullBlur) {
  const QImage page = windowLike();
  for (double sigma : {1.0, 2.0, 4.0, 8.0}) {
    SCOPED_TRACE(sigma);
    QImage full = page;
    blurImage(full, sigma);
    const QImage small = blurredImage(page, sigma);
    ASSERT_EQ(small.size(), page.size());
    const int edge = int(std::ceil(3 * sigma));
    std::vector<int> differences;
    for (int y = edge; y < page.height() - edge; ++y)
      for (int x = edge; x < page.width() - edge; ++x) {
        const QRgb a = full.pixel(x, y), b = small.pixel(x, y);
        differences.push_back(
            std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}));
      }
    std::sort(differences.begin(), differences.end());
    const double mean = std::accumulate(differences.begin(), differences.end(), 0.0) / differences.size();
    EXPECT_LT(mean, 4);
    EXPECT_LE(differences[differences.size() * 99 / 100], 16);
  }
}

} // namespace
} // namespace kest
