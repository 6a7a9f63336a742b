/*
 * Exercises the webview_cef plug-in from the app's side: the tests send method calls over a
 * channel, then look at the replies, the calls the plug-in makes back, the requests a loopback
 * server received and the surface widgets. The fixture serves pages out of a map, records the
 * calls it gets, and can hold or drop requests to catch a load halfway. Its handlers run on the
 * event loop that awaitTask and waitUntil keep turning, so a test must wait through those and not
 * block. One registered plug-in serves all tests, and init and quit bracket each of them.
 */
#include "standins/webview_cef/webview_cef.h"

#include "engine/method_channel.h"
#include "tests/webview/support/load_proof_limits.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"

#include "engine/texture_registry.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

namespace tarnwick::standins {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodChannel;
using engine::PlatformException;
using test::awaitTask;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::waitUntil;

// The plug-in lives for the whole program, so its messenger does too.
engine::MessengerPair &pair() {
  // Built on the first call and never deleted, so nothing is torn down at exit while the plug-in
  // may still use it. The limits go in before the plug-in is registered; a test can still replace
  // them later through setWebviewCefLimits.
  static auto *messengers = [] {
    auto *p = new engine::MessengerPair;
    setWebviewCefLimits(test::kLoadProofWebviewLimits);
    registerWebviewCef(p->hostEnd());
    return p;
  }();
  return *messengers;
}

class WebviewCefTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The call is recorded before any await, so count() sees an onLoadStart even while its scripts
    // are still running. The answer goes back only after the last script has been answered.
    channel.setAsyncMethodCallHandler([this](MethodCall call) -> QCoro::Task<EncodableValue> {
      calls.push_back(call);
      if (call.method == QLatin1String("onLoadStart")) {
        const auto id = call.arguments.find(QStringLiteral("browserId"))->integer();
        // The loop keeps its place in loadStartScripts across each co_await, so a test may change
        // the list only while no load start is being handled.
        for (const QString &script : loadStartScripts) {
          EncodableList args{std::int32_t(*id), script};
          // Awaiting each call before sending the next keeps the scripts in list order.
          co_await channel.invokeMethod(QStringLiteral("executeJavaScript"), std::move(args));
        }
      }
      co_return EncodableValue();
    });
    // Dropping is looked at before holding, so it wins if both are set. A held request gets no
    // bytes at all, which leaves the browser's load pending until release().
    server.setHandler([this](const ReceivedRequest &request, QTcpSocket *socket) {
      if (dropping)
        socket->disconnectFromHost();
      else if (holding)
        held.emplace_back(request.target, socket);
      else
        socket->write(answer(request.target));
    });
    awaitTask(channel.invokeMethod(QStringLiteral("init"), QStringLiteral("Tarnwick/1.0 (Chromium CEF)")));
  }
  // The quit is awaited while the handler is still in place, so calls made during it are still
  // received. The handler captures this fixture and the messenger pair outlives it, so it has to
  // be removed before the members go.
  void TearDown() override {
    awaitTask(channel.invokeMethod(QStringLiteral("quit")));
    channel.setMethodCallHandler({});
  }

  // Sends one call and turns the event loop until the reply is there. An error reply comes out as
  // the exception the task threw, which is what the tests catch. The bound is 40 s instead of
  // awaitTask's default of 30 s.
  EncodableValue call(const QString &method, EncodableValue args) {
    return awaitTask(channel.invokeMethod(method, std::move(args)), std::chrono::seconds(40));
  }
  // The surface is looked up, not owned, and is null when the registry's object is no QWidget.
  // Closing the browser can delete it, so it must not be used after that.
  struct Created {
    int id;
    QWidget *surface;
  };
  // Creates a browser on `url` and waits for its load to end.
  Created create(const QString &url, QSize size) {
    const auto reply =
        call(QStringLiteral("create"), EncodableList{url, 1.0, double(size.width()), double(size.height())});
    // The reply is a list with the browser's id first and the id its surface is registered under
    // second.
    const auto &fields = *reply.get<EncodableList>();
    const Created created{int(*fields.at(0).integer()),
                          qobject_cast<QWidget *>(engine::textureRegistry().surface(*fields.at(1).integer()))};
    // An ASSERT can't be used in a function that returns a value, so a load that never ends is
    // reported here and the test goes on with what it got.
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("onLoadEnd"), created.id) > 0; }));
    return created;
  }
  int open(const QString &path, QSize size = QSize(400, 300)) { return create(server.url(path), size).id; }
  // The method is compared first, so browserId is only read from calls of that name; those have to
  // carry it, as the result of find() is dereferenced unchecked.
  int count(const QString &method, int id) const {
    int n = 0;
    for (const auto &c : calls)
      if (c.method == method && c.arguments.find(QStringLiteral("browserId"))->integer() == id)
        ++n;
    return n;
  }
  // A path no test put in the map gets a 404, but the server has recorded the request by then.
  // That is how a test can watch for a path such as "/marker" without serving it.
  QByteArray answer(const QByteArray &target) const {
    const auto page = pages.find(target);
    return page == pages.end() ? LoopbackServer::response(404, "none")
                               : LoopbackServer::response(200, page->second, {{"Content-Type", "text/html"}});
  }
  // Answers the requests held so far and the ones to come.
  void release() {
    // The flag is cleared first so that requests still to come are answered directly. The list is
    // emptied by the exchange before the first write, and a socket deleted in the meantime is
    // skipped.
    holding = false;
    for (const auto &[target, socket] : std::exchange(held, {}))
      if (socket)
        socket->write(answer(target));
  }
  // Gives the value of the expression as the plug-in encodes it; a promise has to be stored by the
  // page and polled for instead.
  EncodableValue evaluate(int id, const QString &expression) {
    return call(QStringLiteral("evaluateJavascript"), EncodableList{std::int32_t(id), expression});
  }

  MethodChannel channel{pair().appEnd(), QStringLiteral("webview_cef")};
  LoopbackServer server;
  // Keyed by the exact request target, query included: "/" does not match "/?a".
  std::map<QByteArray, QByteArray> pages;
  // While set, requests wait unanswered until release().
  bool holding = false;
  // While set, the server closes every connection without an answer.
  bool dropping = false;
  // The server owns these sockets, so they are guarded pointers that turn null if one is deleted
  // first.
  std::vector<std::pair<QByteArray, QPointer<QTcpSocket>>> held;
  // Read anew at each onLoadStart, so a test can give the next load another set.
  QStringList loadStartScripts;
  // In order of arrival and not cleared within a test, so counts add up over all loads of a
  // browser.
  std::vector<MethodCall> calls;
};

