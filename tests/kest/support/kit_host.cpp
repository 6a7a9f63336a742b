#include "tests/kest/support/kit_host.h"

#include "kest/src/utils/fonts.h"
#include "tests/kest/src/theme/theme_fixtures.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kest::test {
namespace {

// Kit tests measure and paint with the kit's own fonts; without them the
// program stops before its first test.
class KitFonts : public ::testing::Environment {
public:
  void SetUp() override {
    const QStringList missing = loadKitFonts(QStringLiteral(KEST_BUILD_FONTS_DIR));
    ASSERT_TRUE(missing.isEmpty()) << "missing kit fonts: " << missing.join(", ").toStdString()
                                   << " (run scripts/assets/fonts.sh and rebuild)";
  }
};
[[maybe_unused]] ::testing::Environment *const kitFonts =
    ::testing::AddGlobalTestEnvironment(new KitFonts);

} // namespace

KestThemeData::Ptr themeFrom(const KestColorScheme::Colors &colors, Brightness brightness) {
  return KestThemeData::create({.colorScheme = KestColorScheme::create(colors),
                                .brightness = brightness,
                                .radius = BorderRadius::circular(8)});
}

KestThemeData::Ptr lightTheme() {
  static const auto theme = themeFrom(lightColors(), Brightness::light);
  return theme;
}

KestThemeData::Ptr darkTheme() {
  static const auto theme = themeFrom(darkColors(), Brightness::dark);
  return theme;
}

// The kit root's text style: the scheme's foreground, in Inter 14.
KitHost::KitHost(KestThemeData::Ptr theme, QSize size)
    : _theme(new KestTheme(this, theme)),
      _textStyle(new KestDefaultTextStyle(this, TextStyle{.color = theme->colorScheme()->foreground(),
                                                          .fontSize = 14.0,
                                                          .fontFamily = QStringLiteral("Inter")})) {
  resize(size);
}

QImage KitHost::render(double devicePixelRatio, QColor background) {
  QImage image(size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(background);
  QWidget::render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

QColor probe(const QImage &image, QPointF logical) {
  const QPointF p = logical * image.devicePixelRatio();
  return image.pixelColor(int(p.x()), int(p.y()));
}

int largestDifference(const QImage &a, const QImage &b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                          std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

int countPixels(const QImage &image, const std::function<bool(QColor)> &match) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      count += match(image.pixelColor(x, y)) ? 1 : 0;
  return count;
}

bool isInk(QColor c) { return c.alpha() > 64; }

} // namespace kest::test
