/*
 * Tests the app's side of the host channels by playing the host program over an in-memory
 * messenger pair. The lifecycle tests send requestExit and endSession and watch the reply, the
 * exit handler, the event loop counter and the log. The notification tests go the other way: the
 * app sends and a scripted host handler records the call and replies. Two last tests cover process
 * exit. Several handlers and flags are globals, so the fixtures set them up and must reset them
 * between tests.
 */
#include "app/platform/host_channels/process_exit.h"
#include "app/platform/host_channels/studio_notifications.h"
#include "app/platform/host_channels/window_close_handler.h"

#include "core/async/one_shot.h"
#include "engine/method_channel.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>


using namespace tarnwick;
using namespace tarnwick::engine;
using tarnwick::test::awaitTask;
using tarnwick::test::waitUntil;

namespace {

// A Qt message handler is a plain function without state, so it reaches the running fixture's list
// through this global.
QStringList *capturedLines = nullptr;
void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message) {
  // Keeps only this category, so unrelated Qt messages cannot upset the exact line comparisons.
  // Other messages are dropped, not passed on.
  if (capturedLines && QByteArray(context.category) == "tarnwick.host_channels")
    capturedLines->append(message);
}

// The host program's end of the lifecycle channel, as the window sends it.
class LifecycleTest : public ::testing::Test {
protected:
  void SetUp() override {
    capturedLines = &lines;
    previousHandler = qInstallMessageHandler(captureMessage);
    // Counts the request instead of ending a real loop, which the test itself still needs.
    broker.setEndEventLoop([this] { ++loopsEnded; });
    installWindowCloseHandler(messenger.appEnd(), broker);
  }
  void TearDown() override {
    // Must go back before lines is destroyed, or a later message would be appended to a dead list.
    qInstallMessageHandler(previousHandler);
    capturedLines = nullptr;
    // This global outlives the test, and the lambda stored in it captures the test's locals by
    // reference. Left in place, the next endSession would call into a dead stack frame.
    endSessionHandler = nullptr;
    exitRequestRunning = false;
  }

  // Sends from the host end and collects the reply when it arrives.
  std::shared_ptr<std::optional<MethodResponse>> send(const QString &method) {
    // Shared because the reply may arrive after send has returned; the coroutine holds its own
    // reference.
    auto reply = std::make_shared<std::optional<MethodResponse>>();
    // The returned task is dropped on purpose. A QCoro task starts at once and runs on without its
    // Task object.
    collect(host.call(method), reply);
    return reply;
  }
  // Static and with parameters by value, so the coroutine frame owns all it needs while suspended.
  static QCoro::Task<> collect(QCoro::Task<MethodResponse> call,
                               std::shared_ptr<std::optional<MethodResponse>> reply) {
    *reply = co_await std::move(call);
  }

  // Declared before host, which is built from its host end and must be destroyed first.
  MessengerPair messenger;
  MethodChannel host{messenger.hostEnd(), lifecycleChannelName};
  ExitRequestBroker broker;
  int loopsEnded = 0;
  QStringList lines;
  QtMessageHandler previousHandler = nullptr;
};

} // namespace

TEST_F(LifecycleTest, SecondRequestExitWhileOneRunsIsAnsweredAtOnce) {
  // Stays unsettled to hold the first request inside its handler while the second one arrives.
  OneShot<void> teardown;
  int asked = 0;
  broker.setExitHandler([&]() -> QCoro::Task<AppExitResponse> {
    ++asked;
    co_await teardown;
    co_return AppExitResponse::exit;
  });

  auto first = send(QStringLiteral("requestExit"));
  // Makes sure the first request has reached the handler; without this the second might not
  // overlap it.
  ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
  EXPECT_TRUE(exitRequestRunning);
  auto second = send(QStringLiteral("requestExit"));
  ASSERT_TRUE(waitUntil([&] { return second->has_value(); }));
  EXPECT_EQ((*second)->kind, MethodResponse::Kind::success);
  // The second request has its answer while the first still waits, and asked stays at 1, so the
  // teardown was not started twice.
  EXPECT_FALSE(first->has_value());
  EXPECT_EQ(asked, 1);

  teardown.settle();
  ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
  EXPECT_EQ((*first)->kind, MethodResponse::Kind::success);
  EXPECT_TRUE((*first)->value.isNull());
  // Two requests were answered but the loop ended once, and the single log line below shows that
  // the second request logged nothing.
  EXPECT_EQ(loopsEnded, 1);
  EXPECT_FALSE(exitRequestRunning);
  EXPECT_EQ(lines, QStringList{QStringLiteral("Window closed: running the exit teardown.")});
}

