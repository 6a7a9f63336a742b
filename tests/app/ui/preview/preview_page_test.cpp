// The view and the phone frame over the real plug-in and a loopback page.
#include "app/ui/preview/phone_viewport.h"
#include "app/ui/preview/preview_surface_sync.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/button.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/text.h"
#include "standins/webview_cef/webview_cef.h"
#include "tests/webview/support/real_webview_plugin.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/support/screenshot.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "webview/webview.h"
#include "webview/webview_bridge.h"

#include <QAccessible>
#include <QApplication>
#include <QOpenGLContext>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tarnwick {
namespace {

using engine::EncodableValue;
using test::awaitTask;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::waitUntil;

constexpr auto kLong = std::chrono::seconds(120);

const QByteArray kPage =
    "<html><head><style>html,body{margin:0;height:100%;background:#e0457b}"
    "#save{position:absolute;left:10px;top:15px;width:20px;height:20px;cursor:pointer}</style></head>"
    "<body><div id='save' title='Save'></div><script>"
    "window.loadMark = Math.random();"
    "document.addEventListener('mousedown', function (e) {"
    " window.hit = e.target.id + '@' + e.clientX + ',' + e.clientY; });"
    "</script></body></html>";

bool near(QColor a, QColor b, int tolerance = 24) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// How the browser renders in this program, named in every failure: Qt
// WebEngine makes its OpenGL share context as the application starts, on
// the offscreen platform through the X display in DISPLAY; without one (no
// display, or one that refused the context) the engine runs with its GL
// off and composes its frames in software.
std::string renderingPath() {
  const QOpenGLContext *share = QOpenGLContext::globalShareContext();
  return share && share->isValid() ? "the browser renders through its OpenGL share context"
                                   : "the browser renders without an OpenGL share context (the engine's GL off)";
}

// The page's background.
const QColor kPink(0xe0, 0x45, 0x7b);

class PreviewPage {
public:
  PreviewPage() {
    test::managedRealWebviewPlugin();
    server.setHandler([](const ReceivedRequest &, QTcpSocket *socket) {
      socket->write(LoopbackServer::response(200, kPage, {{"Content-Type", "text/html"}}));
    });
  }
  std::unique_ptr<webview::WebViewController> open(QSizeF size) {
    awaitTask(webview::WebviewManager::instance().initialize(), kLong);
    auto controller = webview::WebviewManager::instance().createWebView({});
    awaitTask(controller->initialize(server.url(QStringLiteral("/")), size, 1.0), kLong);
    return controller;
  }
  static EncodableValue evaluate(webview::WebViewController &c, const QString &expression) {
    return awaitTask(c.evaluateJavascript(expression), kLong);
  }
  static double number(const EncodableValue &value) {
    if (const auto *d = value.get<double>())
      return *d;
    return double(value.integer().value_or(-1));
  }
  static void close(std::unique_ptr<webview::WebViewController> &controller) {
    if (controller)
      awaitTask(controller->dispose(), kLong);
    controller.reset();
  }

  LoopbackServer server;
  const ::testing::ScopedTrace path{__FILE__, __LINE__, renderingPath()};
};

class PreviewPageTest : public ::testing::Test, public PreviewPage {
protected:
  void TearDown() override { close(controller); }

  // The view in `scene` with one kit button below it, the next stop of Tab.
  kest::KestButton *viewAboveAButton(test::StudioScene &scene, const QString &label) {
    auto *button = new kest::KestButton({.variant = kest::KestButtonVariant::outline},
                                        new kest::KestText({.text = label}), &scene.host);
    kest::KestWidget::placeBox(button, QRect(10, 320, 160, 34));
    webview::WebView *view = controller->view();
    view->setParent(&scene.host);
    view->setGeometry(10, 10, 400, 300);
    return button;
  }

