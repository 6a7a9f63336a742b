// The pane over the real development-server controller and the recording
// plug-in end: the exact calls it sends the browser, in order.
#include "app/preview/preview_scripts.h"
#include "app/preview/preview_theme.h"
#include "app/ui/preview/preview_surface_sync.h"
#include "app/ui/server_log/server_status_indicator.h"
#include "app/ui/server_status_bar.h"
#include "app/widgets/first_that_fits.h"
#include "kest/src/components/button.h"
#include "kest/src/utils/text.h"
#include "tests/app/ui/preview/pane_fixture.h"
#include "tests/webview/support/recording_webview_plugin.h"
#include "webview/webview.h"

#include <QAccessible>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using engine::EncodableList;
using engine::EncodableValue;
using engine::MethodCall;
using kest::Brightness;
using preview::PreviewViewMode;
using test::waitUntil;

const QString kTumble = QStringLiteral("Quib took a tumble");

// One word for each call of the pane: the scripts by what they are.
QString word(const MethodCall &call) {
  const auto *args = call.arguments.get<EncodableList>();
  const QString *source = args && args->size() > 1 ? (*args)[1].get<QString>() : nullptr;
  if (call.method == QLatin1String("executeJavaScript") && source) {
    if (*source == preview::previewCachePurgeScript())
      return QStringLiteral("purge");
    if (*source == preview::previewThemeApplyCall(true))
      return QStringLiteral("apply dark");
    if (*source == preview::previewThemeApplyCall(false))
      return QStringLiteral("apply light");
    return QStringLiteral("view script"); // the view's resize events
  }
  if (call.method == QLatin1String("evaluateJavascript") && source) {
    if (*source == preview::previewPurgePoll())
      return QStringLiteral("poll");
    if (*source == preview::previewMainExecutedProbe())
      return QStringLiteral("probe");
  }
  return call.method;
}

// What the view sends by itself as it shows and resizes.
bool viewChatter(const QString &word) {
  return word == QLatin1String("setSize") || word == QLatin1String("view script") ||
         word == QLatin1String("setClientFocus");
}

class PreviewPaneTrafficTest : public PaneFixture {
protected:
  test::RecordingWebviewPlugin plugin;
  // Whether the app's main has run when the pane looks.
  std::function<bool()> mainRan = [] { return true; };

  void SetUp() override {
    PaneFixture::SetUp();
    // The caches are purged at the first look.
    plugin.answer = [this](const MethodCall &call) -> std::optional<EncodableValue> {
      const QString w = word(call);
      if (w == QLatin1String("poll"))
        return EncodableValue(true);
      if (w == QLatin1String("probe"))
        return EncodableValue(mainRan());
      return std::nullopt;
    };
  }
  // The pane's calls from the `from`th call on, without the view's chatter.
  QStringList words(std::size_t from) const {
    QStringList out;
    for (std::size_t i = from; i < plugin.count(); ++i)
      if (const QString w = word(plugin.calls()[i].call); !viewChatter(w))
        out << w;
    return out;
  }
  std::string traffic(std::size_t from) const { return words(from).join(", ").toStdString(); }
  bool waitForWord(const QString &w, std::size_t from) {
    return waitUntil([&] { return words(from).contains(w); }, kLong);
  }
  static bool isApply(const MethodCall &call) { return word(call).startsWith(QLatin1String("apply")); }
  // The sizes "setSize" carried from the `from`th call on.
  std::vector<QSizeF> pushedSince(std::size_t from) const {
    std::vector<QSizeF> out;
    for (std::size_t i = from; i < plugin.count(); ++i)
      if (const MethodCall &c = plugin.calls()[i].call; c.method == QLatin1String("setSize")) {
        const auto &args = *c.arguments.get<EncodableList>();
        out.emplace_back(*args[2].get<double>(), *args[3].get<double>());
      }
    return out;
  }
  // Closing the project ends the browser.
  bool closeProject() {
    const std::size_t from = plugin.count();
    session.closeProject();
    return waitForWord("close", from) && !pane->browser();
  }
  bool live() {
    makePane();
    open();
    return waitLive();
  }
};

