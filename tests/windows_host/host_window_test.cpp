/*
 * Runs the host's window inside the test process, with plain functions as the application's entry
 * point. A test either sends calls over the window's messenger, as the application would, or
 * closes the window and watches the request arrive at the application's end, where a scripted
 * broker decides. Two counters keep the possible ends apart: the application ending the program,
 * and the window closing for real. The broker pointer, exitRequestRunning and endSessionHandler
 * are shared by the whole process, so the fixture resets them after each test. The last tests use
 * a root that paints a known colour and compare pixels on the screen.
 */
#include "windows_host/host_window.h"

#include "app/platform/host_channels/exit_request.h"
#include "app/platform/host_channels/window_close_handler.h"
#include "core/async/one_shot.h"
#include "engine/method_channel.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDBusConnection>
#include <QFileDialog>
#include <QProcess>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::host;
using tarnwick::test::awaitTask;
using tarnwick::test::waitUntil;

namespace {

// The application in this process: the real lifecycle end over a broker
// the test scripts.
ExitRequestBroker *testBroker = nullptr;
int rootsHandedOver = 0;

// The entry point is a plain function pointer and can capture nothing, so it reaches the broker
// through testBroker. SetUp must have set that before a window is created with this entry.
// Returning 0 reports a good start.
int testEntry(const TarnwickEngineHost *host) {
  installWindowCloseHandler(*host->messenger, *testBroker);
  host->setRootWidget(host->context, new QWidget);
  ++rootsHandedOver;
  return 0;
}

// Any answer but 0 is a failed start; the 5 must come back in the failure's text.
int failingEntry(const TarnwickEngineHost *) { return 5; }
// Reports success but hands over no widget, so create() has to notice by itself that there is
// nothing to show.
int rootlessEntry(const TarnwickEngineHost *) { return 0; }

class HostWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Windows closed by one test must not end the event loops of the next.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    testBroker = &broker;
    // The broker's way to end the program is replaced by a count, so a test can see the
    // application decide to exit while the event loop goes on.
    broker.setEndEventLoop([this] { ++loopsEnded; });
  }
  void TearDown() override {
    // The broker is a member and goes with the fixture, so the pointer must not outlast it. A
    // handler left in endSessionHandler could refer to locals of a finished test, and a flag left
    // set would look like a request still running in the next.
    testBroker = nullptr;
    exitRequestRunning = false;
    endSessionHandler = nullptr;
  }
  // The path names no real library: the entry point is passed to create() directly, and the path
  // serves as the project's name.
  std::unique_ptr<HostWindow> makeWindow() {
    auto window = std::make_unique<HostWindow>(EngineProject{QStringLiteral("/in/process/app.so"), {}});
    window->setEndEventLoop([this] { ++hostLoopsEnded; });
    // create() returns a failure text or nothing. This is an EXPECT since an ASSERT returns
    // without a value, which a function that returns the window does not allow.
    EXPECT_FALSE(window->create(&testEntry).has_value());
    return window;
  }
  // Takes the application's side: the call goes out over its messenger and the reply is awaited
  // while events run. The temporary channel lives until the whole expression is done, so it
  // outlasts the wait.
  MethodResponse callWindow(HostWindow &window, const QString &method, EncodableValue arguments = {}) {
    return awaitTask(MethodChannel(window.viewController()->appMessenger(), windowChannelName)
                         .call(method, std::move(arguments)));
  }

  ExitRequestBroker broker;
  int loopsEnded = 0;     // by the application's exit
  int hostLoopsEnded = 0; // by the window closed for real
};

