#include "tests/kest/support/screenshot.h"

#include "tests/kest/support/manual_clock.h"

#include "kest/src/utils/kest_widget.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kest::test {

QString screenshotDir() {
  const QString own = qEnvironmentVariable("KEST_SCREENSHOT_DIR");
  return own.isEmpty() ? QStringLiteral(KEST_SCREENSHOT_ROOT) : own;
}

const QImage &Shots::at(Brightness brightness, double devicePixelRatio) const {
  for (const Shot &shot : shots)
    if (shot.brightness == brightness && shot.devicePixelRatio == devicePixelRatio)
      return shot.image;
  static const QImage none;
  return none;
}

Shots screenshots(const QString &name, QSize size, const ShotBuilder &build,
                  const ShotBuilder &prepare, const ShotThemes &themes) {
  QString suite = QStringLiteral("unknown");
  if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info())
    suite = QString::fromUtf8(info->test_suite_name()).replace(QLatin1Char('/'), QLatin1Char('_'));
  const QDir dir(screenshotDir() + QLatin1Char('/') + suite);
  dir.mkpath(QStringLiteral("."));

  Shots out;
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    const bool dark = brightness == Brightness::dark;
    KestThemeData::Ptr theme = dark ? themes.dark : themes.light;
    KitHost host(theme ? theme : dark ? darkTheme() : lightTheme(), size);
    build(host);
    // At rest: the pointer off the host and no focus, which Qt would give
    // the first focusable widget of a shown window.
    QCursor::setPos(QPoint(-10000, -10000));
    host.show();
    ManualClock::flush();
    if (QWidget *focus = host.focusWidget())
      focus->clearFocus();
    ManualClock::flush();
    if (prepare) {
      prepare(host);
      ManualClock::flush();
    }
    for (double ratio : {1.0, 2.0}) {
      // Opaque on the scheme's background, as a user sees it.
      const QColor background = QColor::fromRgba((dark ? darkTheme() : lightTheme())->colorScheme()->background().value());
      Shot shot{brightness, ratio, host.render(ratio, background), {}};
      shot.path = dir.filePath(QStringLiteral("%1-%2@%3x.png")
                                   .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                   .arg(int(ratio)));
      EXPECT_TRUE(shot.image.save(shot.path)) << "cannot write " << shot.path.toStdString();
      out.shots.push_back(std::move(shot));
    }
  }
  return out;
}

void stackChildren(const std::vector<QWidget *> &widgets, int gap, int margin, int width) {
  int y = margin;
  for (QWidget *w : widgets) {
    QSize size = w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
    if (width > 0)
      size.setWidth(width);
    if (w->hasHeightForWidth())
      size.setHeight(w->heightForWidth(size.width()));
    KestWidget::placeBox(w, QRect(QPoint(margin, y), size.expandedTo(QSize(0, 0))));
    y += size.height() + gap;
  }
}

} // namespace kest::test
