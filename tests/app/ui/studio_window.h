#pragma once

// The studio's root in a shown window on the manual clock: dialogs, pushed
// screens and toasts have their place, and tests press buttons by clicks.
#include "app/theme/app_theme.h"
#include "kest/src/app/app.h"
#include "kest/src/components/toaster.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/utils/platform_brightness.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/support/app_screenshot.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/support/test_support.h"

#include <QApplication>

#include <optional>
#include <utility>

namespace tarnwick::test {

inline QString kestText(const QWidget *w) {
  auto *k = qobject_cast<const kest::KestText *>(w);
  return k ? k->props().text : QString();
}

struct StudioWindow {
  explicit StudioWindow(QSize size = QSize(900, 600)) {
    brightness.report(kest::Brightness::light);
    window.resize(size);
    home = new QWidget;
    app = new kest::KestApp({.theme = buildLightTheme(),
                             .darkTheme = buildDarkTheme(),
                             .themeMode = kest::ThemeMode::light,
                             .navigatorKey = &key,
                             .home = home,
                             .platformBrightness = &brightness},
                            &window);
    app->setGeometry(window.rect());
    window.show();
    QApplication::setActiveWindow(&window);
    kest::test::ManualClock::flush();
  }

  template <class T> T *find() const { return window.findChild<T *>(); }
  kest::KestNavigator *navigator() const { return key.currentState(); }
  // Routes above the home.
  int pushed() const { return navigator() ? int(navigator()->routes().size()) - 1 : 0; }

  // The toast on screen: its title and description.
  std::optional<std::pair<QString, QString>> toast() const {
    kest::KestToaster *toaster = find<kest::KestToaster>();
    kest::KestToast *t = toaster ? toaster->toast() : nullptr;
    if (!t)
      return std::nullopt;
    return std::pair{kestText(t->title()), kestText(t->description())};
  }
  bool destructiveToast() const {
    kest::KestToast *t = find<kest::KestToaster>()->toast();
    return t && t->variant() == kest::KestToastVariant::destructive;
  }

  // Lets transitions end and posted work run.
  void settle() { clock.advance(std::chrono::milliseconds(400)); }
  // A click on the middle of `w`, once transitions have ended.
  void click(QWidget *w) {
    settle();
    kest::test::Pointer pointer(&window);
    pointer.moveTo(QPointF(1, 1));
    pointer.click(QRectF(w->mapTo(&window, QPoint(0, 0)), w->size()).center());
    settle();
  }
  // A click outside the dialog panel.
  void clickBarrier() {
    settle();
    kest::test::Pointer pointer(&window);
    pointer.moveTo(QPointF(2, 2));
    pointer.click(QPointF(4, 4));
    settle();
  }
  // Waits (bounded) while the clock moves, so coroutines resume.
  bool waitFor(const std::function<bool()> &done) {
    return tarnwick::test::waitUntil([&] {
      clock.advance(std::chrono::milliseconds(16));
      return done();
    });
  }

  kest::test::ManualClock clock;
  kest::KestPlatformBrightness brightness{kest::KestPlatformBrightness::Source::manual};
  kest::KestNavigatorKey key;
  QWidget window;
  kest::KestApp *app = nullptr;
  QWidget *home = nullptr;
};

// Whole-window shots of a studio root in its light and dark themes; `open`
// gets the home (a context on the navigator) after the window shows.
inline kest::test::Shots studioShots(const QString &name, QSize size, const std::function<void(QWidget *home)> &open,
                                     const std::function<QWidget *()> &makeHome = [] { return new QWidget; }) {
  auto home = std::make_shared<QPointer<QWidget>>();
  return kest::test::appScreenshots(
      name, size,
      [home, makeHome] {
        QWidget *w = makeHome();
        *home = w;
        return w;
      },
      [home, open](kest::KestApp &) {
        if (open)
          open(*home);
        kest::test::ManualClock::flush();
      },
      {buildLightTheme(), buildDarkTheme()});
}

} // namespace tarnwick::test