// The counter stays at 0 through the first load (the live mark itself is a
// change at 0), and a request while the browser is created counts as seen.
TEST_F(PreviewPaneTrafficTest, TheFirstLoadAndARequestDuringItSendNoReload) {
  for (const bool bumpWhileLoading : {false, true}) {
    SCOPED_TRACE(bumpWhileLoading);
    const std::size_t from = plugin.count();
    if (bumpWhileLoading)
      plugin.hold(QStringLiteral("create"));
    makePane();
    open();
    if (bumpWhileLoading) {
      ASSERT_TRUE(waitUntil([&] { return plugin.heldCount() == 1; }, kLong));
      controller->requestPreviewReload();
      plugin.release();
    }
    ASSERT_TRUE(waitLive());
    plugin.settle();
    EXPECT_EQ(traffic(from), "init, create, probe");
    EXPECT_EQ(pane->seenReloads(), controller->previewReloads());
    EXPECT_EQ(controller->previewReloads() > 0, bumpWhileLoading);
    ASSERT_TRUE(closeProject());
  }
}

// A failing reload shows its failure over the page; the next one that works
// ends it.
TEST_F(PreviewPaneTrafficTest, EachBumpPurgesReloadsAndAppliesAndAGoodReloadEndsAFailure) {
  ASSERT_TRUE(live());
  const char *whole = "purge, poll, reloadIgnoreCache, probe, apply light";
  struct Bump {
    bool fails;
    std::string traffic;
  };
  for (const Bump &bump : std::vector<Bump>{{false, whole}, {true, "purge, poll, reloadIgnoreCache"},
                                             {false, whole}}) {
    SCOPED_TRACE(bump.fails);
    if (bump.fails)
      plugin.fail(QStringLiteral("reloadIgnoreCache"), QStringLiteral("The page could not reload."), 1);
    const std::size_t from = plugin.count();
    controller->requestPreviewReload();
    if (bump.fails)
      ASSERT_TRUE(waitUntil([&] { return pane->error().has_value(); }, kLong));
    else
      ASSERT_TRUE(waitForWord("apply light", from));
    plugin.settle();
    EXPECT_EQ(traffic(from), bump.traffic);
    EXPECT_EQ(pane->seenReloads(), controller->previewReloads());
    EXPECT_TRUE(pane->showingBrowser());
    if (bump.fails) {
      EXPECT_EQ(pane->overlay()->title(), kTumble);
      EXPECT_TRUE(pane->overlay()->detail().value_or("").contains("The page could not reload."));
    } else {
      EXPECT_EQ(pane->overlayErrorText(), std::nullopt);
      EXPECT_FALSE(pane->overlay()->overlayVisible());
    }
  }
}

// After a failed reload the overlay tells the failure's message alone, and
// the toolbar's status says the preview failed instead of still loading it;
// the next reload that works ends the failure on both.
TEST_F(PreviewPaneTrafficTest, AFailedReloadTellsItsMessageAndTheToolbarAgrees) {
  ASSERT_TRUE(live());
  auto *toolbar = new ServerStatusIndicator(controller->status(), true, host.get());
  const QString message = QStringLiteral("The reload did not end in time.");
  plugin.fail(QStringLiteral("reloadIgnoreCache"), message, 1);
  controller->requestPreviewReload();
  ASSERT_TRUE(waitUntil([&] { return pane->error().has_value(); }, kLong));
  EXPECT_EQ(pane->overlay()->title(), kTumble);
  EXPECT_EQ(pane->overlay()->detail(), message);
  EXPECT_EQ(toolbar->message()->props().text, QStringLiteral("Preview failed"));
  EXPECT_EQ(toolbar->status().detail, message);
  EXPECT_FALSE(toolbar->spinner());

  controller->requestPreviewReload();
  ASSERT_TRUE(waitLive());
  EXPECT_EQ(toolbar->message()->props().text, QStringLiteral("Running"));
  EXPECT_EQ(pane->overlayErrorText(), std::nullopt);
}

// The failure's overlay hides the page: the view takes no focus under it,
// and takes it again once the page shows.
TEST_F(PreviewPaneTrafficTest, UnderTheFailuresOverlayTheViewTakesNoFocus) {
  ASSERT_TRUE(live());
  ASSERT_NE(pane->surface(), nullptr);
  webview::WebView *view = pane->surface()->view();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->focusable());
  view->setFocus();
  plugin.fail(QStringLiteral("reloadIgnoreCache"), QStringLiteral("The reload did not end in time."), 1);
  controller->requestPreviewReload();
  ASSERT_TRUE(waitUntil([&] { return pane->error().has_value(); }, kLong));
  ASSERT_TRUE(pane->overlay()->overlayVisible());
  EXPECT_FALSE(view->focusable());
  EXPECT_FALSE(view->holdsFocus());
  EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
  controller->requestPreviewReload();
  ASSERT_TRUE(waitLive());
  EXPECT_TRUE(view->focusable());
}