  std::unique_ptr<webview::WebViewController> controller;
};

TEST_F(PreviewPageTest, AtHalfScaleThePageStillLaysOutAtThePhoneSize) {
  controller = open({390, 844});
  test::StudioScene scene(buildLightTheme(), QSize(208, 435));
  auto *sync = new PreviewSurfaceSync(*controller, QSizeF(390, 844));
  auto *viewport = new PhonePreviewViewport({390, 844}, sync, {}, nullptr, &scene.host);
  viewport->setGeometry(scene.host.rect());
  scene.start();
  ASSERT_DOUBLE_EQ(viewport->displayScale(), 0.5);
  auto laidOut = [&] {
    return number(evaluate(*controller, "window.innerWidth")) == 390 &&
           std::abs(number(evaluate(*controller, "window.innerHeight")) - 844) <= 1;
  };
  EXPECT_TRUE(waitUntil(laidOut, kLong));
  const double mark = number(evaluate(*controller, "window.loadMark"));
  awaitTask(controller->reloadIgnoreCache(), kLong);
  ASSERT_TRUE(waitUntil([&] { return number(evaluate(*controller, "window.loadMark || -1")) != mark &&
                                     number(evaluate(*controller, "window.loadMark || -1")) >= 0; },
                        kLong));
  EXPECT_TRUE(waitUntil(laidOut, kLong));
}

TEST_F(PreviewPageTest, InputCursorsAndTooltipsOfTheRealPage) {
  controller = open({200, 150});
  test::StudioScene scene(buildLightTheme(), QSize(420, 320));
  webview::WebView *view = controller->view();
  view->setParent(&scene.host);
  view->setGeometry(10, 10, 400, 300);
  view->setLayoutSize(QSizeF(200, 150), 2);
  scene.start();
  // The page shows at twice its size: (31, 41) is page pixel (16, 21), on
  // the element. Input before the first frame has nowhere to go.
  EXPECT_TRUE(waitUntil(
      [&] {
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(31, 41));
        return evaluate(*controller, "window.hit || ''") == EncodableValue(QStringLiteral("save@16,21"));
      },
      kLong));
  // Hovering the element: the hand, then its title after half a second.
  int step = 0;
  EXPECT_TRUE(waitUntil(
      [&] {
        QTest::mouseMove(view, QPoint(40 + step % 2, 50));
        ++step;
        return view->cursor().shape() == Qt::PointingHandCursor;
      },
      kLong));
  // The scene runs the kit's clock by hand.
  EXPECT_TRUE(waitUntil([&] { return view->tooltip() && view->tooltip()->status() != webview::TooltipStatus::hide; },
                        kLong));
  scene.clock.advance(std::chrono::milliseconds(499));
  EXPECT_EQ(view->tooltip()->entry(), nullptr);
  scene.clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(waitUntil(
      [&] {
        return view->tooltip() && view->tooltip()->entry() &&
               view->tooltip()->entry()->accessibleName() == QLatin1String("Save");
      },
      kLong));
  QTest::mouseMove(view, QPoint(300, 250));
  EXPECT_TRUE(waitUntil([&] { return view->cursor().shape() == Qt::ArrowCursor; }, kLong));
}

// Beside a toolbar button, the view of a loaded page: the focus reads on
// one named object, the view's document while the page has it and the
// button after it, never on the engine's unnamed parts or the page's tree.
TEST_F(PreviewPageTest, OneNamedObjectReadsFocusedInsideTheViewAndOutsideIt) {
  controller = open({200, 150});
  test::StudioScene scene(buildLightTheme(), QSize(420, 360));
  kest::KestButton *button = viewAboveAButton(scene, QStringLiteral("Publish to Cloud"));
  webview::WebView *view = controller->view();
  scene.start();
  const auto focused = [&] {
    QStringList found;
    for (QAccessibleInterface *focused : test::focusedOnTheBus(&scene.host))
      found << QStringLiteral("%1 \"%2\"").arg(int(focused->role())).arg(focused->text(QAccessible::Name));
    return found.join(" | ").toStdString();
  };
  const std::string document = QStringLiteral("%1 \"Preview\"").arg(int(QAccessible::WebDocument)).toStdString();
  // The view takes the focus as it first shows, and the page learns of it.
  ASSERT_TRUE(waitUntil([&] { return evaluate(*controller, "document.hasFocus()") == EncodableValue(true); }, kLong));
  // A key before the page's first frame has nowhere to go, and without the
  // share context that frame comes later than the focus.
  ASSERT_TRUE(waitUntil([&] { return near(view->grab().toImage().pixelColor(200, 150), kPink); },
                        kLong));
  EXPECT_TRUE(view->holdsFocus());
  EXPECT_EQ(focused(), document);
  // The page has nothing to focus: its Tab hands the focus back, a moment later.
  scene.press(Qt::Key_Tab);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == button; }, kLong));
  ASSERT_TRUE(waitUntil([&] { return evaluate(*controller, "document.hasFocus()") == EncodableValue(false); }, kLong));
  EXPECT_EQ(focused(), QStringLiteral("%1 \"Publish to Cloud\"").arg(int(QAccessible::Button)).toStdString());
  scene.press(Qt::Key_Tab);
  EXPECT_TRUE(view->holdsFocus());
  EXPECT_EQ(focused(), document);
}