TEST_F(HostWindowTest, AnswersTheFolderChooserWithADialogOverItsView) {
  auto window = makeWindow();
  EncodableMap arguments{{QStringLiteral("confirmButtonText"), EncodableValue("Choose")},
                         {QStringLiteral("initialDirectory"), EncodableValue()}};
  // The reply comes when the dialog ends, so the task is kept here and awaited after the dialog
  // has been dismissed. Awaiting it at once would wait for a choice nobody makes.
  QCoro::Task<MethodResponse> reply =
      MethodChannel(window->viewController()->appMessenger(), QStringLiteral("dev.brevix.tarnwick/file_dialog"))
          .call(QStringLiteral("chooseDirectory"), EncodableValue(std::move(arguments)));
  QFileDialog *dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = window->viewController()->findChild<QFileDialog *>()) != nullptr; }));
  // Stands for the user's cancel, which has to arrive as a success with a null value and not as an
  // error.
  dialog->reject();
  const MethodResponse response = awaitTask(std::move(reply));
  EXPECT_EQ(response.kind, MethodResponse::Kind::success);
  EXPECT_TRUE(response.value.isNull());
}

TEST_F(HostWindowTest, RegistersTheBrowserPlugIn) {
  auto window = makeWindow();
  // Answered by the plug-in (here: its refusal of a user agent that is no
  // text), not "not implemented" as on a channel nobody handles.
  const MethodResponse response = awaitTask(MethodChannel(window->viewController()->appMessenger(),
                                                          QStringLiteral("webview_cef"))
                                                .call(QStringLiteral("init"), EncodableValue()));
  EXPECT_EQ(response.kind, MethodResponse::Kind::error);
}

TEST_F(HostWindowTest, ShowsOnceTheRootIsSetAndReportsTheFirstFrame) {
  auto window = makeWindow();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnwick"));
  EXPECT_GE(window->minimumWidth(), 1);
  bool drawn = false;
  // Connected after create() has returned. This works because the first frame is drawn later, from
  // the event loop that waitUntil runs.
  QObject::connect(window.get(), &HostWindow::firstFrameDrawn, window.get(), [&] { drawn = true; });
  EXPECT_TRUE(waitUntil([&] { return drawn; }, std::chrono::seconds(10)));
  // The view has taken the application's widget as its child, so by Qt's rule for parents it also
  // deletes it.
  EXPECT_EQ(window->viewController()->rootWidget()->parentWidget(), window->viewController());
  // Shown, the window has a frame (as this platform gives one, so does a
  // window manager), and the whole frame is in the work area.
  EXPECT_NE(window->frameGeometry(), window->geometry());
  EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()))
      << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
      << window->frameGeometry().width() << "x" << window->frameGeometry().height();
}

TEST_F(HostWindowTest, FailedStartsSayWhy) {
  struct Case {
    TarnwickAppMain entry;
    QString reason;
  } cases[] = {{&failingEntry, QStringLiteral("the entry point answered 5")},
               {&rootlessEntry, QStringLiteral("the application set no root widget")}};
  for (const Case &c : cases) {
    HostWindow window(EngineProject{QStringLiteral("/x/app.so"), {}});
    // The failure's text is the project's path, a colon and the reason, as in "/x/app.so: the
    // entry point answered 5". The window must stay hidden, so that no empty window flashes up
    // before the message.
    const auto failure = window.create(c.entry);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->text(), QStringLiteral("/x/app.so: ") + c.reason);
    EXPECT_FALSE(window.isVisible());
  }
}

