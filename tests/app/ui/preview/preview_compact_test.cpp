// The preview pane in the compact window and its live shots: the shell
// over the real controllers (fake tools, a loopback page as the app) moves
// its one pane into the host's real compact window and back, the browser of
// the real plug-in, offscreen, going with it; and the live pane in the
// studio's light and dark themes.
#include "app/ui/preview/preview_pane.h"

#include "app/theme/app_theme.h"
#include "app/ui/preview/compact_control_bar.h"
#include "app/ui/preview/preview_header_bars.h"
#include "app/ui/preview/phone_viewport.h"
#include "app/ui/preview/preview_status_overlay.h"
#include "app/ui/preview/preview_surface_sync.h"
#include "app/ui/studio_shell.h"
#include "app/widgets/icon_segmented_control.h"
#include "engine/standard_codec.h"
#include "standins/webview_cef/webview_cef.h"
#include "tests/webview/support/real_webview_plugin.h"
#include "tests/app/ui/shell/shell_scene.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/support/app_screenshot.h"
#include "tests/kest/support/screenshot.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "webview/webview.h"
#include "webview/webview_bridge.h"
#include "windows_host/compact_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QTest>
#include <QVBoxLayout>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using preview::PreviewViewMode;
using test::awaitTask;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::waitUntil;

// A real browser starts and paints here; on two busy cores that alone can
// take most of a minute.
constexpr auto kLong = std::chrono::seconds(120);
const QColor kPageHeader(0xe0, 0x45, 0x7b);

// The app's main runs a moment after the page loaded; the page counts its
// loads in its storage, so a reload shows.
const QByteArray kLivePage =
    "<html><body style='margin:0;font:24px sans-serif;background:#f6efe4'>"
    "<h1 style='margin:0;padding:24px;background:#e0457b;color:white'>Shop</h1><script>"
    "localStorage.setItem('seen', localStorage.getItem('seen') ? 'again' : 'first');"
    "setTimeout(function () { window.$dartMainExecuted = true; }, 150);"
    "</script></body></html>";

// The browser channel on its way to the real plug-in: the methods the
// application sent, in order.
class BrowserTap final : public engine::BinaryMessenger {
public:
  explicit BrowserTap(engine::BinaryMessenger &plugin) : _plugin(plugin) {}
  void send(const QString &channel, const QByteArray &message, BinaryReply onReply) override {
    try {
      methods.push_back(engine::StandardMethodCodec::decodeMethodCall(message).method);
    } catch (const std::exception &) {
      methods.push_back(QStringLiteral("?"));
    }
    _plugin.send(channel, message, std::move(onReply));
  }
  void setMessageHandler(const QString &channel, BinaryMessageHandler handler) override {
    _plugin.setMessageHandler(channel, std::move(handler));
  }
  qsizetype count(const QString &method, qsizetype from = 0) const {
    return std::count(methods.begin() + from, methods.end(), method);
  }
  std::vector<QString> methods;

private:
  engine::BinaryMessenger &_plugin;
};

// The manager keeps reaching its messenger, so the plug-in lives for the
// program.
BrowserTap &plugin() {
  static auto *tap = [] {
    auto *tap = new BrowserTap(test::realWebviewPlugin().appEnd());
    webview::WebviewManager::resetForTest(*tap);
    return tap;
  }();
  return *tap;
}

// The shell's preview as the studio makes it.
PreviewPaneFactory realPreviewPane() {
  PreviewPaneFactory pane;
  pane.make = [](BrevixProcessController *process, preview::PreviewModeController *mode) -> QWidget * {
    return new PreviewPane(*process, *mode, true);
  };
  pane.setBackgroundAnimation = [](QWidget *widget, bool animate) {
    if (auto *preview = qobject_cast<PreviewPane *>(widget))
      preview->setAnimateBackground(animate);
  };
  return pane;
}

// `child` fills `parent` as it resizes.
void fill(QWidget *parent, QWidget *child) {
  auto *layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
}

