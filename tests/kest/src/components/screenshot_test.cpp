/*
 * Checks the screenshot helper itself: that one builder yields a light and a dark shot at each of
 * two pixel ratios, and that widgets take their colours from the right theme. The tests hand over
 * a builder that fills a host, then probe or count pixels in the returned shots.
 */
#include "kest/src/theme/theme.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"
#include "kest/src/components/card.h"
#include "tests/kest/support/screenshot.h"

#include <QFileInfo>
#include <QPainter>

#include <gtest/gtest.h>

namespace kest {
namespace {

// Fills itself with the theme's foreground.
class ForegroundBox : public QWidget {
public:
  using QWidget::QWidget;

protected:
  // Looks the theme up at each paint, so the same builder gives the right colour under either
  // theme.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(KestTheme::of(this)->colorScheme()->foreground()));
  }
};

TEST(ScreenshotHarnessTest, RendersBothThemesAtBothRatiosOnTheBackground) {
  const test::Shots shots = test::screenshots(
      QStringLiteral("foreground"), QSize(40, 30), [](test::KitHost &host) {
        auto *box = new ForegroundBox(&host);
        // Covers columns 10 to 29 and rows 10 to 19, so (1, 1) falls outside and (20, 15) inside.
        // The probes use logical coordinates, the same at both ratios.
        box->setGeometry(10, 10, 20, 10);
      });
  ASSERT_EQ(shots.shots.size(), 4u);
  for (const test::Shot &shot : shots.shots) {
    EXPECT_TRUE(QFileInfo(shot.path).isFile()) << shot.path.toStdString();
    EXPECT_TRUE(shot.path.contains(QStringLiteral("/ScreenshotHarnessTest/foreground-")));
    EXPECT_EQ(shot.image.width(), int(40 * shot.devicePixelRatio));
    const auto theme = shot.brightness == Brightness::dark ? test::darkTheme() : test::lightTheme();
    // Outside the box: the scheme's background, opaque.
    EXPECT_EQ(test::probe(shot.image, {1, 1}), toQColor(theme->colorScheme()->background()));
    EXPECT_EQ(test::probe(shot.image, {20, 15}), toQColor(theme->colorScheme()->foreground()));
  }
}

TEST(ScreenshotHarnessTest, TextTakesTheSchemesForeground) {
  const test::Shots shots = test::screenshots(
      QStringLiteral("text"), QSize(120, 30), [](test::KitHost &host) {
        auto *text = new KestText({.text = QStringLiteral("Body text")}, &host);
        text->setGeometry(4, 4, 112, 22);
      });
  // A dark shot's text is light, a light shot's dark.
  auto lightInk = [](QColor c) { return c.lightness() > 200; };
  // The gap between the two limits leaves out half-tone pixels at the edges of letters, which
  // would say little about the text colour.
  auto darkInk = [](QColor c) { return c.lightness() < 60; };
  EXPECT_GT(test::countPixels(shots.at(Brightness::dark, 1), lightInk), 20);
  EXPECT_GT(test::countPixels(shots.at(Brightness::light, 1), darkInk), 20);
  // Not one pixel may be see-through, so the background has to fill the whole shot.
  EXPECT_EQ(test::countPixels(shots.at(Brightness::light, 1), [](QColor c) { return c.alpha() < 255; }), 0);

  // So is a card's body text in a dark shot.
  const test::Shots card = test::screenshots(QStringLiteral("card-text"), QSize(200, 80), [](test::KitHost &host) {
    // The text is given no colour of its own, so it has to find the dark theme's through the card.
    auto *c = new KestCard({}, new KestText({.text = QStringLiteral("Last opened today")}), nullptr, &host);
    test::stackChildren({c}, 8, 8, 184);
  });
  EXPECT_GT(test::countPixels(card.at(Brightness::dark, 1), lightInk), 20);
}

} // namespace
} // namespace kest