TEST_F(LifecycleTest, CancelledExitKeepsTheLoopAndFailedExitClearsTheGuard) {
  int asked = 0;
  broker.setExitHandler([&]() -> QCoro::Task<AppExitResponse> {
    // The first attempt throws and the second cancels, so one handler covers both outcomes.
    if (++asked == 1)
      throw std::runtime_error("teardown broke");
    co_return AppExitResponse::cancel;
  });

  const MethodResponse failed = awaitTask(host.call(QStringLiteral("requestExit")));
  EXPECT_EQ(failed.kind, MethodResponse::Kind::error);
  // The exception text travels back to the host as the error message.
  EXPECT_EQ(failed.message, QStringLiteral("teardown broke"));
  // If the guard stayed set after the throw, the next request would get the shortcut answer and
  // asked would stop at 1.
  EXPECT_FALSE(exitRequestRunning);

  // A new attempt, not the "already running" shortcut.
  const MethodResponse cancelled = awaitTask(host.call(QStringLiteral("requestExit")));
  EXPECT_EQ(cancelled.kind, MethodResponse::Kind::success);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(loopsEnded, 0);
}

TEST_F(LifecycleTest, EndSessionWaitsForTheShellsHandler) {
  // No handler is set yet. The host still gets a success reply, so it is not left waiting.
  const MethodResponse early = awaitTask(host.call(QStringLiteral("endSession")));
  EXPECT_EQ(early.kind, MethodResponse::Kind::success);

  OneShot<void> teardown;
  int runs = 0;
  endSessionHandler = [&]() -> QCoro::Task<AppExitResponse> {
    ++runs;
    co_await teardown;
    co_return AppExitResponse::exit;
  };
  // Uses send rather than awaitTask, because this reply cannot come until teardown is settled
  // further down.
  auto reply = send(QStringLiteral("endSession"));
  ASSERT_TRUE(waitUntil([&] { return runs == 1; }));
  EXPECT_FALSE(reply->has_value());
  teardown.settle();
  ASSERT_TRUE(waitUntil([&] { return reply->has_value(); }));
  EXPECT_EQ((*reply)->kind, MethodResponse::Kind::success);
  // The handler returned exit, yet the loop is not ended: endSession only runs the teardown and
  // replies.
  EXPECT_EQ(loopsEnded, 0);
  // One line for each request, including the early one that had no handler.
  EXPECT_EQ(lines.size(), 2);
}

// The line names Windows only where Windows ends the session.
TEST_F(LifecycleTest, TheEndSessionLineNamesWhatEndsIt) {
  const struct {
    HostOs os;
    QString line;
  } cases[] = {
      {HostOs::windows, QStringLiteral("Windows is ending the session: running the exit teardown.")},
      {HostOs::linux, QStringLiteral("The desktop session is ending: running the exit teardown.")},
  };
  for (const auto &c : cases) {
    // Drops the line of the previous case, since the comparison below expects exactly one.
    lines.clear();
    // Installs over the handler from SetUp to change the platform. One line per call shows that
    // only the newest handler answers.
    installWindowCloseHandler(messenger.appEnd(), broker, HostPlatform(c.os));
    EXPECT_EQ(awaitTask(host.call(QStringLiteral("endSession"))).kind, MethodResponse::Kind::success);
    EXPECT_EQ(lines, QStringList{c.line});
  }
}

TEST_F(LifecycleTest, OtherMethodsAreNotImplemented) {
  EXPECT_EQ(awaitTask(host.call(QStringLiteral("foo"))).kind, MethodResponse::Kind::notImplemented);
  // An unknown method must not log a teardown line either, as no teardown runs.
  EXPECT_TRUE(lines.isEmpty());
}

