#include "kest/src/theme/theme.h"
#include "kest/src/utils/paint.h"
#include "tests/kest/support/screenshot.h"

#include <QFileInfo>
#include <QPainter>

#include <gtest/gtest.h>

namespace kest {
namespace {

// Fills itself with the theme's background.
class BackgroundBox : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(KestTheme::of(this)->colorScheme()->background()));
  }
};

TEST(ScreenshotHarnessTest, RendersBothThemesAtBothRatios) {
  const test::Shots shots = test::screenshots(
      QStringLiteral("background"), QSize(40, 30), [](test::KitHost &host) {
        auto *box = new BackgroundBox(&host);
        box->setGeometry(10, 10, 20, 10);
      });
  ASSERT_EQ(shots.shots.size(), 4u);
  for (const test::Shot &shot : shots.shots) {
    EXPECT_TRUE(QFileInfo(shot.path).isFile()) << shot.path.toStdString();
    EXPECT_TRUE(shot.path.contains(QStringLiteral("/ScreenshotHarnessTest/background-")));
    EXPECT_EQ(shot.image.width(), int(40 * shot.devicePixelRatio));
    EXPECT_EQ(test::probe(shot.image, {5, 5}).alpha(), 0); // outside the box
  }
  EXPECT_EQ(test::probe(shots.at(Brightness::light, 2), {20, 15}), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(test::probe(shots.at(Brightness::dark, 1), {20, 15}), QColor(0x02, 0x08, 0x17));
}

} // namespace
} // namespace kest
