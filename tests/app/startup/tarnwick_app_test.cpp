#include "app/startup/tarnwick_app.h"

#include "app/platform/host_channels/window_close_handler.h"
#include "app/menu/windows_app_menu.h"
#include "kest/src/components/menubar.h"
#include "kest/src/app/app.h"
#include "kest/src/components/button.h"
#include "tests/kest/src/components/pointer.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "app/theme/app_theme.h"
#include "kest/src/utils/clock.h"
#include "tests/app/startup/studio_fixture.h"
#include "tests/kest/support/app_screenshot.h"
#include "tests/support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDir>

#include <csignal>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::StudioScene;

// Lets the frame callbacks queued now run.
void nextFrame() {
  bool done = false;
  kest::afterFrame(qApp, [&done] { done = true; });
  test::waitUntil([&] { return done; }, 5s);
  QCoreApplication::processEvents();
}

kest::KestPageRoute *pushedPage() {
  return new kest::KestPageRoute([](QWidget *) { return new QWidget; });
}

TEST(TarnwickApp, ChoosesTheHomeByTheFirstRowThatHolds) {
  struct Case {
    SystemHardware hardware;
    bool tools;
    QString home;
  };
  for (const Case &c : {Case{test::tooLittleHardware(), false, "requirements"},
                        Case{test::enoughHardware(), false, "setup"}, Case{test::enoughHardware(), true, "shell"}}) {
    StudioScene scene;
    scene.hardware = c.hardware;
    scene.current = scene.tools.toolchain(c.tools);
    scene.start();
    EXPECT_EQ(scene.homeName(), c.home);
    EXPECT_EQ(scene.app->canOpenProjects(), c.home == "shell");
    EXPECT_EQ(scene.app->onStartPage(), c.home == "shell");
  }
}

TEST(TarnwickApp, AReadinessFlipReplacesTheHomeAndPopsRoutesButANotificationWithoutAFlipDoesNot) {
  StudioScene scene;
  scene.current = scene.tools.toolchain(false);
  TarnwickApp &app = scene.start();
  ASSERT_EQ(scene.homeName(), "setup");
  kest::KestNavigator *navigator = app.kestApp()->navigator();
  navigator->push(pushedPage());
  QPointer<QWidget> setup = app.homeWidget();

  // Still missing: nothing changes.
  ASSERT_TRUE(navigator->canPop());
  ASSERT_TRUE(setup);
  test::awaitTask(app.controllers().toolchain->refresh());
  EXPECT_TRUE(setup);
  nextFrame();
  EXPECT_EQ(app.homeWidget(), setup.data());
  EXPECT_TRUE(navigator->canPop());

  scene.current = scene.tools.toolchain(true);
  test::awaitTask(app.controllers().toolchain->refresh());
  EXPECT_EQ(scene.homeName(), "shell");
  nextFrame();
  EXPECT_FALSE(navigator->canPop());

  // A theme change rebuilds, but the shell stays the same widget.
  QPointer<QWidget> shell = app.homeWidget();
  test::awaitTask(app.controllers().theme->setMode(kest::ThemeMode::dark));
  EXPECT_EQ(app.homeWidget(), shell.data());
}

TEST(TarnwickApp, TryingAnywayLeavesTheRequirementsScreen) {
  StudioScene scene;
  scene.hardware = test::tooLittleHardware();
  TarnwickApp &app = scene.start();
  ASSERT_EQ(scene.homeName(), "requirements");
  app.kestApp()->navigator()->push(pushedPage());
  test::awaitTask(app.controllers().requirements->tryAnyway());
  EXPECT_EQ(scene.homeName(), "shell");
  nextFrame();
  EXPECT_FALSE(app.kestApp()->navigator()->canPop());
}

TEST(TarnwickApp, OpeningAThenBShowsBsNoticesAndAProjectThatNeverGetsReadyWaits) {
  StudioScene scene;
  TarnwickApp &app = scene.start();
  ProjectSession &session = *app.controllers().session;
  scene.calls.startupGate.emplace();
  const QString a = scene.project("alpha");
  const QString b = scene.project("beta");
  test::awaitTask(session.openPath(a));
  nextFrame();
  EXPECT_EQ(scene.calls.log, QStringList{"startup notice " + a});
  test::awaitTask(session.openPath(b));
  nextFrame();
  // A's notice is answered after B opened: A's flow ends there.
  scene.calls.startupGate->settle();
  QCoreApplication::processEvents();
  nextFrame();
  EXPECT_EQ(scene.calls.log, (QStringList{"startup notice " + a, "startup notice " + b}));
  // B's preview never gets ready: no started notice, and closing ends it.
  session.closeProject();
  nextFrame();
  EXPECT_FALSE(scene.calls.log.contains("started notice"));
  EXPECT_EQ(scene.calls.log.size(), 2);
}