QImage renderTransparent(QWidget &widget, double ratio = 1) {
  QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// The compact window is translucent: nothing painted in its corners.
void expectClearCorners(const QImage &image, const char *what) {
  const int right = image.width() - 2, bottom = image.height() - 2;
  for (const QPoint corner : {QPoint(1, 1), QPoint(right, 1), QPoint(1, bottom), QPoint(right, bottom)})
    EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << what << " " << corner.x() << "," << corner.y();
}

bool near(QColor a, QColor b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() == 255;
}

// Where the page's header shows, in `within`'s coordinates: near the top of
// the surface, in the middle.
QPointF headerPoint(const PreviewPane &pane, const QWidget *within) {
  const QWidget *surface = pane.surface();
  const QPoint local(surface->width() / 2, int(surface->height() * 0.04) + 2);
  return QPointF(surface->mapTo(within, local));
}

class PreviewCompactTest : public ::testing::Test {
protected:
  void SetUp() override {
    plugin();
    PreviewPane::resetLastPreviewProjectForTest();
    server.setHandler([](const ReceivedRequest &, QTcpSocket *socket) {
      socket->write(LoopbackServer::response(200, kLivePage, {{"Content-Type", "text/html"}}));
    });
  }
  void TearDown() override {
    // Screens go before the controllers they watch; the browsers they let
    // go end in the background, and none outlives the test.
    delete shell.data();
    for (const QPointer<webview::WebViewController> &browser : browsers)
      EXPECT_TRUE(waitUntil([&] { return browser.isNull(); }, kLong));
    compact.reset();
    agent.reset();
    theme.reset();
    s.reset();
  }

  void scene(bool withWindow) {
    s = std::make_unique<test::ShellScene>(
        QJsonObject{{"appUrl", server.url("/")},
                    {"snapshot", QJsonObject{{"stage", "running"},
                                             {"canLaunchFlutterApps", true},
                                             {"flutterApps", QJsonArray{QJsonObject{{"id", "w"},
                                                                                    {"name", "Web"},
                                                                                    {"device", "web-server"}}}}}}},
        withWindow);
    s->makeToolchain();
    s->makeEditors();
    agent = std::make_unique<AgentController>([this] { return s->session.projectPath(); }, s->toolchains, *s->store);
    theme = std::make_unique<ThemeController>([store = s->store] { return store; });
  }
  StudioShell *makeShell(QWidget *parent = nullptr) {
    shell = new StudioShell({s->toolchain.get(), &s->session, s->controller.get(), agent.get(), s->editors.get(),
                             &s->cloud, theme.get(), &s->previewMode, &s->logView},
                            realPreviewPane(), parent);
    return shell;
  }
  PreviewPane *pane() const { return shell ? qobject_cast<PreviewPane *>(shell->preview()) : nullptr; }
  // Live, and the page drawn where the surface shows it.
  bool live(QWidget *within) { return live(pane(), within); }
  bool live(PreviewPane *p, QWidget *within) {
    if (!p || !s->controller->previewLive() || !p->showingBrowser() || p->overlay()->overlayVisible() ||
        !p->surface() || !p->surface()->isVisible())
      return false;
    return near(renderTransparent(*within).pixelColor(headerPoint(*p, within).toPoint()), kPageHeader);
  }
  // Waits while the studio window's manual clock moves.
  bool waitStudio(const std::function<bool()> &done) {
    return waitUntil(
        [&] {
          s->studio().clock.advance(16ms);
          return done();
        },
        kLong);
  }
  QString text(const QString &expression) {
    const engine::EncodableValue value = awaitTask(pane()->browser()->evaluateJavascript(expression), kLong);
    const QString *string = value.get<QString>();
    return string ? *string : QString();
  }

  LoopbackServer server;
  std::unique_ptr<test::ShellScene> s;
  std::unique_ptr<AgentController> agent;
  std::unique_ptr<ThemeController> theme;
  std::unique_ptr<host::CompactWindow> compact;
  QPointer<StudioShell> shell;
  std::vector<QPointer<webview::WebViewController>> browsers;
};

TEST_F(PreviewCompactTest, MinimisingAPhonePreviewTakesTheSameBrowserIntoTheCompactWindow) {
  scene(true);
  test::StudioWindow &studio = s->studio();
  // The host's compact window answers the scene's window channel.
  compact = std::make_unique<host::CompactWindow>(s->pair.hostEnd(), &studio.window);
  fill(&studio.window, studio.app);
  fill(studio.home, makeShell(studio.home));
  // As the application state does: nothing behind the compact window's
  // phone and bar.
  QObject::connect(&s->previewMode, &preview::PreviewModeController::changed, studio.app, [&] {
    studio.app->setBackgroundColor(s->previewMode.compactWindow() ? std::optional(kest::Color(0x00000000))
                                                                  : std::nullopt);
  });
  studio.settle();
  ASSERT_EQ(s->previewMode.viewMode(), PreviewViewMode::phonePortrait);

  ASSERT_TRUE(s->run());
  ASSERT_TRUE(waitStudio([&] { return live(&studio.window); }));
  PreviewPane *const p = pane();
  QPointer<webview::WebViewController> browser = p->browser();
  browsers.push_back(browser);
  EXPECT_EQ(plugin().count("create"), 1);
  EXPECT_EQ(text("localStorage.getItem('seen')"), "first");
  const QRect normal = studio.window.geometry();
  const qsizetype before = qsizetype(plugin().methods.size());

  s->previewMode.minimize();
  ASSERT_TRUE(waitStudio([&] { return compact->isCompact() && shell->layout() == StudioShell::Layout::compact; }));
  ASSERT_TRUE(waitStudio([&] { return live(&studio.window); }));
  // The same pane and browser, alone in the frameless, phone-shaped window.
  EXPECT_EQ(pane(), p);
  EXPECT_EQ(p->parentWidget(), shell.data());
  EXPECT_EQ(p->browser(), browser.data());
  EXPECT_EQ(plugin().count("create", before), 0);
  EXPECT_EQ(plugin().count("close", before), 0);
  EXPECT_EQ(plugin().count("reloadIgnoreCache", before), 0);
  EXPECT_TRUE(studio.window.windowFlags() & Qt::FramelessWindowHint);
  const QRect window = studio.window.geometry();
  EXPECT_NEAR((window.width() - 80) / 416.0, (window.height() - 134) / 870.0, 0.01);
  EXPECT_EQ(p->geometry(), shell->rect());
  EXPECT_EQ(shell->size(), window.size());
  // 40 inside the window: the phone, then 10 below it the bar.
  ASSERT_NE(p->compactBar(), nullptr);
  ASSERT_NE(p->phoneViewport(), nullptr);
  const QRect inner = p->rect().marginsRemoved(QMargins(40, 40, 40, 40));
  EXPECT_EQ(kest::KestWidget::boxGeometry(p->compactBar()).bottom(), inner.bottom());
  // The phone keeps inside; its viewport spans the pane, room for its shadow.
  EXPECT_TRUE(inner.contains(
      p->phoneViewport()->frameRect().translated(p->phoneViewport()->pos()).toAlignedRect()));
  EXPECT_FALSE(p->headerBar()->isVisible());

  // The page still answers: not loaded again, and it reaches its server.
  EXPECT_EQ(text("localStorage.getItem('seen')"), "first");
  awaitTask(p->browser()->executeJavaScript("fetch('/after-compact')"), kLong);
  EXPECT_TRUE(waitStudio([&] {
    for (const ReceivedRequest &request : server.requests())
      if (request.target == "/after-compact")
        return true;
    return false;
  }));

  // Translucent outside the phone and the bar.
  expectClearCorners(renderTransparent(studio.window), "compact");

  // Turned on its side it stays compact, reshaped, with the same browser
  // resized to the landscape page.
  const qsizetype upright = qsizetype(plugin().methods.size());
  s->previewMode.setViewMode(PreviewViewMode::phoneLandscape);
  ASSERT_TRUE(waitStudio([&] {
    const QRect turned = studio.window.geometry();
    return compact->isCompact() && turned.width() > turned.height() && p->size() == turned.size() &&
           plugin().count("setSize", upright) > 0 && live(&studio.window);
  }));
  const QRect turned = studio.window.geometry();
  EXPECT_NEAR((turned.width() - 80) / 870.0, (turned.height() - 134) / 416.0, 0.01);
  EXPECT_EQ(p->browser(), browser.data());
  EXPECT_EQ(plugin().count("create"), 1);
  // The stand-in lays the page out at its widget's whole-pixel size over
  // the zoom, which may miss the phone's size by a pixel or two.
  const QString page = text("innerWidth + 'x' + innerHeight");
  const QStringList sides = page.split('x');
  ASSERT_EQ(sides.size(), 2) << page.toStdString();
  EXPECT_NEAR(sides[0].toInt(), 844, 2) << page.toStdString();
  EXPECT_NEAR(sides[1].toInt(), 390, 2) << page.toStdString();

  // Back in the workspace, with the same browser again.
  s->previewMode.expand();
  ASSERT_TRUE(waitStudio([&] { return !compact->isCompact() && shell->layout() == StudioShell::Layout::workspace; }));
  EXPECT_EQ(studio.window.geometry(), normal);
  ASSERT_TRUE(waitStudio([&] { return live(&studio.window); }));
  EXPECT_EQ(p->parentWidget(), shell->workspace());
  EXPECT_EQ(p->browser(), browser.data());
  EXPECT_EQ(plugin().count("create"), 1);
  EXPECT_EQ(text("localStorage.getItem('seen')"), "first");
}

// By keyboard alone, on the live project screen and in the compact window:
// Tab reaches every control, the preview's too, each one named, and the
// page's view hands the focus on. Enter on Minimize, Expand or a view mode
// that leaves the compact window gives the focus to the same control of
// the bar that comes.
TEST_F(PreviewCompactTest, ByKeyboardTabWalksEveryControlOfTheProjectScreenAndTheCompactWindow) {
  scene(true);
  test::StudioWindow &studio = s->studio();
  compact = std::make_unique<host::CompactWindow>(s->pair.hostEnd(), &studio.window);
  fill(&studio.window, studio.app);
  fill(studio.home, makeShell(studio.home));
  studio.settle();
  ASSERT_TRUE(s->run());
  ASSERT_TRUE(waitStudio([&] { return live(&studio.window); }));
  browsers.push_back(pane()->browser());
  // Tab from each control to the next; the page takes its Tab and hands
  // the focus on a moment later.
  const auto walk = [&](int steps) {
    QStringList names;
    for (int i = 0; i < steps; ++i) {
      QWidget *from = QApplication::focusWidget();
      QTest::keyClick(from ? from : static_cast<QWidget *>(&studio.window), Qt::Key_Tab);
      waitUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget() != from; }, std::chrono::seconds(3));
      // What reads focused on the bus: one named object.
      QStringList found;
      for (QAccessibleInterface *focused : test::focusedOnTheBus(&studio.window))
        found << focused->text(QAccessible::Name);
      names << (found.isEmpty() ? QStringLiteral("nothing") : found.join(" + "));
    }
    return names.join(" > ").toStdString();
  };
  const std::string header = "Phone preview > Phone preview (landscape) > Desktop preview > App theme: Light > "
                             "App theme: Dark";
  pane()->surface()->view()->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(walk(14), "Close project > Open in Cursor > Open in VS Code > Publish to Cloud > Hot Restart > "
                      "Full Restart > " + header + " > Minimize preview > Preview > Close project");
  // Enter where the focus is, then what holds it once the window has
  // changed: named so on the bus as well.
  const auto enter = [&](bool intoCompact) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitStudio([&] {
      return compact->isCompact() == intoCompact &&
             shell->layout() == (intoCompact ? StudioShell::Layout::compact : StudioShell::Layout::workspace);
    }));
    QStringList found;
    for (QAccessibleInterface *focused : test::focusedOnTheBus(&studio.window))
      found << focused->text(QAccessible::Name);
    return (test::StudioScene::focusName() + " | " + found.join(" + ")).toStdString();
  };
  pane()->headerBar()->minimizeButton()->segment()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(enter(true), "Expand preview | Expand preview");
  EXPECT_EQ(enter(false), "Minimize preview | Minimize preview");
  EXPECT_EQ(enter(true), "Expand preview | Expand preview");
  ASSERT_TRUE(waitStudio([&] { return live(&studio.window); }));
  // Made again frameless, the window is activated anew, as a desktop does.
  QApplication::setActiveWindow(&studio.window);
  pane()->surface()->view()->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(walk(8), header + " > Expand preview > Preview > Phone preview");
  pane()->compactBar()->viewModes()->segments()[2]->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(enter(false), "Desktop preview | Desktop preview");
}

