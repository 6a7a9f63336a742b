// The pane over the real development-server controller (fake tools, a
// loopback page as the app) and the real browser plug-in, offscreen.
#include "app/ui/preview/preview_pane.h"

#include "app/ui/preview/preview_header_bars.h"
#include "app/ui/preview/preview_surface_sync.h"
#include "standins/webview_cef/webview_cef.h"
#include "tests/webview/support/real_webview_plugin.h"
#include "tests/app/ui/preview/pane_fixture.h"
#include "tests/kest/support/screenshot.h"
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace tarnwick {
namespace {

using test::awaitTask;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::waitUntil;

// The app's main runs a moment after the page loaded; it stores a value and
// reports the page's colour scheme.
const QByteArray kLivePage =
    "<html><body style='margin:0;font:24px sans-serif;background:#f6efe4'>"
    "<h1 style='margin:0;padding:24px;background:#e0457b;color:white'>Shop</h1><script>"
    "localStorage.setItem('seen', localStorage.getItem('seen') ? 'again' : 'first');"
    "window.dark = function () { return matchMedia('(prefers-color-scheme: dark)').matches; };"
    "setTimeout(function () { window.$dartMainExecuted = true; }, 150);"
    "</script></body></html>";
const QByteArray kStalledPage = "<html><body>never starts</body></html>";
const QString kRecovering = QStringLiteral("The app did not start in the preview. Hot restarting it.");

class PreviewPaneTest : public PaneFixture {
protected:
  LoopbackServer server;
  QByteArray page = kLivePage;
  // While set, requests wait unanswered until releasePage().
  bool holdPage = false;
  QList<QPointer<QTcpSocket>> heldPages;

  void SetUp() override {
    test::managedRealWebviewPlugin();
    PaneFixture::SetUp();
    server.setHandler([this](const ReceivedRequest &, QTcpSocket *socket) {
      if (holdPage)
        heldPages << socket;
      else
        socket->write(LoopbackServer::response(200, page, {{"Content-Type", "text/html"}}));
    });
    serveApp(server.url("/"));
  }
  void releasePage() {
    holdPage = false;
    for (const QPointer<QTcpSocket> &socket : std::exchange(heldPages, {}))
      if (socket)
        socket->write(LoopbackServer::response(200, page, {{"Content-Type", "text/html"}}));
  }
  QString text(const QString &expression) {
    const engine::EncodableValue value = evaluate(expression);
    const QString *string = value.get<QString>();
    return string ? *string : QString();
  }
  engine::EncodableValue evaluate(const QString &expression) {
    return awaitTask(pane->browser()->evaluateJavascript(expression), kLong);
  }
};

TEST_F(PreviewPaneTest, FromIdleToLiveAndBackWhenTheAddressGoes) {
  makePane();
  EXPECT_EQ(pane->overlay()->title(), "Ready when you are");
  EXPECT_FALSE(pane->browser());
  QStringList titles;
  auto note = [&] {
    if (pane && (titles.isEmpty() || titles.back() != pane->overlay()->title()))
      titles << pane->overlay()->title();
  };
  QObject::connect(controller.get(), &BrevixProcessController::changed, host.get(), note);
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, host.get(), note);
  watch.start(5);
  open();
  ASSERT_TRUE(waitLive());
  watch.stop();
  EXPECT_EQ(controller->phase(), PreviewPhase::ready);
  EXPECT_TRUE(pane->surface());
  EXPECT_EQ(pane->error(), std::nullopt);
  // The pane's end of the road: the load, the wait for main, live.
  const qsizetype loading = titles.lastIndexOf("Loading the app");
  ASSERT_GE(loading, 0) << titles.join(" | ").toStdString();
  EXPECT_EQ(titles.mid(loading), (QStringList{"Loading the app", "Waking Flutter", ""})) << titles.join(" | ").toStdString();

  // The address goes with the server: the browser goes too.
  awaitTask(controller->stop(), kLong);
  ASSERT_TRUE(waitUntil([&] { return !pane->browser(); }, kLong));
  EXPECT_TRUE(pane->overlay()->overlayVisible());
}

TEST_F(PreviewPaneTest, AStalledAppGetsOneHotRestartThenShows) {
  page = kStalledPage;
  makePane();
  open();
  ASSERT_TRUE(waitUntil([&] { return log().contains(kRecovering); }, kLong));
  ASSERT_TRUE(waitUntil([&] { return controller->previewLive(); }, kLong));
  EXPECT_EQ(log().count(kRecovering), 1);
  EXPECT_FALSE(pane->overlay()->overlayVisible());
}

TEST_F(PreviewPaneTest, ARecoveryReloadWhileThePageIsOnItsWayEndsWhenItComes) {
  holdPage = true;
  makePane();
  open();
  ASSERT_TRUE(waitUntil([&] { return log().contains(kRecovering); }, kLong));
  // The recovery's reload asks for the page again while the first request
  // is still unanswered.
  ASSERT_TRUE(waitUntil([&] { return heldPages.size() >= 2; }, kLong)) << heldPages.size() << " requests held";
  releasePage();
  ASSERT_TRUE(waitLive());
  EXPECT_EQ(pane->error(), std::nullopt);
  EXPECT_EQ(log().count(kRecovering), 1);
}

TEST_F(PreviewPaneTest, ReloadsOnABumpAndAppliesTheTheme) {
  makePane();
  open();
  ASSERT_TRUE(waitLive());
  EXPECT_EQ(text("localStorage.getItem('seen')"), QString("first"));
  EXPECT_FALSE(*evaluate("window.dark()").get<bool>());
  mode.setPreviewBrightness(kest::Brightness::dark);
  ASSERT_TRUE(waitUntil([&] { return pane->appliedBrightness() == kest::Brightness::dark; }, kLong));
  EXPECT_TRUE(*evaluate("window.dark()").get<bool>());

  awaitTask(pane->browser()->executeJavaScript("window.marker = 1"), kLong);
  controller->requestPreviewReload();
  // A new page whose script has run (its main comes after it), not one
  // still parsing.
  ASSERT_TRUE(waitUntil([&] {
    return evaluate("window.marker === undefined && window.$dartMainExecuted === true") == engine::EncodableValue(true);
  }, kLong));
  EXPECT_EQ(pane->seenReloads(), controller->previewReloads());
  EXPECT_EQ(text("localStorage.getItem('seen')"), QString("again"));
  ASSERT_TRUE(waitUntil([&] { return *evaluate("window.dark()").get<bool>(); }, kLong));
}

// The stand-in plug-in clears an origin's storage only once the browser
// shows that origin, which it does not yet right after creation, so this
// shows the second project's load (clear, reload with recovery) reaching
// live rather than the emptied storage.
TEST_F(PreviewPaneTest, ASecondProjectLoadsInANewPane) {
  makePane();
  open("p");
  ASSERT_TRUE(waitLive());
  // The first project of the run clears nothing.
  EXPECT_EQ(text("localStorage.getItem('seen')"), QString("first"));
  text("localStorage.setItem('left', 'p'), ''");
  session.closeProject();
  ASSERT_TRUE(waitUntil([&] { return !pane->browser(); }, kLong));
  // As the shell does: a new pane for the next project, at the same origin.
  makePane();
  open("q");
  ASSERT_TRUE(waitLive());
  // The next project clears what the last one left at the origin.
  EXPECT_EQ(evaluate("localStorage.getItem('left')"), engine::EncodableValue());
  EXPECT_FALSE(text("localStorage.getItem('seen')").isEmpty());
}

TEST_F(PreviewPaneTest, AnAddressThatIsNoURLShowsTheFailure) {
  serveApp("http://exa mple:99999/");
  makePane();
  open();
  ASSERT_TRUE(waitUntil([&] { return pane->error().has_value(); }, kLong));
  EXPECT_FALSE(pane->browser());
  EXPECT_EQ(pane->overlay()->title(), "Quib took a tumble");
  EXPECT_EQ(pane->overlay()->detail(), pane->error());
  EXPECT_TRUE(pane->error()->contains("http://exa mple:99999/")) << pane->error()->toStdString();
}

// As root with the browser's sandbox on, the engine would end the studio as
// it starts: the pane and the server's status say why and what to do instead.
TEST_F(PreviewPaneTest, AsRootWithTheBrowsersSandboxOnThePreviewSaysWhy) {
  // The test programs run with the sandbox off.
  const QByteArray sandboxOff = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
  qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  const auto restore = qScopeGuard([&] { qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandboxOff); });
  if (::geteuid() != 0)
    GTEST_SKIP() << "the engine refuses only root";
  if (standins::webviewCefProfile())
    GTEST_SKIP() << "the engine started earlier in this process";
  makePane();
  open();
  ASSERT_TRUE(waitUntil([&] { return pane->error().has_value(); }, kLong));
  EXPECT_EQ(standins::webviewCefProfile(), nullptr);
  EXPECT_FALSE(pane->browser());
  EXPECT_TRUE(pane->error()->contains("The preview can't run as root with its sandbox on"))
      << pane->error()->toStdString();
  EXPECT_TRUE(pane->error()->contains("QTWEBENGINE_DISABLE_SANDBOX=1")) << pane->error()->toStdString();
  EXPECT_EQ(pane->overlay()->detail(), pane->error());
  // What the toolbar's status shows: its title, and the reason beside it.
  const ServerStatus status = controller->serverStatus();
  EXPECT_EQ(status.title, "Preview failed");
  EXPECT_EQ(status.detail, pane->error());
  const QString dirPath = kest::test::screenshotDir() + "/PreviewPaneTest";
  QDir().mkpath(dirPath);
  for (const bool dark : {false, true}) {
    host->theme()->setData(dark ? buildDarkTheme() : buildLightTheme());
    for (const int ratio : {1, 2})
      host->render(ratio).save(
          QStringLiteral("%1/pane-as-root-%2@%3x.png").arg(dirPath, dark ? "dark" : "light").arg(ratio));
  }
}

