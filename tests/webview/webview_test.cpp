/*
 * Checks the widget side of a browser: how the view takes over the surface, reports its size and
 * focus, turns mouse input into page positions, and shows cursors and tooltips. The surface is a
 * plain widget put in the texture registry, and its id reaches the controller through the "create"
 * reply. Tests call open() first and then showView(), which needs the controller's view. Work the
 * view posts only reaches the recording end once settle() has run some turns, so checks on the
 * traffic come after it.
 */
#include "webview/webview.h"
#include "webview/webview_bridge.h"

#include "engine/texture_registry.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/support/await_task.h"
#include "tests/webview/support/recording_webview_plugin.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::webview {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using test::awaitTask;
using test::waitUntil;

// The recording plug-in end; its browser renders into a plain widget of the
// texture registry.
class WebViewTest : public ::testing::Test {
protected:
  // The texture id has to be set before open(), since the "create" reply carries it. The overlay
  // is a child of the window and is deleted with it.
  void SetUp() override {
    surface = new QWidget;
    surface->setAttribute(Qt::WA_DontShowOnScreen);
    plugin.textureId = engine::textureRegistry().registerSurface(surface);
    window.resize(600, 500);
    new kest::KestOverlay(&window);
  }
  // The controller is disposed while the recording end can still answer its "close", and dropped
  // before the surface goes. A test that has already dropped its controller skips the dispose.
  void TearDown() override {
    if (controller)
      awaitTask(controller->dispose());
    controller.reset();
    delete surface.data();
  }
  // The first browser gets id 7, the number that sizeArgs() and callApp() below put in.
  WebViewController &open() {
    awaitTask(WebviewManager::instance().initialize());
    controller = WebviewManager::instance().createWebView({});
    awaitTask(controller->initialize(QStringLiteral("http://x/"), QSizeF(300, 200), 1.0));
    return *controller;
  }
  // Focus only moves for real in an active window, so this waits for activation. The closing
  // settle() lets the first size report out, so tests start from a quiet channel.
  WebView *showView(QRect geometry = QRect(0, 0, 300, 200)) {
    WebView *view = controller->view();
    view->setParent(&window);
    view->setGeometry(geometry);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    return view;
  }
  void settle() { plugin.settle(10); }
  std::vector<MethodCall> sent(const QString &method) const { return plugin.sent(method); }
  // The order is browser id, pixel ratio, width, height, with the ratio ahead of the size.
  static EncodableValue sizeArgs(double w, double h, double ratio = 1) {
    return EncodableList{std::int32_t(7), ratio, w, h};
  }
  void callApp(const QString &method, EncodableMap args) {
    args.emplace(QStringLiteral("browserId"), std::int32_t(7));
    plugin.callApp(method, std::move(args));
  }

  test::RecordingWebviewPlugin plugin;
  // Becomes null if the widget is deleted, so tests can see that it outlives the view, and
  // deleting it in TearDown is harmless either way.
  QPointer<QWidget> surface;
  QWidget window;
  std::unique_ptr<WebViewController> controller;
};

TEST_F(WebViewTest, AdoptsItsSurfaceAndHandsItBack) {
  open();
  ASSERT_NE(controller->view(), nullptr);
  WebView *view = showView();
  EXPECT_EQ(view->surface(), surface);
  EXPECT_EQ(surface->parentWidget(), view);
  EXPECT_EQ(surface->geometry(), view->rect());
  // Mouse events have to pass through the surface to the view, which translates them for the page.
  EXPECT_TRUE(surface->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_FALSE(surface->testAttribute(Qt::WA_DontShowOnScreen));
  EXPECT_EQ(view->focusProxy(), surface);
  EXPECT_EQ(surface->property("surfaceZoom").toDouble(), 1.0);
  view->setLayoutSize(QSizeF(390, 844), 0.5);
  // The zoom property follows the scale given with the layout size.
  EXPECT_EQ(surface->property("surfaceZoom").toDouble(), 0.5);
  // Deleting a widget deletes its children, so the view has to unparent the surface first. It also
  // hides it, as a parentless widget would otherwise be a window of its own.
  delete view;
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->parentWidget(), nullptr);
  EXPECT_TRUE(surface->isHidden());
  EXPECT_EQ(controller->view(), nullptr);
  // Nothing without a view.
  const std::size_t before = plugin.count();
  // Even a forced report sends nothing once the view is gone.
  awaitTask(controller->syncSurfaceSize(true));
  awaitTask(controller->setSurfaceSize(QSizeF(10, 10), 1));
  EXPECT_EQ(plugin.count(), before);
}