// A close asks the application each time and closes only when it cannot
// answer; its exit decides otherwise.
TEST_F(HostWindowTest, CloseAsksTheApplication) {
  // Holds the application's answer back until settle(), which gives the test time to look at the
  // window while the question is open.
  OneShot<AppExitResponse> answer;
  int asked = 0;
  broker.setExitHandler([&]() -> QCoro::Task<AppExitResponse> {
    ++asked;
    // The inner lambda is the coroutine and takes `answer` as a parameter, which is copied into
    // the coroutine's frame. A capture would live in the temporary lambda, which is gone by the
    // time the coroutine resumes.
    return [](OneShot<AppExitResponse> answer) -> QCoro::Task<AppExitResponse> { co_return co_await answer; }(answer);
  });
  auto window = makeWindow();
  window->close();
  window->close();
  // Two closes, one question: while a request is running, the application's end does not ask the
  // handler again.
  ASSERT_TRUE(waitUntil([&] { return asked == 1 && exitRequestRunning; }));
  EXPECT_TRUE(window->isVisible());
  answer.settle(AppExitResponse::exit);
  // The exit reaches the broker's loop end, counted in loopsEnded, and not the window's own.
  ASSERT_TRUE(waitUntil([&] { return loopsEnded == 1; }));
  EXPECT_TRUE(window->isVisible()); // the application ends the program itself
}

TEST_F(HostWindowTest, EachCloseSendsOneRequestExit) {
  auto window = makeWindow();
  std::vector<MethodReply> held;
  // Replaces the handler that testEntry installed, so the raw requests can be seen. The window
  // sends one for each close; treating two as one is the application's work, as the test before
  // shows.
  MethodChannel(window->viewController()->appMessenger(), hostLifecycleChannelName)
      .setMethodCallHandler([&](const MethodCall &call, const MethodReply &reply) {
        EXPECT_EQ(call.method, QStringLiteral("requestExit"));
        EXPECT_TRUE(call.arguments.isNull());
        held.push_back(reply);
      });
  window->close();
  window->close();
  ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
  EXPECT_TRUE(window->isVisible());
  // A success means that the application has taken the matter over, so the window stays. The
  // events run next give a wrong close the chance to show itself.
  held.front().success();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
  // An error means that the application cannot deal with the close, so the window closes after
  // all, although the earlier request was answered.
  held.back().error(QStringLiteral("failed"));
  EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
}

TEST_F(HostWindowTest, CloseWithoutAnAnswerClosesTheWindow) {
  // Two ways to get no usable answer: no handler on the channel at all, and a handler whose
  // teardown throws. Both must let the user close the window.
  for (const bool failing : {false, true}) {
    broker.setExitHandler([failing]() -> QCoro::Task<AppExitResponse> {
      // An exception in a QCoro task is kept and thrown again where the task is awaited, so it
      // surfaces at the application's end of the channel and not in this lambda.
      if (failing)
        throw std::runtime_error("teardown failed");
      co_return AppExitResponse::exit;
    });
    auto window = makeWindow();
    if (!failing) // not implemented: no handler on the channel
      MethodChannel(window->viewController()->appMessenger(), hostLifecycleChannelName).setMethodCallHandler(nullptr);
    // Set back for each round, so the 1 below stands for this window's close alone.
    hostLoopsEnded = 0;
    window->close();
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); })) << failing;
    EXPECT_EQ(hostLoopsEnded, 1);
  }
}

TEST_F(HostWindowTest, EndSessionWaitsForAnyAnswerOrTheLimit) {
  auto window = makeWindow();
  int ended = 0;
  endSessionHandler = [&]() -> QCoro::Task<AppExitResponse> {
    ++ended;
    co_return AppExitResponse::exit;
  };
  // Blocks until the handler has answered and returns true for that. With a handler that finishes
  // at once, the default limit plays no part.
  EXPECT_TRUE(window->runEndSessionTeardown());
  EXPECT_EQ(ended, 1);

  OneShot<AppExitResponse> never;
  // This handler's task never completes, as nobody settles `never`. The copy is passed as a
  // parameter for the same reason as in CloseAsksTheApplication.
  endSessionHandler = [never]() -> QCoro::Task<AppExitResponse> {
    return [](OneShot<AppExitResponse> never) -> QCoro::Task<AppExitResponse> { co_return co_await never; }(never);
  };
  QElapsedTimer elapsed;
  elapsed.start();
  // A short limit in place of the default, so the test need not sit through it. False says that
  // time ran out, and the clock shows that the wait was not cut short.
  EXPECT_FALSE(window->runEndSessionTeardown(std::chrono::milliseconds(300)));
  EXPECT_GE(elapsed.elapsed(), 300);
}