TEST_F(WebviewCefTest, LoadStartScriptsRunInOrderBeforeThePagesFirstScript) {
  // The head script freezes what it finds at that moment. Had the load start scripts run later,
  // order would be missing, the fallback [] would be joined, and seen would be '' for good.
  pages["/"] = "<html><head><script>window.seen = (window.order || []).join(',');</script></head>"
               "<title>Home</title><body>home</body></html>";
  loadStartScripts = {QStringLiteral("window.order = ['shim'];"), QStringLiteral("window.order.push('boot');")};
  const int id = open(QStringLiteral("/"));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(evaluate(id, QStringLiteral("window.seen")), EncodableValue(QStringLiteral("shim,boot")));
  EXPECT_EQ(count(QStringLiteral("onLoadStart"), id), 1);
  EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("titleChanged"), id) > 0; }));

  // A reload announces itself, takes the new set and answers once loaded.
  loadStartScripts = {QStringLiteral("window.order = ['again'];")};
  // The reload answers after the new document has loaded, so the next line can't read the old one.
  // Plain "again" shows a fresh window: neither the old order nor the first two scripts are left
  // in it.
  call(QStringLiteral("reloadIgnoreCache"), std::int32_t(id));
  EXPECT_EQ(evaluate(id, QStringLiteral("window.seen")), EncodableValue(QStringLiteral("again")));
  EXPECT_EQ(count(QStringLiteral("onLoadStart"), id), 2);
  // Only the page itself is counted, as a browser may ask for other things such as an icon. Two
  // means one request for create and one for the reload, so the reload did go to the server.
  int pageLoads = 0;
  for (const auto &request : server.requests())
    pageLoads += request.target == "/";
  EXPECT_EQ(pageLoads, 2);
}