// The browser's widget that takes the keys is told of the focus first: a
// screen reader hears it by the view's name, and it gets its own back.
TEST_F(WebViewTest, TheWidgetThatTakesTheKeysIsHeardByTheViewsName) {
  // Created before open(), so that the surface already has a focus proxy when the view adopts it.
  QPointer<QWidget> keys = new QWidget(surface);
  keys->setFocusPolicy(Qt::StrongFocus);
  surface->setFocusProxy(keys);
  open();
  WebView *view = showView();
  QWidget other(&window);
  other.setFocusPolicy(Qt::StrongFocus);
  other.show();
  // Focus starts elsewhere, so that moving to the view is a real change and the signal fires.
  other.setFocus();
  QStringList heard;
  // The name is read during the signal, as a screen reader would; a name set only afterwards would
  // be missed.
  QObject::connect(qApp, &QApplication::focusChanged, &window, [&](QWidget *, QWidget *now) {
    if (QAccessibleInterface *a = now ? QAccessible::queryAccessibleInterface(now) : nullptr)
      heard << a->text(QAccessible::Name);
  });
  view->setFocus(Qt::TabFocusReason);
  settle();
  ASSERT_EQ(QApplication::focusWidget(), keys);
  EXPECT_EQ(heard, QStringList{"Preview"});
  delete view;
  ASSERT_TRUE(keys);
  // The widget had no name of its own, so an empty one is what it gets back.
  EXPECT_EQ(keys->accessibleName(), QString());
}

TEST_F(WebViewTest, ADesktopResizeSendsOneSizePerTurnAndNoneWhenUnchanged) {
  open();
  WebView *view = showView();
  ASSERT_EQ(sent("setSize").size(), 1u);
  EXPECT_EQ(sent("setSize")[0].arguments, sizeArgs(300, 200));
  // Each step resizes twice, for example to 310 x 200 and then 310 x 210, and only the second size
  // may be sent. With the first report that makes 1 + 3 = 4.
  for (int step = 1; step <= 3; ++step) {
    // A burst of resizes in one turn.
    view->resize(300 + 10 * step, 200);
    view->resize(300 + 10 * step, 210);
    settle();
  }
  // The view already is 330 x 210, and a larger window does not change its box, so neither line
  // may add a report.
  view->resize(330, 210);
  window.resize(620, 500);
  settle();
  const auto sizes = sent("setSize");
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes[3].arguments, sizeArgs(330, 210));
  std::vector<int> turns;
  for (const auto &c : plugin.calls())
    if (c.call.method == QLatin1String("setSize"))
      turns.push_back(c.turn);
  // Strictly rising turns mean that no two sizes left in the same turn.
  for (std::size_t i = 1; i < turns.size(); ++i)
    EXPECT_GT(turns[i], turns[i - 1]);
  // Each push is followed by the resize-events script.
  std::vector<QString> order;
  for (const QString &method : plugin.methodsSince())
    if (method == QLatin1String("setSize") || method == QLatin1String("executeJavaScript"))
      order.push_back(method);
  // Four sizes with one script each, in strict alternation.
  ASSERT_EQ(order.size(), 8u);
  for (std::size_t i = 0; i < order.size(); i += 2) {
    EXPECT_EQ(order[i], "setSize");
    EXPECT_EQ(order[i + 1], "executeJavaScript");
  }
  const QString script = *sent("executeJavaScript")[0].arguments.get<EncodableList>()->at(1).text();
  EXPECT_TRUE(script.contains("'resize'") && script.contains("visualViewport") &&
              script.contains("'orientationchange'"));

  // A forced report repeats an equal size; the layout size wins over the box.
  awaitTask(controller->syncSurfaceSize(true));
  // The forced call brings the count to 5 although the size is the same; the plain call after it
  // leaves it there.
  EXPECT_EQ(sent("setSize").size(), 5u);
  awaitTask(controller->syncSurfaceSize());
  EXPECT_EQ(sent("setSize").size(), 5u);
  view->setLayoutSize(QSizeF(390, 844), 0.25);
  settle();
  // The page is told 390 x 844 and not the box's 330 x 210. The scale of 0.25 does not change the
  // ratio sent.
  EXPECT_EQ(sent("setSize").back().arguments, sizeArgs(390, 844));
}

