#pragma once

// The studio root in a shown window on the manual clock, in the studio's
// themes, on the studio ground with a folder chooser that records its calls
// and answers what the test says.

#include "app/session/project_session.h"
#include "app/theme/app_theme.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "tests/kest/src/app/app_fixture.h"
#include "tests/support/await_task.h"
#include "tests/app/studio_ground.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

namespace tarnwick::test {

struct ChooserCall {
  QString confirm;
  std::optional<QString> initial;
  bool operator==(const ChooserCall &) const = default;
};

class ScreensTest : public kest::test::AppTest, protected StudioGround {
protected:
  ScreensTest()
      : StudioGround([this](QString confirm, std::optional<QString> initial) -> QCoro::Task<std::optional<QString>> {
          chooserCalls << ChooserCall{confirm, initial};
          const std::optional<QString> answer = chooserAnswer;
          co_return answer;
        }) {}

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    setPreferencesOpener([store = store] { return store; });
  }
  void TearDown() override { setPreferencesOpener({}); }

  kest::KestApp *makeStudio(QWidget *home, QSize size = QSize(900, 640)) {
    return makeApp({.theme = buildLightTheme(), .darkTheme = buildDarkTheme(), .themeMode = kest::ThemeMode::light,
                    .navigatorKey = &key, .home = home},
                   size);
  }
  kest::KestNavigator *navigator() const { return key.currentState(); }
  int pushed() const { return navigator() ? int(navigator()->routes().size()) - 1 : 0; }

  // A folder holding a Brevix project.
  QString project(const QString &name) {
    const QString folder = QDir(dir.path()).filePath(name);
    writeFile(folder + "/pubspec.yaml", "name: " + name.toUtf8() + "\ndependencies:\n  brevix: ^2.0.0\n");
    return QDir(folder).canonicalPath();
  }
  QString folder(const QString &name) {
    const QString path = QDir(dir.path()).filePath(name);
    QDir().mkpath(path);
    return QDir(path).canonicalPath();
  }

  // Lets transitions end and posted work run.
  void settle() { clock.advance(std::chrono::milliseconds(400)); }
  QPointF centreOf(const QWidget *w) const {
    return QRectF(w->mapTo(window.get(), QPoint(0, 0)), QSizeF(w->size())).center();
  }
  void click(const QWidget *w) {
    settle();
    kest::test::Pointer pointer(window.get());
    pointer.moveTo(QPointF(1, 1));
    pointer.click(centreOf(w));
    settle();
  }
  // A click `dx` inside the left edge of `w`, at its middle height (where
  // a radio's circle is).
  void clickStart(const QWidget *w, double dx = 8) {
    settle();
    kest::test::Pointer pointer(window.get());
    pointer.moveTo(QPointF(1, 1));
    pointer.click(QPointF(w->mapTo(window.get(), QPoint(0, 0))) + QPointF(dx, w->height() / 2.0));
    settle();
  }
  // Waits (bounded) while the clock moves, so coroutines resume.
  bool waitFor(const std::function<bool()> &done) {
    return waitUntil([&] {
      clock.advance(std::chrono::milliseconds(16));
      return done();
    });
  }

  QList<ChooserCall> chooserCalls;
  // What the chooser answers next; none is a cancel.
  std::optional<QString> chooserAnswer;
  kest::KestNavigatorKey key;
};

} // namespace tarnwick::test
