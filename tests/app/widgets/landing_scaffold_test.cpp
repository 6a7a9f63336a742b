/*
 * Checks the landing page's frame: a black banner with the logo, a gradient below it, and content
 * drawn in the landing theme. Centred is the sample content, a button laid out in the middle of
 * whatever size it gets. The first test shows the frame in a light host and probes single pixels
 * and regions for fill, gradient and logo; the second squeezes it below the banner's height.
 */
#include "app/widgets/landing_scaffold.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/button.h"
#include "kest/src/utils/text.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using kest::test::KitHost;
using kest::test::ManualClock;
using kest::test::probe;

// A centred button over the gradient.
class Centred : public QWidget {
public:
  explicit Centred(QWidget *parent)
      : QWidget(parent),
        button(new kest::KestButton({}, new kest::KestText({.text = "Open a project"}), this)) {}
  kest::KestButton *button;

protected:
  void resizeEvent(QResizeEvent *) override {
    const QSize hint = button->sizeHint();
    // Placed again on each resize, so the button stays centred at its hinted size; an odd
    // remainder is cut by the integer division.
    kest::KestWidget::placeBox(button, QRect(QPoint((width() - hint.width()) / 2,
                                                    (height() - hint.height()) / 2),
                                             hint));
  }
};

TEST(LandingScaffoldTest, ContentIsDrawnInTheLandingThemeOverTheGradient) {
  // Without the logo the ink counts below would fail for a reason that has nothing to do with
  // layout.
  ASSERT_TRUE(LandingScaffold::logoAvailable());
  KitHost host(buildLightTheme(), QSize(400, 300));
  auto *content = new Centred(&host);
  auto *scaffold = new LandingScaffold(content, &host);
  scaffold->setGeometry(host.rect());
  host.show();
  ManualClock::flush();
  const QImage image = host.render();
  // In the button's padding, left of its label.
  const QRect box = kest::KestWidget::boxGeometry(content->button);
  const QPoint fill = content->mapTo(&host, QPoint(box.left() + 5, box.center().y()));
  // The host carries the app's light theme, so the button has to take this fill from the scaffold
  // around it.
  EXPECT_EQ(probe(image, fill), QColor::fromRgba(0xFF1973D6));
  // The banner is black; above and below the small content the gradient
  // runs from near-black to blue.
  EXPECT_EQ(probe(image, QPointF(380, 10)), QColor(Qt::black));
  const QColor top = probe(image, QPointF(10, 60)), bottom = probe(image, QPointF(10, 298));
  EXPECT_LT(top.blue(), 20);
  EXPECT_GT(bottom.blue(), 150);
  // The logo: white ink in the banner, 28 high from y 14, 16 from the left.
  const QImage banner = image.copy(0, 0, 400, 56);
  EXPECT_GT(kest::test::countPixels(banner, [](QColor c) { return c.lightness() > 200; }), 100);
  // The two empty strips, left of x 16 and above y 13, pin down where the logo may start.
  EXPECT_EQ(kest::test::countPixels(image.copy(0, 0, 16, 56), [](QColor c) { return c.lightness() > 200; }), 0);
  EXPECT_EQ(kest::test::countPixels(image.copy(0, 0, 400, 13), [](QColor c) { return c.lightness() > 200; }), 0);
}

TEST(LandingScaffoldTest, TheBannerKeepsItsHeightInALowWindow) {
  KitHost host(buildLightTheme(), QSize(300, 40));
  auto *scaffold = new LandingScaffold(new QWidget, &host);
  scaffold->setGeometry(host.rect());
  host.show();
  ManualClock::flush();
  EXPECT_EQ(scaffold->minimumSizeHint().height(), LandingScaffold::kBannerHeight);
  EXPECT_EQ(scaffold->content()->y(), LandingScaffold::kBannerHeight);
  // The 40-pixel host leaves nothing below the banner, so the content gets zero height rather than
  // a negative one.
  EXPECT_EQ(scaffold->content()->height(), 0);
}

TEST(LandingScaffoldTest, Screenshots) {
  kest::test::screenshots(
      "landing", QSize(480, 320),
      [](KitHost &host) { (new LandingScaffold(new Centred(&host), &host))->setGeometry(host.rect()); }, {},
      {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