// After a failed reload, whatever form its error took, the overlay and the
// toolbar's status bar tell the failure's message alone, neither says the
// app is still loading, and the bar offers the next step (the logs and Try
// Again).
TEST_F(PreviewPaneTrafficTest, AFailedReloadShowsItsMessageAndTheNextStepInTheToolbar) {
  ASSERT_TRUE(live());
  auto *bar = new ServerStatusBar(controller->status(), controller.get(), controller.get(), [] {}, host.get());
  bar->setGeometry(0, 0, 700, 40);
  bar->show();
  const QString message = QStringLiteral("The page did not answer.");
  plugin.fail(QStringLiteral("reloadIgnoreCache"), message, 1);
  controller->requestPreviewReload();
  ASSERT_TRUE(waitUntil([&] { return pane->error().has_value(); }, kLong)) << "the reload did not fail";
  QAccessibleInterface *overlay = QAccessible::queryAccessibleInterface(pane->overlay());
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->text(QAccessible::Name), kTumble);
  EXPECT_EQ(pane->overlay()->detail(), message);
  EXPECT_FALSE(pane->overlay()->accessibleDescription().contains(QStringLiteral("Loading")));
  ServerStatusIndicator *status = bar->indicator();
  EXPECT_EQ(status->message()->props().text, QStringLiteral("Preview failed"));
  EXPECT_EQ(status->status().detail, message);
  ASSERT_TRUE(bar->recovery()) << "the toolbar offers no next step";
  EXPECT_TRUE(bar->recovery()->isVisible());
  const auto *actions = qobject_cast<RecoveryActions *>(bar->recovery()->chosen());
  ASSERT_TRUE(actions);
  EXPECT_EQ(actions->viewLogsButton()->objectName(), QStringLiteral("View Logs"));
  EXPECT_EQ(actions->recoveryButton()->objectName(), QStringLiteral("Try Again"));
}

TEST_F(PreviewPaneTrafficTest, LosingTheAddressWhileAReloadWaitsForMainCancelsIt) {
  ASSERT_TRUE(live());
  const std::size_t from = plugin.count();
  plugin.hold([](const MethodCall &call) { return word(call) == QLatin1String("probe"); });
  controller->requestPreviewReload();
  ASSERT_TRUE(waitUntil([&] { return plugin.heldCount() == 1; }, kLong));
  test::awaitTask(controller->stop(), kLong);
  ASSERT_TRUE(waitUntil([&] { return !pane->browser(); }, kLong));
  plugin.release();
  plugin.settle();
  EXPECT_EQ(traffic(from), "purge, poll, reloadIgnoreCache, probe, close");
  EXPECT_FALSE(controller->previewLive());
  EXPECT_EQ(pane->overlayErrorText(), std::nullopt);
}

TEST_F(PreviewPaneTrafficTest, ABrightnessChangeAppliesOnceAndTheAppliedValueSendsNothing) {
  ASSERT_TRUE(live());
  auto step = [&](Brightness brightness) {
    const std::size_t from = plugin.count();
    mode.setPreviewBrightness(brightness);
    return from;
  };
  std::size_t from = step(Brightness::dark);
  ASSERT_TRUE(waitUntil([&] { return pane->appliedBrightness() == Brightness::dark; }, kLong));
  plugin.settle();
  EXPECT_EQ(traffic(from), "apply dark");

  // Back to the applied value while the change is on its way: nothing then,
  // and the page follows once the change has landed.
  plugin.hold(isApply);
  from = step(Brightness::light);
  ASSERT_TRUE(waitUntil([&] { return plugin.heldCount() == 1; }, kLong));
  mode.setPreviewBrightness(Brightness::dark);
  plugin.settle();
  EXPECT_EQ(traffic(from), "apply light");
  plugin.release();
  ASSERT_TRUE(waitUntil([&] { return words(from).size() == 2; }, kLong));
  ASSERT_TRUE(waitUntil([&] { return pane->appliedBrightness() == Brightness::dark; }, kLong));
  plugin.settle();
  EXPECT_EQ(traffic(from), "apply light, apply dark");

  // A change that fails leaves the page as it was: going back to it sends
  // nothing.
  plugin.fail(isApply, QStringLiteral("The page refused the theme."), 1);
  from = step(Brightness::light);
  ASSERT_TRUE(waitUntil([&] { return pane->error().has_value(); }, kLong));
  EXPECT_EQ(pane->overlay()->title(), kTumble);
  step(Brightness::dark);
  plugin.settle();
  EXPECT_EQ(traffic(from), "apply light");
  EXPECT_EQ(pane->appliedBrightness(), Brightness::dark);
}