namespace {

// The host program's end of the notifications channel.
class NotificationsTest : public ::testing::Test {
protected:
  // StudioNotifications takes no messenger argument, so the test puts its own in the default
  // place. TearDown clears it before the member is destroyed.
  void SetUp() override { setDefaultBinaryMessenger(&messenger.appEnd()); }
  void TearDown() override { setDefaultBinaryMessenger(nullptr); }

  void answerWith(MethodResponse response) {
    // The channel object is a temporary; the handler stays registered with the messenger after it
    // is gone. Calling answerWith again replaces the reply.
    MethodChannel(messenger.hostEnd(), notificationsChannelName)
        .setMethodCallHandler([this, response](const MethodCall &call, const MethodReply &reply) {
          calls.push_back(call);
          reply.send(response);
        });
  }

  MessengerPair messenger;
  std::vector<MethodCall> calls;
};

// Builds the whole expected map, so a missing, extra or renamed key fails the comparison.
EncodableValue showArguments(const QString &body, bool force) {
  return EncodableValue(EncodableMap{{QStringLiteral("title"), EncodableValue("Tarnwick")},
                                     {QStringLiteral("body"), EncodableValue(body)},
                                     {QStringLiteral("force"), EncodableValue(force)}});
}

} // namespace

TEST_F(NotificationsTest, SendsTheShowMapAndIgnoresErrorReplies) {
  answerWith(MethodResponse::success());
  awaitTask(StudioNotifications::show(QStringLiteral("Could not open the project in Code."), true));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, QStringLiteral("show"));
  EXPECT_EQ(calls[0].arguments, showArguments(QStringLiteral("Could not open the project in Code."), true));

  // The host did receive the call but refused it; show swallows that, unlike the missing handler
  // in the next test.
  answerWith(MethodResponse::error(QStringLiteral("bad_arguments"), QStringLiteral("Expected a map.")));
  EXPECT_NO_THROW(awaitTask(StudioNotifications::show(QStringLiteral("x"))));
}

TEST_F(NotificationsTest, MissingHostHandlerReachesTheCaller) {
  // answerWith was not called, so nothing listens at the host end, and this failure is passed on
  // to the caller.
  EXPECT_THROW(awaitTask(StudioNotifications::show(QStringLiteral("x"))), MissingPluginException);
}

TEST_F(NotificationsTest, AgentTaskCompletedTrimsOrFallsBack) {
  answerWith(MethodResponse::success());
  // Missing and blank summaries both give the fallback text. "  Fixed the build.\n" loses its
  // outer spaces and newline but keeps the inner ones.
  const std::vector<std::pair<std::optional<QString>, QString>> cases = {
      {QStringLiteral("   "), QStringLiteral("Agent finished working.")},
      {std::nullopt, QStringLiteral("Agent finished working.")},
      {QStringLiteral("  Fixed the build.\n"), QStringLiteral("Fixed the build.")},
  };
  for (const auto &[summary, body] : cases) {
    // calls keeps growing across cases, so it is emptied for the size check and calls[0] to refer
    // to this case.
    calls.clear();
    awaitTask(StudioNotifications::agentTaskCompleted(summary));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, showArguments(body, false));
  }
}

TEST(ProcessExit, SettleIsImmediateOffWindows) {
  auto task = settleAfUnixSockets(HostPlatform(HostOs::linux));
  // Ready straight away means the coroutine finished without suspending. The Windows task below is
  // only checked for being pending, not awaited, so the test does not spend the delay.
  EXPECT_TRUE(task.isReady());
  EXPECT_FALSE(settleAfUnixSockets(HostPlatform(HostOs::windows)).isReady());
}

TEST(ProcessExitDeathTest, QuitAppEndsWithCodeZero) {
  // This style runs the test binary afresh for the child, so threads started by earlier tests
  // cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Passes only if the child exits with code 0 and its stderr matches the text. The printed line
  // shows that the child got as far as quitApp, and a quitApp that returned would fail the test.
  EXPECT_EXIT(
      {
        std::fputs("about to quit\n", stderr);
        quitApp();
      },
      ::testing::ExitedWithCode(0), "about to quit");
}
