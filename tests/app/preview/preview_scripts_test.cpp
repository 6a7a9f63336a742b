/*
 * Runs the preview's injected scripts inside a webview, on pages served from a loopback server,
 * and reads their effects back as JavaScript values. open() registers a page, creates a browser
 * with the virtual clock, the theme shim and the bootstrap as user scripts, and waits for the
 * load. The clock has to come first, because the bootstrap schedules its ticks through the
 * setTimeout that the clock replaces. After that a test moves time with __advance, evaluates
 * expressions or runs further scripts, and polls with becomes() where the page works
 * asynchronously.
 */
#include "app/preview/preview_scripts.h"
#include "app/preview/preview_theme.h"
#include "standins/webview_cef/webview_cef.h"
#include "webview/webview_bridge.h"

#include "tests/webview/support/real_webview_plugin.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tarnwick::engine {
// GoogleTest finds this through argument-dependent lookup, so it has to stand in the namespace of
// EncodableValue; failed comparisons then print the value in readable form.
inline void PrintTo(const EncodableValue &value, std::ostream *out) { *out << value.debugString().toStdString(); }
} // namespace tarnwick::engine

namespace tarnwick::preview {
namespace {

using engine::EncodableValue;
using test::awaitTask;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::waitUntil;
using webview::InjectUserScripts;
using webview::WebviewManager;
using webview::WebViewController;

// Stands in for the page's clock: timers run only when the test advances
// time, so the bootstrap's minute of ticks passes at once.
const char *kVirtualClock = R"JS((function () {
  var now = 0, seq = 0, timers = [];
  window.__scheduled = [];
  window.setTimeout = function (fn, ms) {
    timers.push({ at: now + (ms || 0), seq: seq++, fn: fn });
    window.__scheduled.push(ms || 0);
    return seq;
  };
  Date.now = function () { return now; };
  performance.now = function () { return now; };
  window.__advance = function (ms) {
    var end = now + ms;
    for (;;) {
      timers.sort(function (a, b) { return a.at - b.at || a.seq - b.seq; });
      if (!timers.length || timers[0].at > end) break;
      var timer = timers.shift();
      now = timer.at;
      timer.fn();
    }
    now = end;
    return timers.length;
  };
})();)JS";

class PreviewScriptsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The manager must be pointed at the plugin before initialize() is called on it.
    WebviewManager::resetForTest(test::realWebviewPlugin().appEnd());
    awaitTask(WebviewManager::instance().initialize());
    // Pages are looked up when a request arrives, so a test can add them after SetUp. A path that
    // isn't in the map gets a 404.
    server.setHandler([this](const ReceivedRequest &request, QTcpSocket *socket) {
      const auto page = pages.find(request.target);
      if (page == pages.end())
        return void(socket->write(LoopbackServer::response(404, "none")));
      // The type matters for /sw.js: browsers refuse to register a service worker that isn't
      // served as JavaScript.
      const QByteArray type = request.target.endsWith(".js") ? "application/javascript" : "text/html";
      socket->write(LoopbackServer::response(200, page->second, {{"Content-Type", type}}));
    });
  }
  void TearDown() override {
    // The browser goes before the manager quits. Tests that dispose of their browsers in a loop
    // leave this pointer null, so nothing is disposed of twice.
    if (browser)
      awaitTask(browser->dispose());
    awaitTask(WebviewManager::instance().quit());
  }

  // Opens `page` with the clock, the shim and the bootstrap as its load-start
  // scripts and waits until it has loaded.
  void open(const QByteArray &page, bool dark = false) {
    // A fresh address per page: the browser's cache would answer a reused one.
    const QString path = QStringLiteral("/page%1").arg(++opened);
    // Stored before initialize() starts the load, which requests this path.
    pages[path.toUtf8()] = page;
    InjectUserScripts scripts;
    // First of the three, so that the bootstrap added below already sees the replaced timers.
    scripts.add({QString::fromUtf8(kVirtualClock)});
    scripts.add({previewThemeShimScript(dark)});
    scripts.add({previewBootstrapScript()});
    browser = WebviewManager::instance().createWebView(std::move(scripts));
    awaitTask(browser->initialize(server.url(path), QSizeF(400, 300), 1.0));
    // The blank page before the load is complete too: wait for this one.
    EXPECT_TRUE(becomes(QStringLiteral("location.pathname === '%1' && document.readyState === 'complete'").arg(path)));
  }
  EncodableValue evaluate(const QString &expression) {
    return awaitTask(browser->evaluateJavascript(expression), std::chrono::seconds(10));
  }
  EncodableValue evaluate(const char *expression) { return evaluate(QString::fromUtf8(expression)); }
  bool becomes(const QString &expression) {
    // Compares with the boolean true, so a merely truthy result such as a string or a number keeps
    // the wait going.
    return waitUntil([&] { return evaluate(expression) == EncodableValue(true); });
  }

  LoopbackServer server;
  std::map<QByteArray, QByteArray> pages;
  std::unique_ptr<WebViewController> browser;
  int opened = 0;
};