TEST_F(PreviewPaneTrafficTest, ANewPaneInitialisesTheManagerAgain) {
  ASSERT_TRUE(live());
  makePane();
  ASSERT_TRUE(waitLive());
  plugin.settle();
  EXPECT_EQ(traffic(0), "init, create, probe, close, init, create, probe");
}

TEST_F(PreviewPaneTrafficTest, AFailedManagerInitShowsItsText) {
  plugin.fail(QStringLiteral("init"), QStringLiteral("The browser engine did not start."));
  makePane();
  open();
  ASSERT_TRUE(waitUntil([&] { return pane->error().has_value(); }, kLong));
  EXPECT_EQ(pane->overlay()->title(), kTumble);
  EXPECT_TRUE(pane->overlay()->detail().value_or("").contains("The browser engine did not start."))
      << pane->overlay()->detail().value_or("none").toStdString();
  EXPECT_FALSE(pane->browser());
  EXPECT_TRUE(plugin.sent(QStringLiteral("create")).empty());
}

TEST_F(PreviewPaneTrafficTest, TheBrowserStartsAtTheSizeOfItsMode) {
  struct Case {
    PreviewViewMode viewMode;
    bool compactWindow;
    bool shown;
    QSizeF size;
  };
  const std::vector<Case> cases = {
      {PreviewViewMode::desktop, false, false, {1280, 800}}, // never laid out
      {PreviewViewMode::desktop, false, true, {800, 600 - 40}},
      {PreviewViewMode::phoneLandscape, false, true, {844, 390}},
      {PreviewViewMode::phonePortrait, true, true, {390, 844}},
  };
  open();
  for (const Case &c : cases) {
    SCOPED_TRACE(toString(c.viewMode).toStdString() + (c.shown ? " shown" : " hidden"));
    mode.setViewMode(c.viewMode);
    if (c.compactWindow)
      mode.minimize();
    makePane(true, c.shown);
    ASSERT_TRUE(waitUntil([&] { return pane->showingBrowser(); }, kLong));
    const auto creates = plugin.sent(QStringLiteral("create"));
    const auto &args = *creates.back().arguments.get<EncodableList>();
    EXPECT_EQ(QSizeF(*args[2].get<double>(), *args[3].get<double>()), c.size);
  }
}

TEST_F(PreviewPaneTrafficTest, AViewModeChangeStartsOneBurstAndASecondChangeStopsTheFirst) {
  mode.setViewMode(PreviewViewMode::phonePortrait);
  ASSERT_TRUE(live());
  plugin.settle();
  const QSizeF portrait(390, 844), landscape(844, 390);
  std::size_t from = plugin.count();
  mode.setViewMode(PreviewViewMode::phoneLandscape);
  plugin.settle(20);
  // The surface's own four pushes and the pane's burst of four.
  EXPECT_EQ(pushedSince(from), std::vector<QSizeF>(8, landscape));

  // Within one turn: the first change pushes nothing.
  from = plugin.count();
  mode.setViewMode(PreviewViewMode::phonePortrait);
  mode.setViewMode(PreviewViewMode::phoneLandscape);
  plugin.settle(20);
  EXPECT_EQ(pushedSince(from), std::vector<QSizeF>(8, landscape));

  // Two turns into the first: it pushes no more once the second began.
  from = plugin.count();
  mode.setViewMode(PreviewViewMode::phonePortrait);
  plugin.settle(2);
  mode.setViewMode(PreviewViewMode::phoneLandscape);
  plugin.settle(20);
  const std::vector<QSizeF> pushed = pushedSince(from);
  const auto turned = std::find(pushed.begin(), pushed.end(), landscape);
  EXPECT_GT(turned - pushed.begin(), 0);
  EXPECT_LT(turned - pushed.begin(), 8);
  EXPECT_TRUE(std::all_of(pushed.begin(), turned, [&](QSizeF s) { return s == portrait; }));
  EXPECT_EQ(std::vector<QSizeF>(turned, pushed.end()), std::vector<QSizeF>(8, landscape));
}