TEST_F(WebViewTest, ClicksFocusFirstAndTravelInPagePixels) {
  open();
  QWidget other(&window);
  other.setFocusPolicy(Qt::StrongFocus);
  other.setGeometry(400, 0, 50, 50);
  WebView *view = showView(QRect(0, 0, 400, 300));
  // A 200 x 150 page drawn at scale 2 fills the 400 x 300 box, so view positions are halved on
  // their way to the page.
  view->setLayoutSize(QSizeF(200, 150), 2);
  other.setFocus();
  settle();
  ASSERT_FALSE(view->hasFocus());
  // Marks where the log stands, so that index from is the first call the press causes.
  const std::size_t from = plugin.count();
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(31, 41));
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(31, 41));
  settle();
  auto methods = plugin.methodsSince(from);
  ASSERT_GE(methods.size(), 3u);
  EXPECT_EQ(methods[0], "setClientFocus");
  EXPECT_EQ(plugin.calls()[from].call.arguments, (EncodableValue(EncodableList{std::int32_t(7), true})));
  const auto down = sent("cursorClickDown");
  ASSERT_EQ(down.size(), 1u);
  // 31 / 2 = 15.5 and 41 / 2 = 20.5, rounded up to 16 and 21.
  EXPECT_EQ(down[0].arguments, (EncodableValue(EncodableList{std::int32_t(7), std::int32_t(16), std::int32_t(21)})));
  EXPECT_EQ(methods.back(), "cursorClickUp");
  // Moves, drags and wheels too; the wheel keeps Qt's signs.
  QTest::mouseMove(view, QPoint(5, 7));
  QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  settle();
  // 5 / 2 = 2.5 becomes 3 and 7 / 2 = 3.5 becomes 4.
  EXPECT_EQ(sent("cursorMove").back().arguments,
            (EncodableValue(EncodableList{std::int32_t(7), std::int32_t(3), std::int32_t(4)})));
  // The pointer is halved from (10, 10) to (5, 5), but the wheel's delta of -120 goes out
  // unscaled.
  EXPECT_EQ(sent("setScrollDelta").back().arguments,
            (EncodableValue(EncodableList{std::int32_t(7), std::int32_t(5), std::int32_t(5), std::int32_t(0),
                                          std::int32_t(-120)})));
  // Focus leaving the view's subtree tells the browser.
  other.setFocus();
  settle();
  EXPECT_EQ(sent("setClientFocus").back().arguments, (EncodableValue(EncodableList{std::int32_t(7), false})));
}

TEST_F(WebViewTest, CursorTypesMapToQtShapes) {
  open();
  WebView *view = showView();
  // Types 1 to 4 have shapes of their own; 0, 5 and -1 stand for the rest, which fall back to the
  // arrow. The arrow rows come after others, so a cursor left unchanged would show.
  const std::vector<std::pair<int, Qt::CursorShape>> table = {
      {1, Qt::CrossCursor}, {2, Qt::PointingHandCursor}, {3, Qt::IBeamCursor}, {4, Qt::WaitCursor},
      {0, Qt::ArrowCursor}, {5, Qt::ArrowCursor},        {-1, Qt::ArrowCursor}};
  for (const auto &[type, shape] : table) {
    callApp(QStringLiteral("onCursorChanged"), {{QStringLiteral("type"), std::int32_t(type)}});
    EXPECT_EQ(view->cursor().shape(), shape) << type;
  }
}