TEST(TarnwickApp, ClosingTheProjectKeepsTheLogPaneAndShowsNoNotices) {
  StudioScene scene;
  TarnwickApp &app = scene.start();
  test::awaitTask(app.controllers().session->openPath(scene.project("alpha")));
  nextFrame();
  scene.calls.log.clear();
  app.controllers().logView->setVisible(true);
  app.kestApp()->navigator()->push(pushedPage());
  app.controllers().session->closeProject();
  nextFrame();
  EXPECT_TRUE(app.controllers().logView->visible());
  EXPECT_FALSE(app.kestApp()->navigator()->canPop());
  EXPECT_TRUE(scene.calls.log.isEmpty());
}

TEST(TarnwickApp, TwoExitRequestsRunOneTeardownAndTheSecondWaitsOnlyOnLinux) {
  for (const HostOs os : {HostOs::windows, HostOs::linux}) {
    StudioScene scene{HostPlatform(os)};
    scene.teardown.gate.emplace();
    TarnwickApp &app = scene.start();
    std::optional<AppExitResponse> first, second;
    detach([](TarnwickApp &a, std::optional<AppExitResponse> &out) -> QCoro::Task<void> {
      out = co_await a.onExitRequested();
    }(app, first), "first");
    detach([](TarnwickApp &a, std::optional<AppExitResponse> &out) -> QCoro::Task<void> {
      out = co_await a.onExitRequested();
    }(app, second), "second");
    QCoreApplication::processEvents();
    EXPECT_EQ(scene.teardown.calls, 1);
    EXPECT_EQ(scene.teardown.limits, std::vector<std::chrono::milliseconds>{6s});
    EXPECT_FALSE(first);
    // On Windows the second is answered at once; on Linux it waits.
    EXPECT_EQ(second.has_value(), os == HostOs::windows) << hostOsName(os).toStdString();
    scene.teardown.gate->settle();
    test::waitUntil([&] { return first && second; }, 5s);
    EXPECT_EQ(first, AppExitResponse::exit);
    EXPECT_EQ(second, AppExitResponse::exit);
    EXPECT_EQ(scene.settles, 1);
    // Disposing after the finished teardown starts no second one.
    scene.app.reset();
    EXPECT_EQ(scene.teardown.calls, 1);
  }
}

TEST(TarnwickApp, AFailingTeardownIsLoggedAndStillAnswersExit) {
  StudioScene scene;
  scene.teardown.throws = true;
  TarnwickApp &app = scene.start();
  QStringList lines;
  static QStringList *sink = nullptr;
  sink = &lines;
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
    *sink << m;
  });
  EXPECT_EQ(test::awaitTask(app.onExitRequested()), AppExitResponse::exit);
  qInstallMessageHandler(previous);
  EXPECT_EQ(lines.filter("exit teardown failed: ").size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.filter("exit teardown failed: ").value(0).endsWith("stuck"));
  EXPECT_EQ(scene.settles, 1);
}

TEST(TarnwickApp, TheBrokerAndTheEndOfLogonReachTheOneHandler) {
  StudioScene scene;
  scene.start();
  ASSERT_TRUE(endSessionHandler);
  EXPECT_EQ(test::awaitTask(endSessionHandler()), AppExitResponse::exit);
  EXPECT_EQ(test::awaitTask(scene.broker.requestExit()), AppExitResponse::exit);
  EXPECT_EQ(scene.teardown.calls, 1);
  scene.app.reset();
  // Gone with the root: no hook points into freed memory.
  EXPECT_FALSE(endSessionHandler);
}

TEST(TarnwickApp, DisposeWithoutAnExitRunsTheFallbackTeardownAndFreesNothingWhileItRuns) {
  StudioScene scene;
  scene.teardown.gate.emplace();
  TarnwickApp &app = scene.start();
  QPointer<BrevixProcessController> process = app.controllers().process.get();
  QPointer<ToolchainController> toolchain = app.controllers().toolchain.get();
  scene.app.reset();
  EXPECT_EQ(scene.teardown.calls, 1);
  EXPECT_EQ(scene.teardown.limits, std::vector<std::chrono::milliseconds>{15s});
  EXPECT_TRUE(process);
  EXPECT_TRUE(toolchain);
  scene.teardown.gate->settle();
  test::waitUntil([&] { return !process && !toolchain; }, 5s);
  EXPECT_FALSE(process);
  EXPECT_FALSE(toolchain);
}

