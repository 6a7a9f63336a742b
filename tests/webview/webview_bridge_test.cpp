/*
 * Checks the traffic between the webview manager, its browser controllers and the plug-in, with no
 * view involved. A test lets the manager initialize, creates a controller, initializes it against
 * the recording end, and then compares the exact arguments sent or calls back into the application
 * as the plug-in would. The manager is one process-wide object, so each test relies on the
 * fixture's recording end to reset it and on disposing the browsers it opened.
 */
#include "webview/webview_bridge.h"

#include "tests/support/await_task.h"
#include "tests/webview/support/recording_webview_plugin.h"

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

// Constructing the plugin member resets the manager before each body, which is why the tests can
// expect local ids from 1 and browser ids from 7.
class WebviewBridgeTest : public ::testing::Test {
protected:
  std::vector<MethodCall> sent(const QString &method) const { return plugin.sent(method); }
  EncodableValue callApp(const QString &method, EncodableMap args) {
    return plugin.callApp(method, std::move(args));
  }
  static EncodableMap loadStart(int id) {
    return {{QStringLiteral("browserId"), std::int32_t(id)}, {QStringLiteral("urlId"), QStringLiteral("http://x/")}};
  }
  // The order of the sources is the order in which the scripts are expected to run.
  static InjectUserScripts scripts(QStringList sources) {
    InjectUserScripts list;
    for (const auto &s : sources)
      list.add({s});
    return list;
  }
  WebviewManager &manager() { return WebviewManager::instance(); }

  test::RecordingWebviewPlugin plugin;
};

TEST_F(WebviewBridgeTest, InitSendsTheUserAgentAndSetsTheFlag) {
  int told = 0;
  // The manager is also the context object, so the connection lasts as long as it does; told is a
  // local, so nothing may change the value after the body ends.
  QObject::connect(&manager(), &WebviewManager::valueChanged, &manager(), [&] { ++told; });
  awaitTask(manager().initialize());
  EXPECT_TRUE(manager().value());
  EXPECT_EQ(told, 1);
  ASSERT_EQ(sent(QStringLiteral("init")).size(), 1u);
  EXPECT_EQ(sent(QStringLiteral("init"))[0].arguments, EncodableValue(QStringLiteral("Tarnwick/1.0 (Chromium CEF)")));
}

TEST_F(WebviewBridgeTest, AFailedInitFailsReadyAndLeavesTheFlagDown) {
  plugin.fail(QStringLiteral("init"), QStringLiteral("no plug-in"));
  EXPECT_THROW(awaitTask(manager().initialize()), engine::PlatformException);
  // A later wait for ready() has to fail as well, or code waiting on the manager would go on
  // without a plug-in.
  EXPECT_THROW(awaitTask(manager().ready()), engine::PlatformException);
  EXPECT_FALSE(manager().value());
}

TEST_F(WebviewBridgeTest, BrowsersAskedForTogetherMoveToTheirOwnIds) {
  awaitTask(manager().initialize());
  auto first = manager().createWebView({});
  auto second = manager().createWebView({});
  EXPECT_EQ(first->localId(), 1);
  EXPECT_EQ(second->localId(), 2);
  EXPECT_EQ(manager().pendingCount(), 2);
  // Both creations are started before either is awaited, so they overlap and each reply has to
  // find its own controller.
  auto a = first->initialize(QStringLiteral("http://x/"), QSizeF(300, 200), 2.0);
  auto b = second->initialize(QStringLiteral("http://x/"), QSizeF(300, 200), 2.0);
  awaitTask(std::move(a));
  awaitTask(std::move(b));
  EXPECT_EQ(first->browserId(), 7);
  EXPECT_EQ(second->browserId(), 8);
  // No texture id was set, so the reply carries 100 + 8.
  EXPECT_EQ(second->textureId(), 108);
  EXPECT_TRUE(first->value());
  EXPECT_EQ(manager().pendingCount(), 0);
  // The order on the wire is address, pixel ratio, width, height.
  EXPECT_EQ(sent(QStringLiteral("create"))[0].arguments,
            EncodableValue(EncodableList{QStringLiteral("http://x/"), 2.0, 300.0, 200.0}));
  awaitTask(first->dispose());
  awaitTask(second->dispose());
}