TEST_F(PreviewScriptsTest, ShimThenBootstrapRunBeforeThePagesFirstScript) {
  open("<html><head><script>window.seen = [typeof window.tarnwickApplyPreviewTheme,"
       " window.__tarnwickPreviewBootstrap === true,"
       " matchMedia('(prefers-color-scheme: dark)').matches].join(',');</script></head><body></body></html>",
       true);
  // In order: the shim's function exists, the bootstrap has set its flag, and the dark query
  // matches, all read by a script in the page's head.
  EXPECT_EQ(evaluate("window.seen"), EncodableValue(QStringLiteral("function,true,true")));
  EXPECT_EQ(evaluate("document.documentElement.style.colorScheme"), EncodableValue(QStringLiteral("dark")));
}

TEST_F(PreviewScriptsTest, BootstrapStartsMainOnlyWhenTheServerDidNot) {
  struct Case {
    const char *name;
    const char *pageScript;
    // The count, then "@" and the virtual time of the first run: "1@3500" is one run at 3500 ms,
    // and "0" is none.
    const char *runs;      // how often $dartRunMain ran, and when
    int scheduled;         // ticks the bootstrap scheduled
  };
  // In the second case the hook appears at 1000 ms and main runs at 3500 ms. The ticks end there
  // at 13, against 240 when no hook ever shows up, so a started main ends the polling. In the
  // first case the single tick already scheduled finds main executed and schedules no other.
  const Case cases[] = {
      {"main ran before the first tick", "window.$dartMainExecuted = true; window.$dartRunMain = run;", "0", 1},
      {"hook after 1 s, main never run", "setTimeout(function () { window.$dartRunMain = run; }, 1000);", "1@3500", 13},
      {"no hook", "", "0", 240},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // run() records Date.now(), which is virtual time here, so the expected moment is exact and
    // doesn't depend on the machine's speed.
    open(QByteArray("<html><head><script>window.runs = [];"
                    "function run() { window.runs.push(Date.now()); }") +
         c.pageScript + "</script></head><body></body></html>");
    // 70 seconds outlast the whole minute of ticks. __advance answers how many timers are left, so
    // 0 shows that the bootstrap has stopped scheduling.
    EXPECT_EQ(evaluate("window.__advance(70000)"), EncodableValue(std::int32_t(0)));
    EXPECT_EQ(evaluate("window.runs.length + (window.runs.length ? '@' + window.runs[0] : '')"),
              EncodableValue(QString::fromUtf8(c.runs)));
    // The page's own setTimeout goes through the replaced function too and lands in __scheduled,
    // so the second case expects 13 + 1 = 14 entries.
    const int pageTimers = QByteArray(c.pageScript).contains("setTimeout") ? 1 : 0;
    EXPECT_EQ(evaluate("window.__scheduled.length"), EncodableValue(std::int32_t(c.scheduled + pageTimers)));
    awaitTask(browser->dispose());
    // The next open() assigns a new browser, and after the last round TearDown must find none.
    browser.reset();
  }
}

TEST_F(PreviewScriptsTest, BootstrapActsOncePerPage) {
  open("<html><body></body></html>");
  // open() has injected the bootstrap once already. This second run must see its flag and leave
  // the count at the one tick, which is still waiting because the clock isn't advanced.
  awaitTask(browser->executeJavaScript(previewBootstrapScript()));
  EXPECT_EQ(evaluate("window.__scheduled.length"), EncodableValue(std::int32_t(1)));
}