// The wait for the preview listens to the process controller; a teardown
// that ends at once frees the controllers inside dispose(), and the
// process's stop announces itself there.
TEST(TarnwickApp, DisposingWhileTheProjectWaitsForItsPreviewReadsNoFreedController) {
  StudioScene scene;
  TarnwickApp &app = scene.start();
  BrevixProcessController &process = *app.controllers().process;
  const QString project = scene.project("alpha");
  test::awaitTask(app.controllers().session->openPath(project));
  ASSERT_TRUE(test::waitUntil(
      [&] { return scene.calls.log.contains("startup notice " + project) && process.state() == ProcessState::running; },
      120s))
      << "the project's server never started";
  QCoreApplication::processEvents();
  scene.app.reset();
  EXPECT_EQ(scene.teardown.ended, 1);
  for (const char *file : {"runner.pid", "runner-child.pid", "launch.pid"})
    if (const qint64 pid = scene.tools.pidIn(file); pid > 1) {
      ::kill(pid_t(pid), SIGKILL);
      EXPECT_TRUE(test::waitUntil([&] { return test::processGone(pid); })) << file;
    }
}

TEST(TarnwickApp, UninstallCancelChangesNothingAndAChoiceEndsOnTheFinalScreen) {
  {
    StudioScene scene;
    TarnwickApp &app = scene.start();
    test::awaitTask(app.confirmUninstall());
    EXPECT_EQ(scene.calls.log, QStringList{"confirm uninstall"});
    EXPECT_EQ(scene.homeName(), "shell");
  }
  {
    StudioScene scene;
    scene.calls.choice = UninstallChoice{};
    TarnwickApp &app = scene.start();
    QStringList homes;
    test::awaitTask(app.confirmUninstall());
    EXPECT_EQ(scene.homeName(), "uninstalled");
    EXPECT_EQ(app.home(), TarnwickApp::Home::uninstalled);
    EXPECT_FALSE(app.onStartPage());
    // Finished is final: a second uninstall does nothing.
    test::awaitTask(app.confirmUninstall());
    EXPECT_EQ(scene.calls.log, QStringList{"confirm uninstall"});
  }
}

TEST(TarnwickApp, TheMenuOpensTheScreensThroughTheNavigator) {
  StudioScene scene;
  TarnwickApp &app = scene.start();
  ASSERT_TRUE(app.menuBar());
  app.showAbout();
  test::awaitTask(app.menuBar()->newProject());
  EXPECT_EQ(scene.calls.log, (QStringList{"about " + app.controllers().updates->state().versionLabel(), "new project"}));
}

