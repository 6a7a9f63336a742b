#pragma once

// A shown KestApp in its own window, on the manual clock, with a desktop
// brightness the test sets.
#include "kest/src/app/app.h"
#include "kest/src/utils/platform_brightness.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/support/app_screenshot.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace kest::test {

class AppTest : public ::testing::Test {
protected:
  // `ready`: the desktop has answered light before the app is made.
  KestApp *makeApp(KestApp::Options options = {}, QSize size = QSize(800, 600), bool ready = true) {
    if (ready)
      brightness.report(Brightness::light);
    if (!options.theme)
      options.theme = lightTheme();
    if (!options.darkTheme)
      options.darkTheme = darkTheme();
    options.platformBrightness = &brightness;
    if (!options.home)
      options.home = new QWidget;
    window = std::make_unique<QWidget>();
    window->resize(size);
    app = new KestApp(std::move(options), window.get());
    app->setGeometry(window->rect());
    window->show();
    QApplication::setActiveWindow(window.get());
    ManualClock::flush();
    return app;
  }
  QImage render() { return renderWindow(*window, 1); }

  ManualClock clock;
  KestPlatformBrightness brightness{KestPlatformBrightness::Source::manual};
  std::unique_ptr<QWidget> window;
  KestApp *app = nullptr;
};

} // namespace kest::test