// A reload asked for while the first page is still on its way joins that
// load: it answers once the page comes, and the page's own next load is
// still announced.
TEST_F(WebviewCefTest, AReloadWhileThePageIsOnItsWayAnswersWhenItComes) {
  pages["/"] = "<html><body>late</body></html>";
  holding = true;
  // The fixture's create() would wait here for a load end that can't come while the request is
  // held, so the call is made directly.
  const auto reply = call(QStringLiteral("create"), EncodableList{server.url(QStringLiteral("/")), 1.0, 400.0, 300.0});
  const int id = int(*reply.get<EncodableList>()->at(0).integer());
  // The first load has to be under way before the reload is sent, or the test would not reach the
  // case it is about.
  ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
  // Kept as a task because awaiting it now would block on a page that is only answered by
  // release() below. A QCoro task starts at once, so the call is already sent.
  QCoro::Task<EncodableValue> reload = channel.invokeMethod(QStringLiteral("reloadIgnoreCache"), std::int32_t(id));
  ASSERT_TRUE(waitUntil([&] { return held.size() == 2; })) << "the reload did not ask for the page again";
  release();
  awaitTask(std::move(reload), std::chrono::seconds(40));
  EXPECT_EQ(evaluate(id, QStringLiteral("document.body.textContent")), EncodableValue(QStringLiteral("late")));
  // One announcement for the first load and one for the reload, though only the later brought the
  // page.
  EXPECT_EQ(count(QStringLiteral("onLoadStart"), id), 2);
  call(QStringLiteral("executeJavaScript"), EncodableList{std::int32_t(id), QStringLiteral("location.reload();")});
  EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("onLoadStart"), id) == 3; }))
      << "the page's own load was not announced";
}

// Only a reload that ends nothing runs out of time; one whose page fails
// says so, and why in plain words.
TEST_F(WebviewCefTest, AFailedReloadSaysItFailedAndWhy) {
  pages["/"] = "<html><body>x</body></html>";
  const int id = open(QStringLiteral("/"));
  // Set after the first load has ended, so that only the reload meets a server that closes on it.
  dropping = true;
  try {
    call(QStringLiteral("reloadIgnoreCache"), std::int32_t(id));
    ADD_FAILURE() << "the reload succeeded";
  } catch (const PlatformException &error) {
    EXPECT_EQ(error.code(), QStringLiteral("load_failed"));
    const QString message = error.message().value_or(QString());
    // The text after the prefix is the sentence plainLoadFailure gives for an empty or closed
    // connection.
    EXPECT_EQ(message, QStringLiteral("The reload failed: The app's server closed the connection without an answer."));
  }
}

TEST_F(WebviewCefTest, EvaluateAnswersInCodecForm) {
  pages["/"] = "<html><body>x</body></html>";
  const int id = open(QStringLiteral("/"));
  // The number's type counts: 2 has to come back as a 32-bit integer and 1.5 as a double. An
  // undefined result and a thrown error both come back as null, so a caller can't tell them apart
  // by the reply.
  const std::vector<std::pair<QString, EncodableValue>> cases = {
      {QStringLiteral("1 + 1"), std::int32_t(2)},
      {QStringLiteral("1.5"), 1.5},
      {QStringLiteral("'text'"), QStringLiteral("text")},
      {QStringLiteral("true"), true},
      {QStringLiteral("[1, 'a']"), EncodableList{std::int32_t(1), QStringLiteral("a")}},
      {QStringLiteral("undefined"), EncodableValue()},
      {QStringLiteral("(function () { throw new Error('no'); })()"), EncodableValue()},
  };
  for (const auto &[expression, expected] : cases)
    EXPECT_EQ(evaluate(id, expression), expected) << expression.toStdString();
}

