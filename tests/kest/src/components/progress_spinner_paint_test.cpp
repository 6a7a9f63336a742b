// The spinner's painter and the progress bars' geometry on offscreen images.
#include "kest/src/components/progress_bars.h"
#include "kest/src/components/spinner_painter.h"
#include "tests/kest/support/colors.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace kest {
namespace {

QImage spinnerImage(double size, const KestSpinnerPaint &paint, double dpr = 1.0) {
  QImage image(QSize(int(std::ceil(size * dpr)), int(std::ceil(size * dpr))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintSpinner(painter, QSizeF(size, size), paint);
  return image;
}

int alphaAt(const QImage &image, double x, double y) {
  const double r = image.devicePixelRatio();
  return qAlpha(image.pixel(int(x * r), int(y * r)));
}


TEST(SpinnerPainterTest, FourteenPixelCircleHasRadiusSix) {
  const KestSpinnerPaint paint{.value = 0, .color = kTransparent, .trackColor = kBlue,
                               .strokeWidth = 2};
  for (double dpr : {1.0, 2.0}) {
    SCOPED_TRACE(dpr);
    const QImage image = spinnerImage(14, paint, dpr);
    // The stroke is centred on radius 6 around (7, 7): 5 to 7 from the centre.
    EXPECT_GT(alphaAt(image, 7, 1.5), 200);   // 5.5 above the centre
    EXPECT_GT(alphaAt(image, 12.5, 7), 200);
    EXPECT_EQ(alphaAt(image, 7, 7), 0);       // the middle stays empty
    EXPECT_LT(alphaAt(image, 7, 3.5), 40);    // 3.5 from the centre
    EXPECT_LT(alphaAt(image, 0.2, 0.2), 10);  // a corner
  }
}

TEST(SpinnerPainterTest, ArcStartsAtTheTopAndTurnsClockwise) {
  const KestSpinnerPaint paint{.value = 0, .color = kBlue, .trackColor = kTransparent,
                               .strokeWidth = 2};
  const QImage start = spinnerImage(40, paint);
  // 108 degrees clockwise from twelve o'clock: the right side is covered,
  // the left side is not.
  EXPECT_GT(alphaAt(start, 22, 1), 200);
  EXPECT_GT(alphaAt(start, 39, 20), 200);
  EXPECT_EQ(alphaAt(start, 1, 20), 0);
  EXPECT_EQ(alphaAt(start, 20, 39), 0);
  // A quarter turn later the arc starts at three o'clock.
  KestSpinnerPaint quarter = paint;
  quarter.value = 0.25;
  const QImage turned = spinnerImage(40, quarter);
  EXPECT_GT(alphaAt(turned, 33, 33), 150); // half-way down the right side
  EXPECT_EQ(alphaAt(turned, 5, 10), 0);
}

TEST(SpinnerPainterTest, TransparentOrTooSmallPaintsNothing) {
  const auto blank = [](const QImage &image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) != 0)
          return false;
    return true;
  };
  EXPECT_TRUE(blank(spinnerImage(16, {.color = kTransparent, .trackColor = kTransparent.washed(0.2),
                                      .strokeWidth = 2})));
  EXPECT_TRUE(blank(spinnerImage(2, {.color = kBlue, .trackColor = kBlue, .strokeWidth = 2})));
  EXPECT_FALSE(blank(spinnerImage(3, {.color = kBlue, .trackColor = kBlue, .strokeWidth = 2})));
}

TEST(ProgressBarsTest, DeterminateShareOfTheWidth) {
  const struct {
    double value, width;
  } cases[] = {{0, 0}, {0.25, 25}, {1, 100}, {3, 100}, {-0.5, 0}, {NAN, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(determinateWidth(c.value, 100), c.width) << c.value;
}

TEST(ProgressBarsTest, IndeterminateBarsOverThePeriod) {
  const KestIndeterminateBars &bars = KestIndeterminateBars::standard();
  // At t = 0 both bars have no width.
  auto start = bars.at(0, 200);
  EXPECT_FALSE(start[0]);
  EXPECT_FALSE(start[1]);
  // The first bar leads: its head is out before its tail moves.
  auto early = bars.at(300.0 / 1800, 200);
  ASSERT_TRUE(early[0]);
  EXPECT_EQ(early[0]->left, 0);
  EXPECT_GT(early[0]->width, 0);
  EXPECT_FALSE(early[1]);
  // The second bar comes in after the middle of the period.
  EXPECT_FALSE(bars.at(990.0 / 1800, 200)[1]);
  auto late = bars.at(1200.0 / 1800, 200);
  ASSERT_TRUE(late[1]);
  EXPECT_EQ(late[1]->left, 0);
  // At the end both tails have caught their heads at the far edge.
  auto end = bars.at(1, 200);
  EXPECT_FALSE(end[0]);
  EXPECT_FALSE(end[1]);
  // The intervals' own curves: the first head eases, half-way in time is
  // not half-way across.
  const double mid = bars.firstHead.transform(375.0 / 1800);
  EXPECT_NEAR(mid, Curve::cubic(0.2, 0, 0.8, 1).transform(0.5), 1e-12);
  EXPECT_EQ(bars.firstTail.transform(0.1), 0);
  EXPECT_EQ(bars.secondHead.transform(0.95), 1);
}

} // namespace
} // namespace kest
