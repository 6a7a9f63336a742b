// The plug-in on Qt Quick's software scene graph, which a program chooses
// before its first Qt Quick window, so a program of its own. Without the
// sandbox the engine starts there without its zygote: pages still load, run
// their scripts and show.
#include "standins/webview_cef/webview_cef.h"

#include "engine/method_channel.h"
#include "engine/texture_registry.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "tests/webview/support/load_proof_limits.h"

#include <QQuickWindow>
#include <QWidget>

#include <gtest/gtest.h>

namespace tarnwick::standins {
namespace {

using engine::EncodableList;
using engine::EncodableValue;
using test::awaitTask;
using test::LoopbackServer;
using test::waitUntil;

TEST(WebviewCefSoftwareTest, APageLoadsRunsItsScriptAndShows) {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  ASSERT_TRUE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--lang=en-US");
  LoopbackServer server;
  server.setHandler([](const test::ReceivedRequest &, QTcpSocket *socket) {
    socket->write(LoopbackServer::response(
        200, "<html><body style='margin:0;background:#ff0000'><script>document.title = 'ran';</script></body></html>",
        {{"Content-Type", "text/html"}}));
  });
  static auto *pair = new engine::MessengerPair; // outlives the plug-in's registration
  setWebviewCefLimits(test::kLoadProofWebviewLimits);
  registerWebviewCef(pair->hostEnd());
  const engine::MethodChannel channel(pair->appEnd(), QStringLiteral("webview_cef"));
  int loadEnds = 0;
  channel.setMethodCallHandler([&](const engine::MethodCall &call, const engine::MethodReply &reply) {
    loadEnds += call.method == QLatin1String("onLoadEnd");
    reply.success();
  });
  awaitTask(channel.invokeMethod(QStringLiteral("init"), QStringLiteral("Tarnwick/1.0")), std::chrono::seconds(60));
  // The studio's own children get the variable as it was.
  EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--lang=en-US");

  const EncodableValue created = awaitTask(
      channel.invokeMethod(QStringLiteral("create"), EncodableList{server.url("/"), 1.0, 200.0, 100.0}),
      std::chrono::seconds(60));
  const auto &fields = *created.get<EncodableList>();
  const std::int32_t id = std::int32_t(*fields.at(0).integer());
  auto *surface = qobject_cast<QWidget *>(engine::textureRegistry().surface(*fields.at(1).integer()));
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(waitUntil([&] { return loadEnds > 0; }, std::chrono::minutes(2)));
  EXPECT_EQ(awaitTask(channel.invokeMethod(QStringLiteral("evaluateJavascript"),
                                           EncodableList{id, QStringLiteral("document.title")})),
            EncodableValue(QStringLiteral("ran")));
  // The page's frame reaches its widget a few turns after the page drew it.
  EXPECT_TRUE(waitUntil([&] { return surface->grab().toImage().pixelColor(100, 50) == QColor(Qt::red); },
                        std::chrono::minutes(2)));
  awaitTask(channel.invokeMethod(QStringLiteral("quit")));
}

} // namespace
} // namespace tarnwick::standins