TEST_F(WebviewCefTest, CreateRefusesWhatIsNoWebPageOrSize) {
  // Three addresses with schemes other than http, a width of zero, a height that is too large, and
  // a list without its sizes. Each case is wrong in one way only, so a refusal can't come from
  // another check.
  const std::vector<EncodableList> cases = {
      {QStringLiteral("file:///etc/passwd"), 1.0, 100.0, 100.0},
      {QStringLiteral("data:text/html,<p>x</p>"), 1.0, 100.0, 100.0},
      {QStringLiteral("javascript:alert(1)"), 1.0, 100.0, 100.0},
      {server.url(QStringLiteral("/")), 1.0, 0.0, 100.0},
      {server.url(QStringLiteral("/")), 1.0, 100.0, 16385.0},
      {server.url(QStringLiteral("/"))},
  };
  for (const auto &args : cases) {
    try {
      call(QStringLiteral("create"), args);
      ADD_FAILURE() << "created " << EncodableValue(args).debugString().toStdString();
    } catch (const PlatformException &error) {
      EXPECT_EQ(error.code(), QStringLiteral("bad_arguments"));
    }
  }
  // A refusal must leave no trace: no browser announced a load, and the server was not asked even
  // in the cases that name its address.
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WebviewCefTest, PagesCannotOpenWindowsOrLeaveTheWeb) {
  pages["/"] = "<html><body>x</body></html>";
  const int id = open(QStringLiteral("/"));
  // Waits for the reply to each script, so the three below are sent strictly one after the other.
  const auto script = [&](const char *source) {
    call(QStringLiteral("executeJavaScript"), EncodableList{std::int32_t(id), QString::fromUtf8(source)});
  };
  script("window.open('/other');");
  script("location.href = 'data:text/html,<p>left</p>';");
  // A request sent after both shows they had their chance to reach out.
  script("fetch('/marker');");
  const auto requested = [&](const QByteArray &target) {
    for (const auto &request : server.requests())
      if (request.target == target)
        return true;
    return false;
  };
  EXPECT_TRUE(waitUntil([&] { return requested("/marker"); }));
  // These checks mean something only after the marker has arrived; before it, a missing request
  // could simply be a slow one.
  EXPECT_FALSE(requested("/other"));
  EXPECT_EQ(count(QStringLiteral("onLoadStart"), id), 1);
  EXPECT_EQ(evaluate(id, QStringLiteral("location.protocol")), EncodableValue(QStringLiteral("http:")));
}

TEST_F(WebviewCefTest, ScriptsInALoopingPageFailInTime) {
  WebviewCefLimits limits = test::kLoadProofWebviewLimits;
  // Only the script limit goes back to the plug-in's default; the others stay generous. The loop
  // never ends by itself, so the reply has to come from that limit, and within the 40 s call()
  // waits. Otherwise awaitTask throws TaskTimedOut, which is not caught here.
  limits.script = WebviewCefLimits().script;
  setWebviewCefLimits(limits);
  pages["/"] = "<html><body>x</body></html>";
  const int id = open(QStringLiteral("/"));
  try {
    evaluate(id, QStringLiteral("(function () { for (;;) {} })()"));
    ADD_FAILURE() << "answered";
  } catch (const PlatformException &error) {
    EXPECT_EQ(error.code(), QStringLiteral("timeout"));
  }
}

TEST_F(WebviewCefTest, CloseAndQuitEndBrowsers) {
  pages["/"] = "<html><body>x</body></html>";
  const int first = open(QStringLiteral("/"));
  const int second = open(QStringLiteral("/"));
  EXPECT_EQ(second, first + 1);
  call(QStringLiteral("close"), std::int32_t(first));
  // An id that belongs to no browser must be accepted quietly; an error reply would throw out of
  // call() and fail the test.
  call(QStringLiteral("close"), std::int32_t(999));
  EXPECT_THROW(evaluate(first, QStringLiteral("1")), PlatformException);
  EXPECT_EQ(evaluate(second, QStringLiteral("1")), EncodableValue(std::int32_t(1)));
  // TearDown sends quit again after this one, so quitting with nothing left to end has to succeed
  // as well.
  call(QStringLiteral("quit"), EncodableValue());
  EXPECT_THROW(evaluate(second, QStringLiteral("1")), PlatformException);
}

