/*
 * Checks the mesh gradient at two levels: MeshGradientPainter alone, as a function of time and
 * size, and the PreviewHeroGradient widget that shows its pictures. The widget tests move time by
 * hand through a manual clock, so its animation advances only when a test says so. Pictures from
 * the worker arrive in their own time, so those tests poll, ticking the clock on each try until
 * the widget's counter has moved. The counters of pictures made here and on the worker tell which
 * side did the work.
 */
#include "app/ui/preview/preview_hero_gradient.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/dialog.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/utils/clock.h"
#include "tests/kest/src/app/app_fixture.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"
#include "tests/support/test_support.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <set>

namespace tarnwick {
namespace {
using namespace std::chrono_literals;
using kest::test::KitHost;
using kest::test::ManualClock;

// Each call uses a new painter, so equal results mean the picture depends on the time and size and
// not on earlier frames. The image starts uninitialised, so comparing two of them also relies on
// the painter covering every pixel.
QImage paintAt(double seconds, QSize size = {320, 200}) {
  MeshGradientPainter painter(PreviewHeroGradient::colors(), PreviewHeroGradient::options());
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  painter.paint(p, QRectF(QPointF(), size), seconds);
  return image;
}

// The sum of the channel differences, from 0 for equal colours to 765 for black against white;
// alpha is ignored.
double distance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(PreviewHeroGradientTest, OptionsAndColoursInTheirOrder) {
  const auto &o = PreviewHeroGradient::options();
  EXPECT_EQ(std::vector<double>({o.frequency, o.amplitude, o.speed, o.grain}),
            std::vector<double>({3.5, 28, 1.2, 0.06}));
  EXPECT_EQ(PreviewHeroGradient::colors()[0].rgba(), 0xFF7ADCFDu);
  EXPECT_EQ(PreviewHeroGradient::colors()[3].rgba(), 0xFF1A2262u);
}

TEST(PreviewHeroGradientTest, CornersLeanToTheirColoursAndTheFrameIsAnEighth) {
  MeshGradientPainter painter(PreviewHeroGradient::colors(), PreviewHeroGradient::options());
  // An eighth on each side: 1280 / 8 = 160 and 800 / 8 = 100.
  const QImage frame = painter.frame({1280, 800}, 0);
  EXPECT_EQ(frame.size(), QSize(160, 100));
  const QImage image = paintAt(3);
  // Two pixels in from each corner of the default 320 x 200 image, in the order of the colours:
  // top left, top right, bottom left, bottom right.
  const QPointF corners[] = {{2, 2}, {317, 2}, {2, 197}, {317, 197}};
  for (int i = 0; i < 4; ++i) {
    // A corner need not equal its colour, as the mesh moves and blends; it only has to be nearer
    // to it than to each of the other three.
    const QColor at = image.pixelColor(corners[i].toPoint());
    for (int j = 0; j < 4; ++j)
      if (j != i) {
        EXPECT_LT(distance(at, PreviewHeroGradient::colors()[i]), distance(at, PreviewHeroGradient::colors()[j]))
            << "corner " << i << " vs colour " << j;
      }
  }
}

TEST(PreviewHeroGradientTest, MovesWithTimeAndTheGrainIsFixed) {
  EXPECT_EQ(paintAt(2), paintAt(2));
  EXPECT_NE(paintAt(2), paintAt(2.5));
  const QImage tile = MeshGradientPainter::grainTile(0.06);
  int maxAlpha = 0;
  for (int y = 0; y < tile.height(); ++y)
    for (int x = 0; x < tile.width(); ++x)
      maxAlpha = std::max(maxAlpha, qAlpha(tile.pixel(x, y)));
  EXPECT_GT(maxAlpha, 0);
  // 0.06 * 255 is 15.3, so no grain pixel may have an alpha above 16.
  EXPECT_LE(maxAlpha, int(std::ceil(0.06 * 255)));
}

TEST(PreviewHeroGradientTest, StoppingKeepsThePictureAndStartingGoesOn) {
  ManualClock clock;
  KitHost host(buildDarkTheme(), QSize(200, 120));
  auto *content = new QWidget;
  auto *gradient = new PreviewHeroGradient(true, content, &host);
  gradient->setGeometry(host.rect());
  host.show();
  EXPECT_EQ(content->parentWidget(), gradient);
  EXPECT_EQ(content->geometry(), gradient->rect());
  clock.advance(1000ms);
  const double running = gradient->time();
  EXPECT_NEAR(running, 1.0, 0.1);
  // The time is held and not reset: two seconds pass while stopped, yet after the restart half a
  // second more gives about 1.5, not 3.5 or 0.5.
  gradient->setAnimate(false);
  const QImage still = host.grab().toImage();
  clock.advance(2000ms);
  EXPECT_DOUBLE_EQ(gradient->time(), running);
  EXPECT_EQ(host.grab().toImage(), still);
  gradient->setAnimate(true);
  clock.advance(500ms);
  EXPECT_NEAR(gradient->time(), running + 0.5, 0.1);

  // A gradient that was never started stays at time 0 however far the clock moves; it also shows
  // that the content may be null.
  auto *still2 = new PreviewHeroGradient(false, nullptr, &host);
  clock.advance(500ms);
  EXPECT_EQ(still2->time(), 0);
}

// While the gradient moves its pictures are made on a worker, and a frame
// shows the worker's picture as it is: the UI thread makes one itself only
// for a size it has none for.
TEST(PreviewHeroGradientTest, MovingPicturesAreMadeOnAWorker) {
  ManualClock clock;
  KitHost host(buildDarkTheme(), QSize(200, 120));
  auto *gradient = new PreviewHeroGradient(true, nullptr, &host);
  gradient->setGeometry(host.rect());
  host.show();
  // The first paint finds no picture for this size, so the widget makes one itself; that is the
  // single picture counted here until the resize at the end.
  host.grab();
  EXPECT_EQ(gradient->picturesMadeHere(), 1);
  // Two buffers take turns: nothing allocates a picture per frame.
  std::set<const uchar *> buffers{gradient->picture().constBits()};
  for (int frame = 1; frame <= 4; ++frame) {
    clock.advance(100ms);
    // It shows on a tick after it arrives.
    ASSERT_TRUE(test::waitUntil([&] {
      clock.advance(16ms);
      return gradient->picturesMadeOnWorker() >= frame;
    }, 120s)) << "the worker's picture " << frame << " did not arrive";
    buffers.insert(gradient->picture().constBits());
  }
  EXPECT_EQ(gradient->picturesMadeHere(), 1);
  EXPECT_EQ(buffers.size(), 2u);
  EXPECT_GT(gradient->pictureTime(), 0.2);
  // A separate painter makes the picture again for the time the widget reports, and the two must
  // match pixel for pixel. QImage's comparison also needs equal formats, hence the conversion.
  MeshGradientPainter painter(PreviewHeroGradient::colors(), PreviewHeroGradient::options());
  EXPECT_EQ(gradient->grab().toImage().convertToFormat(QImage::Format_RGB32),
            painter.picture(gradient->size(), 1, gradient->pictureTime()));

  // Stopped and then resized, the widget has no picture for 220 x 120, so the second one made here
  // is expected.
  gradient->setAnimate(false);
  gradient->resize(220, 120);
  gradient->grab();
  EXPECT_EQ(gradient->picturesMadeHere(), 2);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
  // The counter is a child of the widget it watches, so the widget deletes it and the caller keeps
  // only a plain pointer.
  explicit PaintCounter(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }
  int paints = 0;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    paints += event->type() == QEvent::Paint;
    // Returning false lets the event go on to the widget, so counting does not change what is
    // painted.
    return false;
  }
};

class PreviewHeroGradientUnderDialogTest : public kest::test::AppTest {};

// Under a dialog whose blurred picture hides the window, the moving
// gradient repaints nothing (each repaint of it repainted the dialog over
// it) and makes a picture a second, so it is near the time when it shows
// again; once the dialog leaves, its pictures show again.
TEST_F(PreviewHeroGradientUnderDialogTest, HiddenUnderADialogsBackdropItRepaintsNothing) {
  auto *gradient = new PreviewHeroGradient(true, nullptr);
  makeApp({.theme = buildLightTheme(), .darkTheme = buildDarkTheme(), .themeMode = kest::ThemeMode::light,
           .home = gradient},
          {400, 300});
  auto *counter = new PaintCounter(gradient);
  kest::showKestDialog<int>(gradient, [](QWidget *context) {
    auto *dialog = new kest::KestDialog({}, context);
    dialog->setTitle(new kest::KestText({.text = QStringLiteral("Starting")}));
    return dialog;
  });
  clock.advance(400ms);
  auto *route = qobject_cast<kest::KestDialogRoute *>(kest::KestNavigator::of(gradient)->currentRoute());
  ASSERT_TRUE(route);
  route->finishBackdrop();
  // Fatal, since counting no repaints means nothing unless the dialog really hides what is below
  // it.
  ASSERT_TRUE(route->hidesBelow());
  clock.advance(16ms);
  // Reset one tick after the backdrop is finished, so paints made while the dialog came in are not
  // counted.
  counter->paints = 0;
  const int made = gradient->picturesMadeOnWorker();
  const double shownAt = gradient->pictureTime();
  // Of the three pictures, the first may already be on its way, so the other two take about a
  // second each. That is close to 2 s, above the floor of 1.5 checked below, which pictures made
  // at the full rate would not reach.
  ASSERT_TRUE(test::waitUntil([&] {
    clock.advance(16ms);
    return gradient->picturesMadeOnWorker() >= made + 3;
  }, 120s)) << "no pictures were made under the dialog";
  EXPECT_EQ(counter->paints, 0) << "the hidden gradient repainted";
  // The one on its way as the dialog came in, then one a second.
  EXPECT_GE(gradient->time() - shownAt, 1.5) << "more than a picture a second was made while hidden";
  EXPECT_GT(gradient->pictureTime(), shownAt);

  route->navigator()->pop();
  // The count still stands at 0 from the check above, so the first paint seen here comes from the
  // dialog leaving.
  ASSERT_TRUE(test::waitUntil([&] {
    clock.advance(16ms);
    return counter->paints > 0;
  }, 120s)) << "the gradient did not show again as the dialog left";
}

TEST(PreviewHeroGradientTest, Screenshots) {
  kest::test::screenshots(
      "gradient", QSize(480, 320),
      [](KitHost &host) {
        // Not animated, so the picture stays at time 0 and does not depend on when the shot is
        // taken.
        auto *gradient = new PreviewHeroGradient(false, nullptr, &host);
        gradient->setGeometry(host.rect());
      },
      {}, {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