TEST_F(WebviewBridgeTest, LoadStartRightBehindTheCreateReplyInjectsTheScriptsInOrder) {
  awaitTask(manager().initialize());
  std::optional<QCoro::Task<EncodableValue>> pendingLoad;
  // The load start is sent from within the "create" answer, the earliest moment the plug-in could
  // send it. The task is only stored here and awaited once initialize() is done; waiting inside
  // the callback would block the creation it depends on.
  plugin.afterCreate = [&](int id) { pendingLoad.emplace(plugin.channel().invokeMethod(QStringLiteral("onLoadStart"), loadStart(id))); };
  auto browser = manager().createWebView(scripts({QStringLiteral("shim()"), QStringLiteral("boot()")}));
  awaitTask(browser->initialize(QStringLiteral("http://x/"), QSizeF(10, 10), 1.0));
  ASSERT_TRUE(pendingLoad);
  EXPECT_TRUE(awaitTask(std::move(*pendingLoad)).isNull());
  // Both scripts have been sent by the time the load-start call is answered.
  const auto scriptsSent = sent(QStringLiteral("executeJavaScript"));
  ASSERT_EQ(scriptsSent.size(), 2u);
  EXPECT_EQ(scriptsSent[0].arguments, EncodableValue(EncodableList{std::int32_t(7), QStringLiteral("shim()")}));
  EXPECT_EQ(scriptsSent[1].arguments, EncodableValue(EncodableList{std::int32_t(7), QStringLiteral("boot()")}));

  // No load-end scripts exist; an unknown browser's load fails the call.
  callApp(QStringLiteral("onLoadEnd"), loadStart(7));
  EXPECT_EQ(sent(QStringLiteral("executeJavaScript")).size(), 2u);
  EXPECT_THROW(callApp(QStringLiteral("onLoadStart"), loadStart(99)), engine::PlatformException);
  awaitTask(browser->dispose());
}

TEST_F(WebviewBridgeTest, CallbacksReachOnlyKnownBrowsersWithTheirCallbacksSet) {
  awaitTask(manager().initialize());
  auto browser = manager().createWebView({});
  awaitTask(browser->initialize(QStringLiteral("http://x/"), QSizeF(10, 10), 1.0));
  QStringList seen;
  browser->setOnToolTip([&](QString text) { seen << QStringLiteral("tip ") + text; });
  browser->setOnCursorChanged([&](int type) { seen << QStringLiteral("cursor %1").arg(type); });
  browser->setOnFocusedNodeChanged([&](bool editable) { seen << QStringLiteral("focus %1").arg(editable); });
  browser->setOnImeCompositionRangeChanged(
      [&](int x, int y, int h) { seen << QStringLiteral("ime %1 %2 %3").arg(x).arg(y).arg(h); });
  // The unknown id 99 goes first and is answered with null like the known one, but adds nothing to
  // seen. Only 7 yields the four entries below.
  for (const int id : {99, 7}) {
    const auto bid = std::int32_t(id);
    EXPECT_TRUE(callApp(QStringLiteral("onTooltip"), {{QStringLiteral("browserId"), bid}, {QStringLiteral("text"), QStringLiteral("hi")}}).isNull());
    callApp(QStringLiteral("onCursorChanged"), {{QStringLiteral("browserId"), bid}, {QStringLiteral("type"), std::int32_t(2)}});
    callApp(QStringLiteral("onFocusedNodeChangeMessage"), {{QStringLiteral("browserId"), bid}, {QStringLiteral("editable"), true}});
    callApp(QStringLiteral("onImeCompositionRangeChangedMessage"),
            {{QStringLiteral("browserId"), bid}, {QStringLiteral("x"), std::int32_t(1)}, {QStringLiteral("y"), std::int32_t(2)}, {QStringLiteral("height"), std::int32_t(3)}});
  }
  EXPECT_EQ(seen, (QStringList{QStringLiteral("tip hi"), QStringLiteral("cursor 2"), QStringLiteral("focus 1"),
                               QStringLiteral("ime 1 2 3")}));
  // A number sent as text is refused with an error, not converted.
  EXPECT_THROW(callApp(QStringLiteral("onCursorChanged"), {{QStringLiteral("browserId"), std::int32_t(7)}, {QStringLiteral("type"), QStringLiteral("2")}}),
               engine::PlatformException);
  awaitTask(browser->dispose());
}