TEST_F(WebviewCefTest, ClearingBrowsingDataEmptiesTheOriginsCookiesAndStorage) {
  pages["/"] = "<html><body><script>document.cookie = 'kept=1; max-age=3600';"
               "localStorage.setItem('a', '1'); sessionStorage.setItem('b', '2');"
               "caches.open('c').then(function () { window.stored = true; });</script></body></html>";
  const int id = open(QStringLiteral("/"));
  // Opening the cache finishes some time after the load does, so the page raises a flag once it
  // exists. Clearing earlier could run before there was a cache to remove.
  EXPECT_TRUE(waitUntil([&] { return evaluate(id, QStringLiteral("window.stored === true")) == EncodableValue(true); }));
  call(QStringLiteral("clearBrowsingData"), EncodableList{std::int32_t(id), server.url(QString())});
  // The answer of caches.keys() arrives later, so it is parked in window.left and polled. Zero is
  // compared strictly, as the property is undefined until then.
  call(QStringLiteral("executeJavaScript"),
       EncodableList{std::int32_t(id), QStringLiteral("caches.keys().then(function (k) { window.left = k.length; });")});
  EXPECT_TRUE(waitUntil([&] { return evaluate(id, QStringLiteral("window.left === 0")) == EncodableValue(true); }));
  // An empty cookie string and two zero lengths join to "|0|0".
  EXPECT_EQ(evaluate(id, QStringLiteral("document.cookie + '|' + localStorage.length + '|' + sessionStorage.length")),
            EncodableValue(QStringLiteral("|0|0")));
}

TEST_F(WebviewCefTest, AnOriginClearedWhileNoBrowserShowsItStartsItsNextDocumentEmptyOnce) {
  // The page counts its entries before it adds its own. Local storage is shared by the origin
  // while session storage belongs to one browser, so a first visit gives 0 + 0 = 0 and a second
  // browser gives 1 + 0 = 1.
  pages["/"] = "<html><body><script>window.before = localStorage.length + sessionStorage.length;"
               "localStorage.setItem('a', '1'); sessionStorage.setItem('b', '2');</script></body></html>";
  // Another port makes another origin, so a browser can be open without showing the one to be
  // cleared.
  LoopbackServer elsewhere;
  elsewhere.setHandler([](const ReceivedRequest &, QTcpSocket *socket) {
    socket->write(LoopbackServer::response(200, "<html></html>", {{"Content-Type", "text/html"}}));
  });
  const auto before = [&](int id) { return evaluate(id, QStringLiteral("window.before")); };
  const int first = open(QStringLiteral("/"));
  ASSERT_EQ(before(first), EncodableValue(std::int32_t(0)));
  const int second = open(QStringLiteral("/"));
  ASSERT_EQ(before(second), EncodableValue(std::int32_t(1))) << "local storage outlives the page";
  // With both closed, no browser shows the origin when the clearing is asked for through the
  // third.
  call(QStringLiteral("close"), std::int32_t(first));
  call(QStringLiteral("close"), std::int32_t(second));

  const int other = create(elsewhere.url("/"), QSize(400, 300)).id;
  call(QStringLiteral("clearBrowsingData"), EncodableList{std::int32_t(other), server.url(QString())});
  EXPECT_EQ(before(other), EncodableValue()) << "the page shown is left alone";

  // The browser goes on to the cleared origin, as a preview does once its
  // app's address is served.
  call(QStringLiteral("executeJavaScript"),
       EncodableList{std::int32_t(other), QStringLiteral("location.href = '%1';").arg(server.url("/"))});
  // The first load end belongs to the page from the other server, so the move is complete only at
  // the second.
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("onLoadEnd"), other) > 1; }));
  EXPECT_EQ(before(other), EncodableValue(std::int32_t(0)));
  const int later = open(QStringLiteral("/"));
  // The document just checked stored its entry again, and this new browser finds it: 1 + 0 = 1. A
  // clearing that stayed in force would give 0.
  EXPECT_EQ(before(later), EncodableValue(std::int32_t(1))) << "only the next document is cleared";
}