// A key as the platform sends it, through the window.
void sendKey(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(window->windowHandle(), &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(window->windowHandle(), &release);
  QCoreApplication::processEvents();
}

QString focusOnTheBus() {
  QWidget *focus = QApplication::focusWidget();
  if (!focus)
    return QStringLiteral("none");
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(focus);
  return a ? QStringLiteral("%1 \"%2\"").arg(int(a->role())).arg(a->text(QAccessible::Name)) : QStringLiteral("?");
}

QString role(QAccessible::Role r, const QString &name) { return QStringLiteral("%1 \"%2\"").arg(int(r)).arg(name); }

// The root holds no control and never takes the focus, not by a click on
// the window's empty space either: the first screen's dialog holds it
// itself, so Enter and Space press none of its buttons (one is Quit), and
// Tab goes to its first control.
TEST(TarnwickApp, TheRootTakesNoFocusAndTheFirstScreensDialogHoldsItItself) {
  StudioScene scene;
  scene.current = scene.tools.toolchain(false);
  scene.realScreens = true;
  TarnwickApp &app = scene.start();
  QApplication::setActiveWindow(&app);
  nextFrame();
  EXPECT_EQ(app.focusPolicy(), Qt::NoFocus);
  ASSERT_TRUE(test::waitUntil([] { return QApplication::focusWidget() != nullptr; }, 5s));
  // Offline: the plan cannot be made, and the first screen says so.
  EXPECT_EQ(focusOnTheBus(), role(QAccessible::Dialog, "Could not prepare the install"));
  EXPECT_FALSE(qobject_cast<kest::KestButton *>(QApplication::focusWidget()));
  QWidget *dialog = QApplication::focusWidget();
  kest::test::Pointer(&app).click(QPointF(2, app.height() - 2));
  EXPECT_EQ(QApplication::focusWidget(), dialog);
  sendKey(&app, Qt::Key_Tab);
  EXPECT_TRUE(qobject_cast<kest::KestButton *>(QApplication::focusWidget())) << focusOnTheBus().toStdString();
  EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
}

// By keyboard alone: F10 and Left reach Help (wrapping), whose About opens
// a dialog holding the focus; its close gives the focus back to the
// control that had it before the menu, never to the root or another one.
TEST(TarnwickApp, HelpAboutByKeyboardAndBackToTheControlThatHadTheFocus) {
  StudioScene scene;
  scene.realScreens = true;
  TarnwickApp &app = scene.start();
  QApplication::setActiveWindow(&app);
  nextFrame();
  EXPECT_EQ(focusOnTheBus(), role(QAccessible::PropertyPage, "Build your full-stack app"));
  sendKey(&app, Qt::Key_Tab);
  sendKey(&app, Qt::Key_Tab);
  const QString before = focusOnTheBus();
  EXPECT_EQ(before, role(QAccessible::Button, "Open Project"));

  sendKey(&app, Qt::Key_F10);
  nextFrame();
  EXPECT_EQ(focusOnTheBus(), role(QAccessible::PopupMenu, "File"));
  sendKey(&app, Qt::Key_Left);
  nextFrame();
  EXPECT_EQ(focusOnTheBus(), role(QAccessible::PopupMenu, "Help"));
  QString entry;
  for (int i = 0; i < 8 && entry != role(QAccessible::MenuItem, "About Tarnwick"); ++i) {
    sendKey(&app, Qt::Key_Down);
    entry = focusOnTheBus();
  }
  ASSERT_EQ(entry, role(QAccessible::MenuItem, "About Tarnwick"));
  sendKey(&app, Qt::Key_Return);
  ASSERT_EQ(scene.calls.log.size(), 0) << "the real screens, not the recording ones";
  ASSERT_TRUE(test::waitUntil([] { return focusOnTheBus() == role(QAccessible::Dialog, "Tarnwick"); }, 5s))
      << focusOnTheBus().toStdString();
  EXPECT_FALSE(app.menuBar()->menubar()->controller()->selectedIndex());
  sendKey(&app, Qt::Key_Tab);
  EXPECT_EQ(focusOnTheBus(), role(QAccessible::Button, "OK"));
  sendKey(&app, Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return focusOnTheBus() == before; }, 5s)) << focusOnTheBus().toStdString();
}

} // namespace
} // namespace tarnwick

namespace tarnwick {
namespace {

// The root as the window shows it: the menu bar over the home, in the
// studio's light and dark themes.
TEST(TarnwickApp, Screenshots) {
  for (const auto &[name, tools] : {std::pair{"shell", true}}) {
    for (const kest::ThemeMode mode : {kest::ThemeMode::light, kest::ThemeMode::dark}) {
      StudioScene scene;
      scene.current = scene.tools.toolchain(tools);
      scene.realScreens = true;
      // Off every window as the window shows: a pointer left at the screen's
      // corner would show the File menu hovered in the first theme's shot.
      QCursor::setPos(QPoint(5000, 5000));
      TarnwickApp &app = scene.start();
      app.resize(900, 560);
      // The pointer away from the menus, so none shows hovered.
      QCursor::setPos(app.mapToGlobal(QPoint(800, 500)));
      test::awaitTask(app.controllers().theme->setMode(mode));
      // The theme animates to the new mode.
      const kest::Color target = (mode == kest::ThemeMode::dark ? buildDarkTheme() : buildLightTheme())
                                     ->colorScheme()->background();
      EXPECT_TRUE(test::waitUntil([&] { return app.kestApp()->background() == target; }, 5s));
      nextFrame();
      // The start page's first control has the focus, not the File menu.
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      EXPECT_FALSE(app.menuBar()->menubar()->isAncestorOf(QApplication::focusWidget()));
      const QString folder = kest::test::screenshotDir() + "/TarnwickApp";
      QDir().mkpath(folder);
      for (const int ratio : {1, 2}) {
        const QImage image = kest::test::renderWindow(app, ratio);
        ASSERT_FALSE(image.isNull());
        const QString file = folder + "/tarnwick_app_" + name + (mode == kest::ThemeMode::light ? "-light" : "-dark") +
                             QStringLiteral("@%1x.png").arg(ratio);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
      }
    }
  }
}

} // namespace
} // namespace tarnwick