// The live pane in each view mode, in the studio's light and dark themes,
// each saved once the page's header is drawn in it.
TEST_F(PreviewPaneTest, ScreenshotsLive) {
  const QString dirPath = kest::test::screenshotDir() + "/PreviewPaneTest";
  QDir().mkpath(dirPath);
  const QColor pageHeader(0xe0, 0x45, 0x7b);
  auto headerShown = [&](const QImage &image) {
    const QWidget *surface = pane->surface();
    if (!surface || !surface->isVisible())
      return false;
    const QPoint at = surface->mapTo(host.get(), QPoint(surface->width() / 2, int(surface->height() * 0.04) + 2));
    const QColor c = kest::test::probe(image, at);
    return std::abs(c.red() - pageHeader.red()) <= 12 && std::abs(c.green() - pageHeader.green()) <= 12 &&
           std::abs(c.blue() - pageHeader.blue()) <= 12;
  };
  for (const auto &[name, viewMode] : std::vector<std::pair<QString, preview::PreviewViewMode>>{
           {"pane-desktop", preview::PreviewViewMode::desktop},
           {"pane-portrait", preview::PreviewViewMode::phonePortrait},
           {"pane-landscape", preview::PreviewViewMode::phoneLandscape}}) {
    mode.setViewMode(viewMode);
    if (!pane) {
      makePane();
      open();
      ASSERT_TRUE(waitLive());
    }
    for (const bool dark : {false, true}) {
      const kest::KestThemeData::Ptr theme = dark ? buildDarkTheme() : buildLightTheme();
      host->theme()->setData(theme);
      kest::TextStyle body = theme->textTheme()->p();
      body.color = theme->colorScheme()->foreground();
      host->textStyle()->setValue(body);
      ASSERT_TRUE(waitUntil([&] { return pane->showingBrowser() && headerShown(host->render(1)); }, kLong))
          << name.toStdString() << (dark ? " dark" : " light");
      EXPECT_TRUE(pane->findChild<PreviewHeaderBar *>() && pane->findChild<PreviewHeaderBar *>()->isVisible());
      for (const int ratio : {1, 2})
        host->render(ratio).save(
            QStringLiteral("%1/%2-%3@%4x.png").arg(dirPath, name, dark ? "dark" : "light").arg(ratio));
    }
  }
}

} // namespace
} // namespace tarnwick