TEST_F(WebviewCefTest, AClickReachesThePageAtItsPosition) {
  // Without a margin or scrolling, the page's client coordinates equal those sent, so a click at
  // 30, 40 has to be recorded as "30,40".
  pages["/"] = "<html><body style='margin:0;height:100%'><script>"
               "document.addEventListener('mousedown', function (e) { window.hit = e.clientX + ',' + e.clientY; });"
               "</script></body></html>";
  const int id = open(QStringLiteral("/"));
  // Input before the first frame has nowhere to go, so click until one lands.
  EXPECT_TRUE(waitUntil([&] {
    call(QStringLiteral("cursorClickDown"), EncodableList{std::int32_t(id), std::int32_t(30), std::int32_t(40)});
    // The button is released on each try so that the next one starts with a fresh press.
    call(QStringLiteral("cursorClickUp"), EncodableList{std::int32_t(id), std::int32_t(30), std::int32_t(40)});
    return evaluate(id, QStringLiteral("window.hit || ''")) == EncodableValue(QStringLiteral("30,40"));
  }));
}

// Its renderer maps the browser's own window although it is not to be seen:
// until a view adopts it, it lies outside every screen and takes no input.
TEST_F(WebviewCefTest, ABrowserNoViewAdoptedStaysOffEveryScreen) {
  pages["/"] = "<html><body style='margin:0'></body></html>";
  const auto [id, surface] = create(server.url("/"), QSize(390, 844));
  ASSERT_NE(surface, nullptr);
  // Without a parent the surface is a top-level window, which is why its place on the desktop
  // matters at all.
  ASSERT_TRUE(surface->isWindow());
  for (const QScreen *screen : QGuiApplication::screens())
    EXPECT_FALSE(screen->geometry().intersects(surface->frameGeometry())) << qPrintable(screen->name());
  // testFlags asks for all three together: the window manager leaves the window alone, the pointer
  // passes through it, and it takes no focus.
  EXPECT_TRUE(surface->windowFlags().testFlags(Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                                               Qt::WindowDoesNotAcceptFocus));
  call(QStringLiteral("close"), std::int32_t(id));
}

TEST_F(WebviewCefTest, AnAdoptedViewKeepsItsGeometryAndZoomsByTheSurfaceZoom) {
  pages["/"] = "<html><body style='margin:0'></body></html>";
  const auto [id, surface] = create(server.url("/"), QSize(390, 844));
  ASSERT_NE(surface, nullptr);
  // Before a view adopts it, "setSize" sizes it.
  call(QStringLiteral("setSize"), EncodableList{std::int32_t(id), 1.0, 300.0, 200.0});
  EXPECT_EQ(surface->size(), QSize(300, 200));
  QWidget view;
  // In Qt, setParent hides the widget and turns it from a window into a child, so it needs the
  // explicit show() below.
  surface->setParent(&view);
  surface->setGeometry(0, 0, 195, 422);
  // The surface is half the page's size: 390 x 0.5 = 195 and 844 x 0.5 = 422, the geometry set
  // above.
  surface->setProperty("surfaceZoom", 0.5);
  surface->setAttribute(Qt::WA_DontShowOnScreen, false);
  surface->show();
  view.resize(195, 422);
  view.show();
  call(QStringLiteral("setSize"), EncodableList{std::int32_t(id), 1.0, 390.0, 844.0});
  // Once adopted, the widget's size belongs to the view: the call names 390 x 844, yet the surface
  // must stay at 195 x 422.
  EXPECT_EQ(surface->size(), QSize(195, 422));
  // The page still lays out at full width, 195 / 0.5 = 390. It learns of the change some time
  // after the call, hence the polling.
  EXPECT_TRUE(waitUntil([&] { return evaluate(id, QStringLiteral("window.innerWidth")) == EncodableValue(390); }));
  // The browser closes first: the view is left with nothing of it.
  call(QStringLiteral("close"), std::int32_t(id));
  EXPECT_TRUE(view.findChildren<QWidget *>().isEmpty());
}

} // namespace
} // namespace tarnwick::standins