TEST_F(WebViewTest, TooltipsShowAfterHalfASecondUnlessEmptiedSooner) {
  // Time only moves through advance(), so the delay can be checked to the millisecond without
  // waiting.
  kest::test::ManualClock clock;
  open();
  WebView *view = showView(QRect(100, 80, 300, 200));
  // Even an empty text creates the tooltip object, but it stays hidden.
  callApp(QStringLiteral("onTooltip"), {{QStringLiteral("text"), QString()}});
  ASSERT_NE(view->tooltip(), nullptr);
  EXPECT_EQ(view->tooltip()->status(), TooltipStatus::hide);
  QTest::mouseMove(view, QPoint(20, 30));
  callApp(QStringLiteral("onTooltip"), {{QStringLiteral("text"), QStringLiteral("Gone")}});
  clock.advance(std::chrono::milliseconds(400));
  // The empty text comes 400 ms into the delay and cancels it: at 800 ms in all, "Gone" still has
  // not appeared.
  callApp(QStringLiteral("onTooltip"), {{QStringLiteral("text"), QString()}});
  clock.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(view->tooltip()->entry(), nullptr);
  EXPECT_EQ(view->tooltip()->status(), TooltipStatus::hide);

  callApp(QStringLiteral("onTooltip"), {{QStringLiteral("text"), QStringLiteral("Save")}});
  EXPECT_EQ(view->tooltip()->status(), TooltipStatus::prepare);
  // A second text while pending keeps the first.
  callApp(QStringLiteral("onTooltip"), {{QStringLiteral("text"), QStringLiteral("Other")}});
  // 499 ms show nothing and one more completes the 500. The second text therefore did not restart
  // the delay, and the name below shows that it did not replace "Save" either.
  clock.advance(std::chrono::milliseconds(499));
  EXPECT_EQ(view->tooltip()->entry(), nullptr);
  clock.advance(std::chrono::milliseconds(1));
  QWidget *entry = view->tooltip()->entry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->accessibleName(), "Save");
  EXPECT_TRUE(entry->isVisible());
  // Placed from the pointer in the view's box, at the box's origin in the
  // window: 15 right and below the pointer, less the shadow's margin.
  EXPECT_EQ(entry->mapTo(&window, QPoint(3, 3)), QPoint(100 + 20 + 15, 80 + 30 + 15));
  callApp(QStringLiteral("onTooltip"), {{QStringLiteral("text"), QString()}});
  // Once shown, the tip goes at once on an empty text, with no delay.
  EXPECT_EQ(view->tooltip()->entry(), nullptr);
  EXPECT_EQ(view->tooltip()->status(), TooltipStatus::hide);
}

TEST(WebviewTooltipTest, PlacementKeepsTheTipInsideTheBox) {
  struct Case {
    QPointF pointer;
    QSizeF text;
    QPointF at;
  };
  const QSizeF box(300, 200);
  // The tip goes 15 right of and below the pointer as long as 25 stay free on the right and 10 at
  // the bottom. In the last case 235 + 15 + 25 = 275 and 155 + 15 + 20 = 190 leave exactly that,
  // so it is not moved. At pointer x 250 a 60 wide tip would end at 325, so it is pulled back to
  // 215. A negative result becomes 0, as with 300 - 290 - 25 = -15.
  const std::vector<Case> cases = {
      {{20, 30}, {60, 20}, {35, 45}},              // room: below and right
      {{250, 30}, {60, 20}, {300 - 60 - 25, 45}},  // within 40 of the right edge
      {{20, 160}, {60, 20}, {35, 200 - 20 - 10}},  // within 25 of the bottom
      {{250, 190}, {290, 195}, {0, 0}},            // too big either way: at 0
      {{235, 155}, {25, 20}, {250, 170}},          // exactly at both limits
  };
  for (const Case &c : cases)
    EXPECT_EQ(WebviewTooltip::placement(c.pointer, box, c.text), c.at) << c.pointer.x() << "," << c.pointer.y();
}

TEST_F(WebViewTest, AFailedCreationBuildsNoViewAndSendsNothing) {
  plugin.fail(QStringLiteral("create"), QStringLiteral("no browser"));
  awaitTask(WebviewManager::instance().initialize());
  controller = WebviewManager::instance().createWebView({});
  EXPECT_THROW(awaitTask(controller->initialize(QStringLiteral("http://x/"), QSizeF(300, 200), 1.0)),
               engine::PlatformException);
  EXPECT_EQ(controller->view(), nullptr);
  // The failed "create" is already in the log, so the count is taken after it.
  const std::size_t before = plugin.count();
  awaitTask(controller->syncSurfaceSize(true));
  EXPECT_EQ(plugin.count(), before);
  // dispose() throws after a failed creation, so the controller is dropped here and TearDown finds
  // nothing to dispose.
  controller.reset();
}

} // namespace
} // namespace tarnwick::webview
