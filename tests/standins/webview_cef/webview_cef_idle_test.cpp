// The plug-in's profile made in the background. A program of its own: the
// profile, once made, lives as long as the process.
#include "standins/webview_cef/webview_cef.h"

#include "core/async/deadline.h"
#include "engine/method_channel.h"
#include "tests/webview/support/load_proof_limits.h"
#include "tests/support/await_task.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick::standins {
namespace {

// Runs the event loop as the application does, waiting while it is idle,
// until `done` (looked at every 10 ms) or 40 seconds.
bool runLoopUntil(const std::function<bool()> &done) {
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done())
      loop.quit();
  });
  look.start(10);
  DeadlineTimer limit;
  QObject::connect(&limit, &DeadlineTimer::expired, &loop, &QEventLoop::quit);
  limit.start(std::chrono::seconds(40));
  if (!done())
    loop.exec();
  return done();
}

TEST(WebviewCefIdleTest, TheProfileIsMadeOnceAWindowHasShown) {
  static auto *pair = new engine::MessengerPair; // outlives the plug-in's registration
  setWebviewCefLimits(test::kLoadProofWebviewLimits);
  registerWebviewCef(pair->hostEnd());
  int idle = 0;
  const auto counting = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                         [&idle] { ++idle; });
  ASSERT_TRUE(runLoopUntil([&] { return idle >= 3; }));
  EXPECT_EQ(webviewCefProfile(), nullptr) << "no window has shown";
  QObject::disconnect(counting);

  QWidget window;
  window.show();
  ASSERT_TRUE(runLoopUntil([] { return webviewCefProfile() != nullptr; }));
  QWebEngineProfile *made = webviewCefProfile();
  engine::MethodChannel channel(pair->appEnd(), QStringLiteral("webview_cef"));
  test::awaitTask(channel.invokeMethod(QStringLiteral("init"), QStringLiteral("Tarnwick/1.0")));
  EXPECT_EQ(webviewCefProfile(), made);
  EXPECT_EQ(made->httpUserAgent(), QStringLiteral("Tarnwick/1.0"));
}

} // namespace
} // namespace tarnwick::standins
