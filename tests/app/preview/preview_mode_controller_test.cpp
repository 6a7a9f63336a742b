/*
 * Checks how PreviewModeController turns view mode, brightness and minimise changes into flags,
 * change notices and calls on the window channel. The fixture joins the controller's channel to a
 * host handler through one messenger pair; the handler records what arrives in `calls`, and the
 * changed signal counts into `notified`. A test acts on the controller, runs methods() so that the
 * sent calls land, and only then reads `calls` by index. Tests that expect no traffic rely on the
 * same round trip, because an empty list proves nothing before it.
 */
#include "app/preview/preview_mode_controller.h"

#include "core/async/async.h"
#include "tests/support/test_support.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::preview {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using kest::Brightness;
using test::waitUntil;

// The argument map expected from enterCompact and updateCompactGeometry. Turning the phone swaps
// only the two aspect values, 416 by 870 becoming 870 by 416; the chrome sizes and the minimum
// width stay as they are.
EncodableValue geometryArgs(double w, double h) {
  return EncodableMap{{QStringLiteral("aspectWidth"), w},   {QStringLiteral("aspectHeight"), h},
                      {QStringLiteral("chromeWidth"), 80.0}, {QStringLiteral("chromeHeight"), 134.0},
                      {QStringLiteral("minWidth"), 320.0}};
}