TEST_F(HostWindowTest, CompactWindowChannel) {
  auto window = makeWindow();
  // Placed again once shown, in its frame.
  bool drawn = false;
  QObject::connect(window.get(), &HostWindow::firstFrameDrawn, window.get(), [&] { drawn = true; });
  ASSERT_TRUE(waitUntil([&] { return drawn; }, std::chrono::seconds(10)));
  // Taken after the first frame, because the window is placed again once shown. An earlier
  // rectangle would not be the one that leaving the compact state restores.
  const QRect normal = window->geometry();
  // The numbers come as double, 32-bit and 64-bit integers on purpose: an encoded message may
  // carry any of these, and the geometry must accept them all.
  EncodableMap portrait{{"aspectWidth", 416.0}, {"aspectHeight", std::int32_t(870)}, {"chromeWidth", std::int64_t(80)},
                        {"chromeHeight", 134.0}, {"minWidth", 320.0}};
  // Two faults, one refusal: a width of zero is turned down like a value that is missing.
  for (const char *missing : {"minWidth", "aspectHeight"}) {
    EncodableMap incomplete = portrait;
    if (QByteArray(missing) == "minWidth")
      incomplete["minWidth"] = 0.0;
    else
      incomplete.erase("aspectHeight");
    const MethodResponse refused = callWindow(*window, QStringLiteral("enterCompact"), incomplete);
    EXPECT_EQ(refused.code, "bad_arguments");
    EXPECT_EQ(refused.message, QStringLiteral("Incomplete compact window geometry."));
  }
  EncodableMap notANumber = portrait;
  // NaN compares false with every number, so a plain test for zero or less would let it pass and
  // the window's size would be computed from it.
  notANumber["aspectWidth"] = std::nan("");
  EXPECT_EQ(callWindow(*window, QStringLiteral("enterCompact"), notANumber).code, "bad_arguments");
  EXPECT_EQ(callWindow(*window, QStringLiteral("enterCompact"), EncodableValue("map?")).code, "bad_arguments");
  // None of the refused calls may have changed the state halfway.
  EXPECT_FALSE(window->compactWindow()->isCompact());
  // Outside the compact state these answer and do nothing.
  for (const char *method : {"exitCompact", "startDrag", "startResize", "showResizeCursor"})
    EXPECT_EQ(callWindow(*window, QString::fromLatin1(method)).kind, MethodResponse::Kind::success) << method;
  EXPECT_EQ(window->geometry(), normal);
  EXPECT_EQ(callWindow(*window, QStringLiteral("other")).kind, MethodResponse::Kind::notImplemented);

  ASSERT_EQ(callWindow(*window, QStringLiteral("enterCompact"), portrait).kind, MethodResponse::Kind::success);
  EXPECT_TRUE(window->compactWindow()->isCompact());
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  // Chrome is a fixed 80 by 134 around the phone, and the rest is the phone at one scale. At scale
  // 1 the window would be 416 + 80 = 496 by 870 + 134 = 1004. The tolerance of 0.01 absorbs
  // rounding to whole pixels, where one pixel of 416 is about 0.0024.
  const QRect compact = window->geometry();
  // The content keeps the phone's aspect.
  EXPECT_NEAR((compact.width() - 80) / 416.0, (compact.height() - 134) / 870.0, 0.01);
  // Turned on its side the phone keeps its scale.
  EncodableMap landscape = portrait;
  landscape["aspectWidth"] = 870.0;
  landscape["aspectHeight"] = 416.0;
  // Changes the geometry without leaving the compact state, so the normal rectangle saved on
  // entering must survive it; the check after exitCompact relies on that.
  ASSERT_EQ(callWindow(*window, QStringLiteral("updateCompactGeometry"), landscape).kind, MethodResponse::Kind::success);
  // Worked out from the portrait rectangle saved before the turn: the 870 side was the height then
  // and is the width now, so the same scale must come out of both.
  const double scale = (compact.height() - 134) / 870.0;
  EXPECT_NEAR((window->geometry().width() - 80) / 870.0, scale, 0.01);

  ASSERT_EQ(callWindow(*window, QStringLiteral("exitCompact")).kind, MethodResponse::Kind::success);
  EXPECT_FALSE(window->compactWindow()->isCompact());
  EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window->geometry(), normal);
  EXPECT_EQ(window->compactWindow()->geometry()->aspectWidth, 870.0); // the geometry stays
}