// A view that something covers takes no focus, by its first show or by
// Tab, and lets go of one it holds; uncovered, it takes the focus it could
// not take or let go, unless another control has it by then.
TEST_F(PreviewPageTest, ACoveredViewTakesNoFocusAndTakesItWhenUncoveredIfNothingHasIt) {
  enum class Holder { nothing, page, button };
  for (const Holder holder : {Holder::nothing, Holder::page, Holder::button}) {
    const bool otherHasIt = holder == Holder::button;
    SCOPED_TRACE(int(holder));
    controller = open({200, 150});
    test::StudioScene scene(buildLightTheme(), QSize(420, 360));
    kest::KestButton *button = viewAboveAButton(scene, QStringLiteral("Full Restart"));
    webview::WebView *view = controller->view();
    view->setFocusable(false);
    scene.start();
    scene.clearFocus();
    EXPECT_FALSE(view->holdsFocus());
    for (int i = 0; i < 3; ++i) {
      scene.press(Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), button);
    }
    // The page of the screen, holding the focus while no control has it.
    auto *page = new QWidget(&scene.host);
    page->setFocusPolicy(Qt::NoFocus);
    kest::KestFocusScope::setHoldsFocus(page, true);
    page->setGeometry(0, 0, 1, 1);
    page->show();
    if (holder == Holder::nothing)
      scene.clearFocus();
    if (holder == Holder::page)
      page->setFocus();
    view->setFocusable(true);
    EXPECT_EQ(view->holdsFocus(), !otherHasIt);
    EXPECT_EQ(QApplication::focusWidget() == button, otherHasIt);
    // Covered again while it has the focus: the focus goes, and comes back
    // with the page unless another control has it by then.
    view->setFocus();
    ASSERT_TRUE(view->holdsFocus());
    view->setFocusable(false);
    EXPECT_FALSE(view->holdsFocus());
    if (otherHasIt)
      button->setFocus(Qt::TabFocusReason);
    view->setFocusable(true);
    EXPECT_EQ(view->holdsFocus(), !otherHasIt);
    close(controller);
  }
}

// The shots put the frame inside a margin that holds its shadow (42 and 10
// more below, at scale 0.5).
constexpr int kFrameMargin = 32;

// Probes of a frame shot in frame pixels (scale 0.5 in the shot).
QColor at(const QImage &image, QPointF framePoint) {
  return kest::test::probe(image, framePoint * 0.5 + QPointF(kFrameMargin, kFrameMargin));
}


TEST(PreviewFrameShots, UprightAndOnItsSideWithALoadedPage) {
  PreviewPage page;
  std::vector<std::unique_ptr<webview::WebViewController>> browsers;
  const QColor bezel(0x06, 0x06, 0x07);
  for (const bool landscape : {false, true}) {
    const QSizeF viewportSize = landscape ? QSizeF(844, 390) : QSizeF(390, 844);
    const QSize hostSize =
        landscape ? QSize(435, 208) + QSize(2, 2) * kFrameMargin : QSize(208, 435) + QSize(2, 2) * kFrameMargin;
    std::vector<webview::WebViewController *> shown;
    const auto shots = kest::test::screenshots(
        landscape ? "phone-frame-landscape" : "phone-frame", hostSize,
        [&](kest::test::KitHost &host) {
          test::prepareStudioHost(host);
          browsers.push_back(page.open(viewportSize));
          shown.push_back(browsers.back().get());
          auto *sync = new PreviewSurfaceSync(*browsers.back(), viewportSize);
          (new PhonePreviewViewport(viewportSize, sync,
                                    QMargins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin), nullptr,
                                    &host))
              ->setGeometry(host.rect());
        },
        [&](kest::test::KitHost &host) {
          // The page's widget shows its frame a few turns after the page drew it.
          EXPECT_TRUE(waitUntil(
              [&] {
                const QPointF centre = QPointF(hostSize.width(), hostSize.height()) / 2;
                return near(kest::test::probe(host.render(1), centre), kPink) &&
                       near(kest::test::probe(host.render(2), centre), kPink);
              },
              kLong));
        },
        {buildLightTheme(), buildDarkTheme()});
    const QSizeF frame = landscape ? QSizeF(870, 416) : QSizeF(416, 870);
    for (const auto &shot : shots.shots) {
      SCOPED_TRACE(shot.path.toStdString());
      // The metal rim just inside the body's edge on the middle of the top.
      const QColor rim = at(shot.image, {frame.width() / 2, 3 + 1.8});
      EXPECT_GT(rim.lightness(), 40) << rim.name().toStdString();
      // The bezel between the rim and the screen.
      EXPECT_TRUE(near(at(shot.image, {frame.width() / 2, 10}), bezel));
      // The bezel, not the page, in the screen's corner outside its rounded
      // edge. (The page inside the clip is probed above, while it shows: the
      // browser may present a fresh frame between that wait and the shot.)
      EXPECT_TRUE(near(at(shot.image, {20, 20}), bezel)); // the middle of the band at 45 degrees
      // The shadow has faded out before the canvas's edge, below the phone too.
      const QColor corner = shot.image.pixelColor(0, 0);
      const QColor belowMiddle = shot.image.pixelColor(shot.image.width() / 2, shot.image.height() - 1);
      EXPECT_TRUE(near(belowMiddle, corner, 2)) << belowMiddle.name().toStdString();
    }
  }
  for (auto &browser : browsers)
    PreviewPage::close(browser);
}

} // namespace
} // namespace tarnwick