// The live pane in each view mode, in the studio's light and dark themes.
TEST_F(PreviewCompactTest, ScreenshotsOfTheLivePane) {
  scene(false);
  ASSERT_TRUE(s->run());
  struct Case {
    const char *name;
    PreviewViewMode mode;
  };
  for (const Case &c : {Case{"pane-desktop", PreviewViewMode::desktop},
                        Case{"pane-portrait", PreviewViewMode::phonePortrait},
                        Case{"pane-landscape", PreviewViewMode::phoneLandscape}}) {
    s->previewMode.setViewMode(c.mode);
    const bool phone = c.mode != PreviewViewMode::desktop;
    QPointer<PreviewPane> shown;
    kest::test::screenshots(
        c.name, QSize(800, 600),
        [&](kest::test::KitHost &host) {
          test::prepareStudioHost(host);
          shown = new PreviewPane(*s->controller, s->previewMode, false, &host);
          shown->setGeometry(host.rect());
        },
        [&](kest::test::KitHost &host) {
          // While it loads, the overlay over the placeholder's colour.
          if (!phone) {
            EXPECT_TRUE(shown->overlay()->overlayVisible());
            EXPECT_EQ(kest::test::probe(host.render(), {3, 43}).rgba(), kPreviewPlaceholder);
          }
          ASSERT_TRUE(waitUntil([&] { return live(shown, &host); }, kLong)) << c.name;
          browsers.push_back(shown->browser());
          // The backdrop clears the phone's rounded screen edge by 2
          // physical pixels; the desktop page has no edge to clear.
          const double ratio = host.windowHandle()->devicePixelRatio();
          const QRectF stack = QRectF(shown->backdrop()->parentWidget()->rect());
          const double inset = phone ? 2 : 0;
          EXPECT_EQ(QRectF(shown->backdrop()->geometry()),
                    stack.adjusted(inset / ratio, inset / ratio, -inset / ratio, -inset / ratio))
              << c.name;
        },
        {buildLightTheme(), buildDarkTheme()});
  }
}