class PreviewModeControllerTest : public ::testing::Test {
protected:
  void SetUp() override {
    host.setMethodCallHandler([this](const MethodCall &call, const engine::MethodReply &reply) {
      calls.push_back(call);
      reply.success();
    });
    QObject::connect(&controller, &PreviewModeController::changed, &controller, [this] { ++notified; });
  }
  // Round-trips a marker call, started from a later turn, so every window
  // call sent before it has landed; answers the methods without the markers.
  std::vector<QString> methods() {
    // Same end and same channel name as the window calls, so the marker reaches the same host
    // handler and is recorded behind them.
    engine::MethodChannel probe(pair.appEnd(), windowChannelName);
    bool done = false;
    QObject context;
    QMetaObject::invokeMethod(
        &context,
        [&] {
          // The coroutine takes the channel as a parameter, not as a capture: parameters live in
          // its frame, while the captures of this temporary lambda would be gone at the first
          // suspension.
          detach([](engine::MethodChannel probe, bool &done) -> QCoro::Task<void> {
            co_await probe.call(QStringLiteral("marker"));
            done = true;
          }(probe, done), QStringLiteral("marker"));
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(waitUntil([&] { return done; }));
    // Erased from `calls` itself, so a test's indices match the returned list. Nothing else is
    // cleared: a second methods() lists everything since the test began.
    std::erase_if(calls, [](const MethodCall &c) { return c.method == QLatin1String("marker"); });
    std::vector<QString> out;
    for (const auto &c : calls)
      out.push_back(c.method);
    return out;
  }

  // Declared first because the members below take its ends, or each other, in their initialisers.
  engine::MessengerPair pair;
  engine::MethodChannel host{pair.hostEnd(), windowChannelName};
  CompactWindowChannel channel{pair.appEnd()};
  PreviewModeController controller{channel};
  std::vector<MethodCall> calls;
  int notified = 0;
};

TEST_F(PreviewModeControllerTest, StartsAsAnUprightLightPhone) {
  EXPECT_EQ(controller.viewMode(), PreviewViewMode::phonePortrait);
  EXPECT_EQ(controller.previewBrightness(), Brightness::light);
  EXPECT_FALSE(controller.minimized());
  EXPECT_FALSE(controller.compactWindow());
  EXPECT_EQ(toString(CompactResizeCorner::bottomRight), QStringLiteral("CompactResizeCorner.bottomRight"));
  EXPECT_EQ(toString(PreviewViewMode::phoneLandscape), QStringLiteral("PreviewViewMode.phoneLandscape"));
}

TEST_F(PreviewModeControllerTest, AMinimisedDesktopBecomesCompactAsAPhone) {
  // The window is compact only while it is both minimised and showing a phone, so a minimised
  // desktop sets one flag and sends nothing.
  controller.setViewMode(PreviewViewMode::desktop);
  controller.minimize();
  EXPECT_TRUE(controller.minimized());
  EXPECT_FALSE(controller.compactWindow());
  // One notice for the change to desktop, one for minimising.
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(methods().empty());

  // The controller is still minimised, so choosing a phone enters compact at once. Turning it
  // updates the geometry, and going back to desktop leaves compact but stays minimised.
  controller.setViewMode(PreviewViewMode::phonePortrait);
  EXPECT_TRUE(controller.compactWindow());
  controller.setViewMode(PreviewViewMode::phoneLandscape);
  controller.setViewMode(PreviewViewMode::desktop);
  EXPECT_TRUE(controller.minimized());
  EXPECT_EQ(methods(), (std::vector<QString>{QStringLiteral("enterCompact"), QStringLiteral("updateCompactGeometry"),
                                             QStringLiteral("exitCompact")}));
  EXPECT_EQ(calls[0].arguments, geometryArgs(416, 870));
  EXPECT_EQ(calls[1].arguments, geometryArgs(870, 416));
  EXPECT_TRUE(calls[2].arguments.isNull());
}

TEST_F(PreviewModeControllerTest, CallsThatChangeNothingNeitherNotifyNorSend) {
  // The controller starts expanded, upright and light, so each of these three calls asks for the
  // state it already has.
  controller.expand();
  controller.setViewMode(PreviewViewMode::phonePortrait);
  controller.setPreviewBrightness(Brightness::light);
  EXPECT_EQ(notified, 0);
  // A brightness change is announced to listeners but sends nothing to the window.
  controller.setPreviewBrightness(Brightness::dark);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(methods().empty());
}

TEST_F(PreviewModeControllerTest, ToggleEntersAndLeavesAndHandlesCarryTheCornerName) {
  controller.toggleMinimized();
  controller.toggleMinimized();
  controller.startWindowDrag();
  controller.startWindowResize(CompactResizeCorner::bottomRight);
  controller.showResizeCursor(CompactResizeCorner::topLeft);
  // The cursor call leaves from a later turn than the calls around it.
  controller.startWindowDrag();
  EXPECT_EQ(methods(), (std::vector<QString>{QStringLiteral("enterCompact"), QStringLiteral("exitCompact"),
                                             QStringLiteral("startDrag"), QStringLiteral("startResize"),
                                             QStringLiteral("startDrag"), QStringLiteral("showResizeCursor")}));
  // The handle calls carry the bare corner name, without the "CompactResizeCorner." prefix that
  // toString gives.
  EXPECT_EQ(calls[3].arguments, EncodableValue(EncodableMap{{QStringLiteral("corner"), QStringLiteral("bottomRight")}}));
  EXPECT_EQ(calls[5].arguments, EncodableValue(EncodableMap{{QStringLiteral("corner"), QStringLiteral("topLeft")}}));
}

TEST_F(PreviewModeControllerTest, WithoutAHostAFailedCallLeavesOneDebugLineAndTheFlags) {
  // With the handler removed, the call sent by minimize() has nobody to answer it and fails.
  host.setMethodCallHandler({});
  // Static because a Qt message handler is a plain function pointer, so the lambda can't capture;
  // cleared in case the test is repeated in one process.
  static QStringList lines;
  lines.clear();
  const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (text.startsWith(QStringLiteral("Compact window call failed: ")))
      lines << QStringLiteral("%1 %2").arg(int(type)).arg(text);
  });
  // Debug output of this category must be switched on, or the line would be dropped before it
  // reaches the handler.
  QLoggingCategory::setFilterRules(QStringLiteral("tarnwick.preview.debug=true"));
  controller.minimize();
  EXPECT_TRUE(waitUntil([] { return !lines.isEmpty(); }));
  // The result is discarded; this only gives a second line time to show up before the count.
  methods();
  // Restored before the ASSERT, which would otherwise return early and leave the test's handler
  // installed.
  qInstallMessageHandler(previous);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("%1 ").arg(int(QtDebugMsg))));
  // The failed call doesn't roll the state back.
  EXPECT_TRUE(controller.compactWindow());
}

} // namespace
} // namespace tarnwick::preview