TEST_F(HostWindowTest, CompactFromAMaximisedWindowReturnsMaximised) {
  auto window = makeWindow();
  window->showMaximized();
  // The window system may grant the maximised state later, so it is waited for. Entering the
  // compact state too early would save a normal window as the one to return to.
  ASSERT_TRUE(waitUntil([&] { return window->isMaximized(); }, std::chrono::seconds(5)));
  EncodableMap portrait{{"aspectWidth", 416.0}, {"aspectHeight", 870.0}, {"chromeWidth", 80.0},
                        {"chromeHeight", 134.0}, {"minWidth", 320.0}};
  ASSERT_EQ(callWindow(*window, QStringLiteral("enterCompact"), portrait).kind, MethodResponse::Kind::success);
  EXPECT_FALSE(window->isMaximized());
  ASSERT_EQ(callWindow(*window, QStringLiteral("exitCompact")).kind, MethodResponse::Kind::success);
  // Leaving the compact state asks for the maximised state again, which may also arrive after the
  // reply.
  EXPECT_TRUE(waitUntil([&] { return window->isMaximized(); }, std::chrono::seconds(5)));
}

// The update library starts with the first frame, not before.
TEST_F(HostWindowTest, TheFirstFrameStartsTheUpdateLibrary) {
  // Counts the starts in the test's own variable, held by reference. `inits` is declared before
  // the window, so it outlives the library the window owns.
  struct Started final : standins::NoUpdateLibrary {
    explicit Started(int &inits) : _inits(inits) {}
    bool setEddsaPublicKey(const QString &) override { return true; }
    void init() override { ++_inits; }
    int &_inits;
  };
  int inits = 0;
  // The feed's address lies under .invalid, a name reserved never to resolve, so no test can reach
  // a real server through it.
  HostWindow window(EngineProject{QStringLiteral("/in/process/app.so"), {}}, std::make_unique<Started>(inits),
                    UpdateSettings{QStringLiteral("0.4.1+4"), QStringLiteral("https://u.invalid/a"), QStringLiteral("k")});
  bool drawn = false;
  // Becomes true only if the library had been started exactly once when the signal arrived. A
  // start that came after this slot would leave it false and the wait below would fail.
  QObject::connect(&window, &HostWindow::firstFrameDrawn, &window, [&] { drawn = inits == 1; });
  ASSERT_FALSE(window.create(&testEntry).has_value());
  EXPECT_EQ(inits, 0);
  ASSERT_TRUE(waitUntil([&] { return drawn; }, std::chrono::seconds(10)));
  EXPECT_TRUE(window.updater()->initialized());
}

TEST_F(HostWindowTest, ResizingFromACornerKeepsTheOppositeCorner) {
  auto window = makeWindow();
  EncodableMap portrait{{"aspectWidth", 416.0}, {"aspectHeight", 870.0}, {"chromeWidth", 80.0},
                        {"chromeHeight", 134.0}, {"minWidth", 320.0}};
  ASSERT_EQ(callWindow(*window, QStringLiteral("enterCompact"), portrait).kind, MethodResponse::Kind::success);
  const QRect before = window->geometry();
  // The pointer goes 50 left and 50 up from the top left corner. The right and bottom edges stay,
  // and the width grows by the full 50. At the phone's aspect, 50 upward alone would give only
  // about 24 of width (50 * 416 / 870), so the sideways move decides here.
  const QRect topLeft = window->compactWindow()->resizedTo(SizingEdge::topLeft, before.topLeft() + QPoint(-50, -50));
  EXPECT_EQ(topLeft.right(), before.right());
  EXPECT_EQ(topLeft.bottom(), before.bottom());
  EXPECT_EQ(topLeft.width(), before.width() + 50);
}

} // namespace