// The compact window as the studio shows it, upright and on its side; only
// the phone and the bar are painted (the shot puts it on the theme's
// background).
TEST_F(PreviewCompactTest, ScreenshotsOfTheCompactWindow) {
  scene(false);
  ASSERT_TRUE(s->run());
  s->previewMode.minimize();
  struct Case {
    const char *name;
    PreviewViewMode mode;
    QSize size; // the chrome around the phone frame at a scale that fits
  };
  for (const Case &c : {Case{"compact-window-portrait", PreviewViewMode::phonePortrait, QSize(80 + 312, 134 + 652)},
                        Case{"compact-window-landscape", PreviewViewMode::phoneLandscape, QSize(80 + 435, 134 + 208)}}) {
    s->previewMode.setViewMode(c.mode);
    ASSERT_TRUE(s->previewMode.compactWindow());
    kest::test::appScreenshots(
        c.name, c.size, [&] { return makeShell(); },
        [&](kest::KestApp &app) {
          app.setBackgroundColor(kest::Color(0x00000000));
          QWidget &window = *app.window();
          ASSERT_TRUE(waitUntil([&] { return live(&window); }, kLong)) << c.name;
          browsers.push_back(pane()->browser());
          EXPECT_EQ(shell->layout(), StudioShell::Layout::compact);
          EXPECT_EQ(pane()->size(), c.size);
          expectClearCorners(renderTransparent(window), c.name);
          // The window is clear around the phone; the shot shows it over a
          // desktop in the theme's own background, as the shell's shot does.
          app.setBackgroundColor(std::nullopt);
        },
        {buildLightTheme(), buildDarkTheme()});
  }
}

} // namespace
} // namespace tarnwick