TEST_F(PreviewScriptsTest, ThemeListenersHearEachChangeOnce) {
  open("<html><body><script>window.heard = [];"
       "var list = matchMedia('(prefers-color-scheme: dark)');"
       "list.addEventListener('change', function (e) { window.heard.push('l' + e.matches); });"
       "list.addEventListener('other', function () { window.heard.push('other'); });"
       "list.addListener(function () { throw new Error('a broken listener'); });"
       "list.onchange = function (e) { window.heard.push('o' + e.matches); };"
       "</script></body></html>",
       true);
  // The page opens dark, so the four calls make two changes: true is no change, false is one, the
  // repeated false is none, and the last true is one.
  for (const bool dark : {true, false, false, true})
    awaitTask(browser->executeJavaScript(previewThemeApplyCall(dark)));
  // Each change reaches the listener and then onchange. The listener that throws doesn't keep the
  // later ones from hearing it, and the one registered for another event type stays silent.
  EXPECT_EQ(evaluate("window.heard.join(',')"), EncodableValue(QStringLiteral("lfalse,ofalse,ltrue,otrue")));
  // Only the dark query is answered by the shim's own object; the light query still gets the
  // browser's native list.
  EXPECT_EQ(evaluate("matchMedia('(prefers-color-scheme: dark)') instanceof MediaQueryList"), EncodableValue(false));
  EXPECT_EQ(evaluate("matchMedia('(prefers-color-scheme: light)') instanceof MediaQueryList"), EncodableValue(true));
  EXPECT_EQ(previewThemeApplyCall(false), QStringLiteral("window.tarnwickApplyPreviewTheme(false);"));
}

TEST_F(PreviewScriptsTest, PurgeEmptiesServiceWorkersAndCacheStorage) {
  // Served from the root because a worker's default scope is the folder of its script, which then
  // covers the page.
  pages["/sw.js"] = "self.addEventListener('fetch', function () {});";
  open("<html><body><script>"
       "Promise.all([navigator.serviceWorker.register('/sw.js'),"
       " caches.open('app').then(function (c) { return c.put('/x', new Response('x')); })])"
       ".then(function () { window.stored = true; });"
       "</script></body></html>");
  // Both the worker and the cache entry must exist before the purge, or finding nothing afterwards
  // would prove nothing.
  ASSERT_TRUE(becomes(QStringLiteral("window.stored === true")));
  awaitTask(browser->executeJavaScript(previewCachePurgeScript()));
  // The purge finishes after the script call has returned, so its completion is polled.
  ASSERT_TRUE(becomes(previewPurgePoll()));
  // The promise leaves its count, registrations plus cache names, in window.left, where becomes()
  // can read it.
  awaitTask(browser->executeJavaScript(QStringLiteral(
      "Promise.all([navigator.serviceWorker.getRegistrations(), caches.keys()])"
      ".then(function (r) { window.left = r[0].length + r[1].length; });")));
  EXPECT_TRUE(becomes(QStringLiteral("window.left === 0")));

  // Without either the flag is set at once.
  EXPECT_EQ(evaluate(QStringLiteral("Object.defineProperty(navigator, 'serviceWorker', {value: undefined});"
                                    "Object.defineProperty(window, 'caches', {value: undefined});") +
                     previewCachePurgeScript() + QStringLiteral("; window.__tarnwickCachesPurged")),
            EncodableValue(true));
}

TEST_F(PreviewScriptsTest, MainExecutedProbeSeesTheFlagOrTheAppsViews) {
  // The flag alone or either of the two elements alone is enough; a bare page has none and answers
  // false.
  const std::pair<const char *, bool> cases[] = {
      {"<html><body></body></html>", false},
      {"<html><body><script>window.$dartMainExecuted = true;</script></body></html>", true},
      {"<html><body><flutter-view></flutter-view></body></html>", true},
      {"<html><body><flt-glass-pane></flt-glass-pane></body></html>", true},
  };
  for (const auto &[page, expected] : cases) {
    SCOPED_TRACE(page);
    // The bootstrap is injected here as well, but its tick can't fire while the virtual clock
    // stands still, so the probe's answer comes from the page alone.
    open(page);
    EXPECT_EQ(evaluate(previewMainExecutedProbe()), EncodableValue(expected));
    awaitTask(browser->dispose());
    browser.reset();
  }
}

} // namespace
} // namespace tarnwick::preview