TEST_F(WebviewBridgeTest, CommandsCarryTheBrowserIdAndStopAfterDispose) {
  awaitTask(manager().initialize());
  auto browser = manager().createWebView({});
  awaitTask(browser->initialize(QStringLiteral("http://x/"), QSizeF(10, 10), 1.0));
  awaitTask(browser->reloadIgnoreCache());
  // Positions are rounded to whole pixels with halves away from zero: 2.5 becomes 3 and -2.5
  // becomes -3. The click below goes from (1.49, 0.5) to (1, 1).
  awaitTask(browser->setScrollDelta(QPointF(2.5, -2.5), 3, -4));
  awaitTask(browser->cursorClickDown(QPointF(1.49, 0.5)));
  EXPECT_EQ(sent(QStringLiteral("reloadIgnoreCache"))[0].arguments, EncodableValue(std::int32_t(7)));
  EXPECT_EQ(sent(QStringLiteral("setScrollDelta"))[0].arguments,
            EncodableValue(EncodableList{std::int32_t(7), std::int32_t(3), std::int32_t(-3), std::int32_t(3), std::int32_t(-4)}));
  EXPECT_EQ(sent(QStringLiteral("cursorClickDown"))[0].arguments,
            EncodableValue(EncodableList{std::int32_t(7), std::int32_t(1), std::int32_t(1)}));
  // Removing an id that no browser has must leave browser 7 registered.
  manager().removeWebView(0);
  EXPECT_TRUE(manager().holds(7));
  awaitTask(browser->dispose());
  // A repeated dispose() and a command after it both complete without an error and send nothing,
  // so one "close" is all that arrives.
  awaitTask(browser->dispose());
  awaitTask(browser->executeJavaScript(QStringLiteral("x")));
  EXPECT_EQ(sent(QStringLiteral("close")).size(), 1u);
  EXPECT_EQ(sent(QStringLiteral("close"))[0].arguments, EncodableValue(std::int32_t(7)));
  EXPECT_TRUE(sent(QStringLiteral("executeJavaScript")).empty());
  EXPECT_FALSE(manager().holds(7));
}

TEST_F(WebviewBridgeTest, AFailedCreationSettlesReadyAndLeavesNothingPending) {
  awaitTask(manager().initialize());
  // The reply counts as a success but holds a text where the browser id belongs, so the failure
  // comes from reading it and not from the channel.
  plugin.createReply = EncodableList{QStringLiteral("seven")};
  auto browser = manager().createWebView({});
  EXPECT_THROW(awaitTask(browser->initialize(QStringLiteral("http://x/"), QSizeF(10, 10), 1.0)), std::runtime_error);
  // dispose() reports the failed creation too instead of waiting for a browser that will not come.
  EXPECT_THROW(awaitTask(browser->dispose()), std::runtime_error);
  EXPECT_EQ(manager().pendingCount(), 0);
  EXPECT_FALSE(browser->value());
}

TEST_F(WebviewBridgeTest, QuitSendsQuit) {
  // No initialize() comes first: quitting does not depend on it.
  awaitTask(manager().quit());
  EXPECT_EQ(sent(QStringLiteral("quit")).size(), 1u);
}

} // namespace
} // namespace tarnwick::webview
