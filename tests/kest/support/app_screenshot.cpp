#include "tests/kest/support/app_screenshot.h"

#include "kest/src/components/dialog.h"
#include "kest/src/utils/platform_brightness.h"
#include "tests/kest/support/manual_clock.h"

#include <QApplication>
#include <QCursor>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace kest::test {

QImage renderWindow(QWidget &window, double devicePixelRatio) {
  KestDialogRoute::finishBackdrops(&window);
  QImage image(window.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::black);
  window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

Shots appScreenshots(const QString &name, QSize size, const std::function<QWidget *()> &home,
                     const std::function<void(KestApp &)> &prepare, const ShotThemes &themes) {
  QString suite = QStringLiteral("unknown");
  if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info())
    suite = QString::fromUtf8(info->test_suite_name()).replace(QLatin1Char('/'), QLatin1Char('_'));
  const QDir dir(screenshotDir() + QLatin1Char('/') + suite);
  dir.mkpath(QStringLiteral("."));

  Shots out;
  ManualClock clock;
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    const bool dark = brightness == Brightness::dark;
    KestPlatformBrightness desktop(KestPlatformBrightness::Source::manual);
    desktop.report(Brightness::light);
    QWidget window;
    window.resize(size);
    auto *app = new KestApp({.theme = themes.light ? themes.light : lightTheme(),
                             .darkTheme = themes.dark ? themes.dark : darkTheme(),
                             .themeMode = dark ? ThemeMode::dark : ThemeMode::light,
                             .home = home(),
                             .platformBrightness = &desktop},
                            &window);
    app->setGeometry(window.rect());
    QCursor::setPos(QPoint(-10000, -10000));
    window.show();
    QApplication::setActiveWindow(&window);
    ManualClock::flush();
    if (prepare)
      prepare(*app);
    clock.advance(std::chrono::milliseconds(400));
    for (double ratio : {1.0, 2.0}) {
      Shot shot{brightness, ratio, renderWindow(window, ratio), {}};
      shot.path = dir.filePath(QStringLiteral("%1-%2@%3x.png")
                                   .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                   .arg(int(ratio)));
      EXPECT_TRUE(shot.image.save(shot.path)) << "cannot write " << shot.path.toStdString();
      out.shots.push_back(std::move(shot));
    }
  }
  return out;
}

} // namespace kest::test