namespace {

// Wayland places windows itself: only sizes change, and a corner resize is
// the compositor's.
TEST_F(HostWindowTest, OnWaylandTheCompactWindowSetsSizesOnly) {
  EXPECT_TRUE(CompactWindow::isWaylandPlatform(QStringLiteral("wayland")));
  EXPECT_TRUE(CompactWindow::isWaylandPlatform(QStringLiteral("wayland-egl")));
  EXPECT_FALSE(CompactWindow::isWaylandPlatform(QStringLiteral("xcb")));
  EXPECT_FALSE(CompactWindow::isWaylandPlatform(QStringLiteral("offscreen")));

  auto window = makeWindow();
  // Forces the Wayland behaviour on whatever platform runs the test, so no compositor is needed.
  window->compactWindow()->setWayland(true);
  // A known position near the corner, so a window that got centred would be noticed.
  window->setGeometry(QRect(QPoint(5, 7), window->size()));
  const QRect normal = window->geometry();
  EncodableMap portrait{{"aspectWidth", 416.0}, {"aspectHeight", 870.0}, {"chromeWidth", 80.0},
                        {"chromeHeight", 134.0}, {"minWidth", 320.0}};
  ASSERT_EQ(callWindow(*window, QStringLiteral("enterCompact"), portrait).kind, MethodResponse::Kind::success);
  const QRect compact = window->geometry();
  EXPECT_NE(compact.size(), normal.size());
  EXPECT_EQ(compact.topLeft(), normal.topLeft()); // not centred
  EXPECT_NEAR((compact.width() - 80) / 416.0, (compact.height() - 134) / 870.0, 0.01);

  // The corner's name has to become the two edges that Qt's system resize takes: "bottomLeft"
  // gives bottom and left together.
  ASSERT_EQ(callWindow(*window, QStringLiteral("startResize"), EncodableMap{{"corner", "bottomLeft"}}).kind,
            MethodResponse::Kind::success);
  ASSERT_TRUE(waitUntil([&] { return window->compactWindow()->lastSystemResize().has_value(); }));
  EXPECT_EQ(*window->compactWindow()->lastSystemResize(), Qt::BottomEdge | Qt::LeftEdge);
  // The pointer is not followed.
  QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  // A move with the left button held is what a resize done by the window itself would follow; here
  // the geometry must not change.
  QCoreApplication::sendEvent(window.get(), &move);
  EXPECT_EQ(window->geometry(), compact);

  // Moves the window away from (5, 7) at the same size. If leaving the compact state put the saved
  // position back, the last check would see it.
  window->setGeometry(QRect(QPoint(40, 30), compact.size()));
  ASSERT_EQ(callWindow(*window, QStringLiteral("exitCompact")).kind, MethodResponse::Kind::success);
  EXPECT_EQ(window->geometry().size(), normal.size());
  // The position is the compositor's: the saved one is not asked for.
  EXPECT_NE(window->geometry().topLeft(), normal.topLeft());
}

} // namespace

