// "create" to loaded page through the browser plug-in (the application end
// answering "onLoadStart" at once with the theme shim and the bootstrap),
// against a bare view on the same profile loading the same uncached page.
// Each repetition times both sides once, interleaved, in alternating order;
// the program prints the median ratio beside the goal, then, without goal,
// the time through the bridge's controller (with its settle wait).
// Usage: webview_first_page_bench [repetitions]

#include "app/preview/preview_scripts.h"
#include "app/preview/preview_theme.h"
#include "engine/method_channel.h"
#include "standins/webview_cef/webview_cef.h"
#include "webview/webview_bridge.h"
#include "bench/support/goal.h"
#include "bench/support/median.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using tarnwick::bench::median;

namespace {

using namespace tarnwick;
using engine::EncodableList;
using engine::EncodableValue;

// Ratio of plug-in time to bare time that still counts as met: with 50 ms for the bare view, the
// plug-in may take up to 60 ms.
constexpr double kGoal = 1.2;

// A page server that never lets the browser cache: every answer is fresh.
class PageServer : public QTcpServer {
public:
  PageServer() {
    // No port is given, so the system picks a free one; url() reads it back through serverPort().
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal may stand for several waiting sockets, so the queue is drained
      // until it answers null.
      while (QTcpSocket *socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          if (!socket->readAll().contains("\r\n\r\n"))
            return;
          const QByteArray body = "<html><head><title>app</title><script>window.x = 1;</script></head>"
                                  "<body><p>first page</p></body></html>";
          // The server leaves the socket open after answering, so Content-Length is what tells the
          // browser where the body ends.
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
                        "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString url(int n) const { return QStringLiteral("http://127.0.0.1:%1/page%2").arg(serverPort()).arg(n); }
};

// Turns the event loop until `done` holds, and answers false once `limitMs` has passed. The
// condition is tested before the clock, so one that already holds succeeds without any event being
// processed. The limit is checked only between turns, so a slow handler can overrun it.
bool runUntil(const std::function<bool()> &done, int limitMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

// Lets the synchronous code here wait for a coroutine: a wrapper awaits the task and sets flags
// while runUntil turns the event loop. False stands for a thrown error as well as for a timeout.
template <typename T> bool finish(QCoro::Task<T> task) {
  bool done = false;
  bool ok = true;
  // The lambda captures nothing and takes the task as a parameter, because the closure is a
  // temporary while parameters live on in the coroutine's frame.
  [](QCoro::Task<T> task, bool &done, bool &ok) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (...) {
      ok = false;
    }
    // Set after a throw too, so a failed task ends the wait at once instead of using up the limit.
    done = true;
  }(std::move(task), done, ok);
  return runUntil([&] { return done; }) && ok;
}

} // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QTemporaryDir home;
  // Set before QApplication exists, so that the web engine starts with the temporary cache
  // directory. `home` is declared before `app` and therefore outlives it.
  qputenv("XDG_CACHE_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  // atoi gives 0 for text that is not a number, which becomes one repetition; the median needs at
  // least one value.
  const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

  PageServer server;
  engine::MessengerPair pair;
  standins::registerWebviewCef(pair.hostEnd());
  engine::MethodChannel channel(pair.appEnd(), QStringLiteral("webview_cef"));
  const QString shim = preview::previewThemeShimScript(false);
  const QString bootstrap = preview::previewBootstrapScript();
  int loadedBrowser = 0;
  channel.setAsyncMethodCallHandler([&](engine::MethodCall call) -> QCoro::Task<EncodableValue> {
    const auto id = call.arguments.find(QStringLiteral("browserId"))->integer();
    if (call.method == QLatin1String("onLoadStart")) {
      for (const QString &script : {shim, bootstrap}) {
        EncodableList args{std::int32_t(*id), script};
        // Each script is awaited before the next is sent, so the shim goes ahead of the bootstrap,
        // and onLoadStart is answered only after both calls have returned.
        co_await channel.invokeMethod(QStringLiteral("executeJavaScript"), std::move(args));
      }
    } else if (call.method == QLatin1String("onLoadEnd")) {
      // Keeps the id rather than a flag, so a late onLoadEnd from an earlier browser does not end
      // the wait for the current one.
      loadedBrowser = int(*id);
    }
    co_return EncodableValue();
  });
  if (!finish(channel.invokeMethod(QStringLiteral("init"), QStringLiteral("Tarnwick/1.0 (Chromium CEF)")))) {
    std::fprintf(stderr, "init failed\n");
    return 1;
  }

  int page = 0;
  // Answers the milliseconds from sending "create" to the browser's onLoadEnd, or -1 when the
  // limit passes first.
  const auto throughPlugin = [&](const QString &url) -> double {
    QElapsedTimer timer;
    timer.start();
    int id = 0;
    [](engine::MethodChannel channel, QString url, int &id) -> QCoro::Task<void> {
      EncodableList args{url, 1.0, 800.0, 600.0};
      const EncodableValue reply = co_await channel.invokeMethod(QStringLiteral("create"), std::move(args));
      id = int(*reply.get<EncodableList>()->at(0).integer());
    }(channel, url, id);
    // `id` stays 0 until the reply to "create" arrives. Testing both values makes it irrelevant
    // whether the reply or onLoadEnd comes first.
    if (!runUntil([&] { return id > 0 && loadedBrowser == id; }))
      return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    // The time is already read, so closing is not counted; waiting for it keeps that work out of
    // the next measurement.
    finish(channel.invokeMethod(QStringLiteral("close"), std::int32_t(id)));
    return ms;
  };
  // Answers the load time of a plain view, or -1 on timeout. The view and page are built and shown
  // before the timer starts, so this side counts the load alone, whereas throughPlugin also counts
  // creating the browser.
  const auto bareView = [&](const QString &url) -> double {
    QWebEngineView view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    auto *webPage = new QWebEnginePage(standins::webviewCefProfile(), &view);
    view.setPage(webPage);
    // The same 800 by 600 that throughPlugin passes to "create", so both sides lay out an equal
    // area.
    view.resize(800, 600);
    view.show();
    bool loaded = false;
    QObject::connect(webPage, &QWebEnginePage::loadFinished, &view, [&](bool) { loaded = true; });
    QElapsedTimer timer;
    timer.start();
    webPage->load(QUrl(url));
    if (!runUntil([&] { return loaded; }))
      return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    // The page is detached from the view before it is deleted. On the timeout path the view, as
    // its parent, deletes it.
    view.setPage(nullptr);
    delete webPage;
    return ms;
  };

  // One untimed round each warms the renderer and the network stack.
  throughPlugin(server.url(page++));
  bareView(server.url(page++));

  std::printf("%-4s %14s %12s %8s\n", "rep", "plug-in ms", "bare ms", "ratio");
  std::vector<double> ratios;
  for (int rep = 0; rep < repetitions; ++rep) {
    const QString url = server.url(page++);
    double plugin = 0, bare = 0;
    // Whichever side runs second may gain from what the first has warmed, so even repetitions
    // start with the plug-in and odd ones with the bare view.
    if (rep % 2 == 0) {
      plugin = throughPlugin(url);
      bare = bareView(url);
    } else {
      bare = bareView(url);
      plugin = throughPlugin(url);
    }
    if (plugin < 0 || bare < 0) {
      std::fprintf(stderr, "a page did not load\n");
      return 1;
    }
    // The ratio is taken within each repetition, so a slowdown that hits both sides largely
    // cancels out, and the median keeps a single outlier from deciding the result.
    ratios.push_back(plugin / bare);
    std::printf("%-4d %14.1f %12.1f %8.2f\n", rep + 1, plugin, bare, plugin / bare);
  }
  const double ratio = median(ratios);
  // Missing the goal changes the printed word, not the exit code.
  std::printf("time ratio, create to loaded page through the plug-in / bare view (median of %d): %.2f "
              "(goal: at most %.1f) %s\n",
              repetitions, ratio, kGoal, tarnwick::bench::goalWord(ratio <= kGoal));

  // The bridge takes the application end over from here.
  channel.setMethodCallHandler({});
  webview::WebviewManager::resetForTest(pair.appEnd());
  webview::WebviewManager &manager = webview::WebviewManager::instance();
  if (!finish(manager.initialize()))
    return 1;
  std::vector<double> initializeTimes;
  for (int rep = 0; rep < repetitions; ++rep) {
    webview::InjectUserScripts scripts;
    // Shim before bootstrap, the same order the handler above used.
    scripts.add({shim});
    scripts.add({bootstrap});
    auto controller = manager.createWebView(std::move(scripts));
    // Started after createWebView, so only initialize() is measured; dispose() likewise comes
    // after the time is read.
    QElapsedTimer timer;
    timer.start();
    if (!finish(controller->initialize(server.url(page++), QSizeF(800, 600), 1.0)))
      return 1;
    initializeTimes.push_back(timer.nsecsElapsed() / 1e6);
    finish(controller->dispose());
  }
  std::printf("time through WebViewController::initialize, settle wait included (median of %d): %.1f ms\n",
              repetitions, median(initializeTimes));
  finish(manager.quit());
  return 0;
}