// What the pane lets pass without a word to the user (a probe that failed
// counts as negative, a purge that failed lets the reload go on, a dispose
// that failed is over) is one debug line in its category, with the reason.
TEST_F(PreviewPaneTrafficTest, FailuresThePaneLetsPassAreLoggedWithTheirReason) {
  static QStringList lines;
  lines.clear();
  const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context,
                                                  const QString &text) {
    if (type == QtDebugMsg && context.category == QLatin1String("tarnwick.ui_preview"))
      lines << text;
  });
  QLoggingCategory::setFilterRules(QStringLiteral("tarnwick.ui_preview.debug=true"));
  const auto restore = qScopeGuard([&] {
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
  });
  const auto wordIs = [](QString w) { return [w](const MethodCall &call) { return word(call) == w; }; };
  plugin.fail(wordIs("probe"), "the page was gone", 1);
  ASSERT_TRUE(live());
  EXPECT_TRUE(lines.contains("A probe for the app's main failed: the page was gone"))
      << lines.join(" | ").toStdString();
  plugin.fail(wordIs("purge"), "no caches here", 1);
  const std::size_t from = plugin.count();
  controller->requestPreviewReload();
  ASSERT_TRUE(waitForWord("reloadIgnoreCache", from));
  EXPECT_TRUE(lines.contains("Purging the page's caches failed: no caches here")) << lines.join(" | ").toStdString();
  ASSERT_TRUE(waitLive());
  plugin.fail(QStringLiteral("close"), "already closed", 1);
  ASSERT_TRUE(closeProject());
  ASSERT_TRUE(waitUntil([&] { return lines.contains("Disposing a browser failed: already closed"); }, kLong))
      << lines.join(" | ").toStdString();
}

TEST_F(PreviewPaneTrafficTest, TheDegradedStageShowsTheBuildFailure) {
  serveApp(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("degraded"));
  makePane();
  open();
  ASSERT_TRUE(waitUntil([&] { return pane->overlay()->title() == kTumble; }, kLong));
  EXPECT_EQ(controller->failure(), std::nullopt);
  EXPECT_EQ(pane->overlay()->detail(),
            QStringLiteral("The project failed to build, so the server is not running. The server log has the "
                           "errors \u2014 it starts again as soon as the project builds."));
  EXPECT_TRUE(plugin.sent(QStringLiteral("create")).empty());
}

// Each project after the first of the run: its origin cleared, then a
// reload that recovers a stalled app with one hot restart.
TEST_F(PreviewPaneTrafficTest, OnlyALaterProjectClearsItsOriginAndReloadsWithRecovery) {
  ASSERT_TRUE(live());
  plugin.settle();
  EXPECT_EQ(traffic(0), "init, create, probe");
  const QString restarting = QStringLiteral("The app did not start in the preview. Hot restarting it.");
  const QString reload = QStringLiteral("purge, poll, reloadIgnoreCache");
  struct Later {
    const char *project;
    bool stalls; // until the hot restart
    QString traffic;
  };
  for (const Later &later : std::vector<Later>{
           {"q", false, "init, create, clearBrowsingData, " + reload + ", probe, apply light"},
           {"p", true,
            "init, create, clearBrowsingData, " + reload + ", " + QStringList(40, "probe").join(", ") + ", " +
                reload + ", probe, apply light"}}) {
    SCOPED_TRACE(later.project);
    ASSERT_TRUE(closeProject());
    makePane();
    if (later.stalls)
      mainRan = [&] { return log().contains(restarting); };
    const std::size_t from = plugin.count();
    // Nothing marks the project live before its storage is cleared.
    plugin.hold(QStringLiteral("clearBrowsingData"));
    open(later.project);
    ASSERT_TRUE(waitUntil([&] { return plugin.heldCount() == 1; }, kLong));
    plugin.settle();
    EXPECT_FALSE(controller->previewLive());
    plugin.release();
    // A stalled app is waited for through all its probes first.
    ASSERT_TRUE(waitLive(later.stalls ? 3 * kLong : kLong));
    plugin.settle();
    EXPECT_EQ(traffic(from), later.traffic.toStdString());
    EXPECT_EQ(log().count(restarting), later.stalls ? 1 : 0);
    const std::vector<MethodCall> clears = plugin.sent(QStringLiteral("clearBrowsingData"));
    EXPECT_EQ(clears.back().arguments.get<EncodableList>()->at(1), EncodableValue(QStringLiteral("http://127.0.0.1:9")));
  }
}

} // namespace
} // namespace tarnwick