namespace {

const QColor kPage(0xf6, 0xef, 0xe4);

// The studio's page: opaque in the normal window, nothing painted in the
// compact one.
class PageRoot final : public QWidget {
protected:
  void paintEvent(QPaintEvent *) override {
    if (!window()->testAttribute(Qt::WA_TranslucentBackground))
      QPainter(this).fillRect(rect(), kPage);
  }
};

// Installs no close handler and so needs no broker. The tests that use it work with the compact
// window's channel and the painted page.
int pageEntry(const TarnwickEngineHost *host) {
  host->setRootWidget(host->context, new PageRoot);
  return 0;
}

// Under a window manager a window hidden and shown again holds the X focus
// without being told, and Qt takes it for inactive: into the compact window
// and back, the window stays shown throughout.
TEST_F(HostWindowTest, TheWindowStaysShownIntoTheCompactWindowAndBack) {
  HostWindow window(EngineProject{QStringLiteral("/in/process/app.so"), {}});
  ASSERT_FALSE(window.create(&pageEntry).has_value());
  // There is no window handle until the native window exists, and exposure tells that it is really
  // on the screen. The handle is needed for the connection below.
  ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                        std::chrono::seconds(10)));
  QWindow *native = window.windowHandle();
  int hidden = 0;
  // Counts every hide, however short. A look at isVisible() at the end would miss a window that
  // was hidden and shown again, which is what QWidget's setWindowFlags does.
  QObject::connect(native, &QWindow::visibleChanged, [&](bool visible) { hidden += visible ? 0 : 1; });
  const EncodableMap portrait{{"aspectWidth", 416.0}, {"aspectHeight", 870.0}, {"chromeWidth", 0.0},
                              {"chromeHeight", 60.0}, {"minWidth", 240.0}};
  ASSERT_EQ(callWindow(window, QStringLiteral("enterCompact"), portrait).kind, MethodResponse::Kind::success);
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  // The widget and its native window each keep flags of their own. Checking both shows that the
  // change reached the native window and is not just noted in the widget.
  EXPECT_TRUE(native->flags().testFlag(Qt::FramelessWindowHint));
  ASSERT_EQ(callWindow(window, QStringLiteral("exitCompact")).kind, MethodResponse::Kind::success);
  EXPECT_FALSE(native->flags().testFlag(Qt::FramelessWindowHint));
  // The same native window throughout: a newly created one would also lose the connection that
  // counts the hides.
  EXPECT_EQ(window.windowHandle(), native);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(hidden, 0);
}

// Compact, back, and compact again: the second time too, what the phone
// leaves uncovered shows nothing of the page the window was before.
TEST_F(HostWindowTest, CompactAgainLeavesNothingOfTheNormalWindow) {
  HostWindow window(EngineProject{QStringLiteral("/in/process/app.so"), {}});
  ASSERT_FALSE(window.create(&pageEntry).has_value());
  ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); },
                        std::chrono::seconds(10)));
  const EncodableMap landscape{{"aspectWidth", 870.0}, {"aspectHeight", 416.0}, {"chromeWidth", 80.0},
                               {"chromeHeight", 134.0}, {"minWidth", 320.0}};
  // What the window holds on screen, not a fresh render of its widgets.
  const auto corner = [&] { return window.screen()->grabWindow(window.winId()).toImage().pixelColor(2, 2); };
  // The second round is the one that matters most: it starts from a window that has been compact
  // before and has the page on screen again.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(callWindow(window, QStringLiteral("enterCompact"), landscape).kind, MethodResponse::Kind::success);
    // repaint() paints at once and not at some later event, so the grab that follows sees the new
    // state.
    window.repaint();
    // Only the page's colour is ruled out. What shows there instead depends on what lies behind
    // the window, so no particular colour is expected.
    EXPECT_NE(corner().rgb(), kPage.rgb()) << "round " << round;
    ASSERT_EQ(callWindow(window, QStringLiteral("exitCompact")).kind, MethodResponse::Kind::success);
    window.repaint();
    // The page must be back in full, which also puts its colour on the screen for the next round
    // to clear.
    EXPECT_EQ(corner().rgb(), kPage.rgb()) << "round " << round;
  }
}

} // namespace
