// Pixel probes of the kit's painters on offscreen images.
#include "kest/src/utils/border.h"
#include "kest/src/utils/shadow.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace kest {
namespace {

const Color kRed{0xFFFF0000};
const Color kBlue{0xFF0000FF};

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
  // A large box that changes size every frame, as while a sheet opens: each
  // size is a layer of about 2.5 MB.
  auto decoration = KestShadowDecoration::box(std::nullopt, std::nullopt, std::nullopt,
                                              makeShadows({BoxShadow{kBlack, {0, 4}, 10, 0}}));
  QImage small = canvas(10, 10);
  QPainter painter(&small);
  for (int frame = 0; frame < 16; ++frame)
    decoration->paint(painter, QRectF(0, 0, 900 + frame, 600), TextDirection::ltr);
  painter.end();
  EXPECT_GT(outerShadowCacheBytes(), 0u);
  EXPECT_LE(outerShadowCacheBytes(), std::size_t(32) << 20);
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

} // namespace
} // namespace kest
