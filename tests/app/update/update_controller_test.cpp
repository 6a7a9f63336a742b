/*
 * These tests run UpdateController against a scripted Host on the other end of a MessengerPair,
 * with FakeSession objects as the sessions whose busy state and stopping it handles. Data flows
 * both ways: the controller asks for the state and reports busy changes, and the host asks the app
 * to get ready for a relaunch. A Host answers from its fields, so a test must fill them before
 * create(), which already reads the state. UpdateState is checked first on its own, as parsed from
 * a reply and as text for the user. The last test passes an updater object, which takes the place
 * of the channel.
 */
#include "app/update/update_controller.h"

#include "core/host/errors.h"
#include "tests/app/update/fake_session.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>

namespace tarnwick::test {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodChannel;
using engine::PlatformException;

// Finishes at once, so tests that do not look at the settle step spend no time in it.
QCoro::Task<void> noSettle() { co_return; }

// The host program's end of the updates channel, scripted per test.
struct Host {
  explicit Host(engine::BinaryMessenger &end) : channel(end, UpdateController::kChannel) {
    // The handler captures this, so a Host has to stay at its address for as long as its channel
    // can be called.
    channel.setAsyncMethodCallHandler([this](MethodCall call) -> QCoro::Task<EncodableValue> {
      // Recorded before it is answered, so a refused call counts as well. Tests that compare
      // calls.size() rely on this.
      calls << call;
      if (call.method == QLatin1String("getState"))
        co_return state;
      // The exception is the host's way to refuse; the caller sees a failed call, not a value.
      if (call.method == QLatin1String("setAutomaticallyChecks") && refuseAutomatic)
        throw PlatformException(QStringLiteral("unavailable"), QStringLiteral("not started"));
      co_return EncodableValue();
    });
  }
  QStringList methods() const {
    QStringList out;
    for (const MethodCall &c : calls)
      out << c.method;
    return out;
  }
  MethodChannel channel;
  // An empty map is a valid reply in which every key is absent.
  EncodableValue state = EncodableMap{};
  bool refuseAutomatic = false;
  QList<MethodCall> calls;
};

TEST(UpdateStateTest, RepliesLabelsAndReasons) {
  // The flag is the text "true", not a bool. A value of the wrong type reads as false and does not
  // make the whole reply fail.
  const UpdateState typed = UpdateState::fromReply(EncodableMap{{QStringLiteral("configured"), EncodableValue("true")},
                                                                {QStringLiteral("currentVersion"), "0.4.1"},
                                                                {QStringLiteral("lastCheck"), std::int64_t(1000)}});
  EXPECT_FALSE(typed.configured);
  // The reply carries milliseconds since the epoch, so 1000 is one second after it.
  EXPECT_EQ(typed.lastCheck, QDateTime::fromMSecsSinceEpoch(1000));
  // 100,000,000 days of 86,400,000 ms make 8,640,000,000,000,000; this value is one more. It
  // throws, where the flag of the wrong type above was merely ignored.
  EXPECT_THROW(UpdateState::fromReply(EncodableMap{{QStringLiteral("lastCheck"), std::int64_t(8640000000000001)}}),
               FormatException);

  // The build number only adds to a version: with no version, build 4 is left out and the label is
  // "Unknown version".
  struct Case {
    QString version, build, label;
  } cases[] = {{QStringLiteral("0.4.1"), QString(), QStringLiteral("Version 0.4.1")},
               {QStringLiteral("0.4.1"), QStringLiteral("4"), QStringLiteral("Version 0.4.1 (build 4)")},
               {QString(), QStringLiteral("4"), QStringLiteral("Unknown version")}};
  for (const Case &c : cases) {
    UpdateState s;
    s.currentVersion = c.version;
    s.currentBuild = c.build;
    EXPECT_EQ(s.versionLabel(), c.label);
  }
  UpdateState s;
  EXPECT_EQ(s.unavailableReason(), QStringLiteral("unavailable in this build"));
  // Being configured is not enough: a translocated app still cannot check, and the reason changes
  // from the build to the place it runs from.
  s.configured = s.translocated = true;
  EXPECT_FALSE(s.canCheck());
  EXPECT_EQ(s.unavailableReason(), QStringLiteral("move to Applications first"));
  s.translocated = false;
  EXPECT_EQ(s.unavailableReason(), std::nullopt);
  // Equal states must hash alike, and a copy is equal to its source.
  EXPECT_EQ(qHash(s), qHash(UpdateState(s)));
  EXPECT_NE(s, s.copyWith(true));
}

TEST(UpdateControllerTest, WithoutAHostTheStateStaysDefaultSilently) {
  // The capture has to exist before create(), or it would miss the start-up line.
  LogCapture log;
  engine::MessengerPair pair;
  // Nobody listens on the host end, so the state request finds no handler. That is no error here:
  // the defaults stay and no failure is logged.
  auto controller = awaitTask(UpdateController::create(pair.appEnd(), {}, noSettle));
  EXPECT_EQ(controller->state(), UpdateState());
  EXPECT_EQ(controller->state().versionLabel(), QStringLiteral("Unknown version"));
  EXPECT_EQ(log.lines().size(), 1); // the start-up line only
  EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("UpdateController: configured=false canCheck=false")));
}

TEST(UpdateControllerTest, BusyIsSentOncePerChange) {
  engine::MessengerPair pair;
  Host host(pair.hostEnd());
  FakeSession server, agent;
  auto controller = awaitTask(UpdateController::create(pair.appEnd(), {&server, &agent}, noSettle));
  // Three equal reports make one message. The flag covers both sessions together: true from the
  // server, false when it ends, true again from the agent.
  server.setBusy(true);
  server.setBusy(true);
  server.setBusy(true);
  server.setBusy(false);
  agent.setBusy(true);
  // The messages arrive asynchronously, so the test waits for them. Four calls are one getState
  // from create() and three busy changes.
  ASSERT_TRUE(waitUntil([&] { return host.calls.size() == 4; }));
  QList<bool> sent;
  for (const MethodCall &c : host.calls)
    if (c.method == QLatin1String("setSessionBusy"))
      sent << *c.arguments.find(QStringLiteral("busy"))->get<bool>();
  EXPECT_EQ(sent, (QList<bool>{true, false, true}));

  controller->dispose();
  // This is a real change from true to false and would be a fifth call if the controller still
  // listened. That nothing comes can only be shown by letting the wait run out.
  agent.setBusy(false);
  EXPECT_FALSE(waitUntil([&] { return host.calls.size() > 4; }, std::chrono::milliseconds(100)));
}

TEST(UpdateControllerTest, ARefusedSwitchShowsAtOnceThenFallsBack) {
  LogCapture log;
  engine::MessengerPair pair;
  Host host(pair.hostEnd());
  host.state = EncodableMap{{QStringLiteral("configured"), true}, {QStringLiteral("automaticallyChecks"), false}};
  host.refuseAutomatic = true;
  auto controller = awaitTask(UpdateController::create(pair.appEnd(), {}, noSettle));
  QList<bool> seen;
  QObject::connect(controller.get(), &UpdateController::changed, controller.get(),
                   [&] { seen << controller->state().automaticallyChecks; });
  // Not awaited yet: a QCoro task runs on its own up to its first suspension, so the new value
  // must be visible before the host has replied.
  auto running = controller->setAutomaticallyChecks(true);
  EXPECT_EQ(seen, QList<bool>{true});
  awaitTask(std::move(running));
  // The refusal puts the old value back and signals a second time, so a bound switch returns to
  // off.
  EXPECT_EQ(seen, (QList<bool>{true, false}));
  EXPECT_EQ(log.lines().filter(QStringLiteral("UpdateController: setAutomaticallyChecks failed: ")).size(), 1)
      << log.lines().join(u'|').toStdString();
}

TEST(UpdateControllerTest, ABadLastCheckGivesTheDefaultStateAndALogLine) {
  LogCapture log;
  engine::MessengerPair pair;
  Host host(pair.hostEnd());
  // 9e15 lies beyond the limit tested in UpdateStateTest. One bad field discards the whole reply,
  // so configured=true is lost too and the state equals the default.
  host.state = EncodableMap{{QStringLiteral("configured"), true}, {QStringLiteral("lastCheck"), std::int64_t(9e15)}};
  auto controller = awaitTask(UpdateController::create(pair.appEnd(), {}, noSettle));
  EXPECT_EQ(controller->state(), UpdateState());
  EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("UpdateController: getState failed: ")));
}

TEST(UpdateControllerTest, RelaunchAnswersTrueAfterTheTeardownAndTheSettle) {
  engine::MessengerPair pair;
  Host host(pair.hostEnd());
  // The server throws while it is stopped. The agent must be stopped all the same, and the answer
  // must still be true, or one failing session would block the relaunch.
  FakeSession server(FakeSession::Stop::throws), agent;
  bool settled = false;
  auto controller = awaitTask(UpdateController::create(pair.appEnd(), {&server, &agent}, [&]() -> QCoro::Task<void> {
    settled = true;
    co_return;
  }));
  const engine::MethodResponse answer = awaitTask(host.channel.call(QStringLiteral("prepareForRelaunch")));
  EXPECT_EQ(answer.kind, engine::MethodResponse::Kind::success);
  EXPECT_EQ(answer.value, EncodableValue(true));
  // Once the answer is there, each session has been stopped exactly once and the settle step has
  // run.
  EXPECT_EQ(server.stops, 1);
  EXPECT_EQ(agent.stops, 1);
  EXPECT_TRUE(settled);
  // A method the controller does not know is answered with success and a null value, so it differs
  // from having no handler at all.
  const engine::MethodResponse other = awaitTask(host.channel.call(QStringLiteral("somethingElse")));
  EXPECT_EQ(other.kind, engine::MethodResponse::Kind::success);
  EXPECT_TRUE(other.value.isNull());

  // Destroying the controller takes its handler off the channel, so the same call now gets
  // notImplemented.
  controller.reset();
  EXPECT_EQ(awaitTask(host.channel.call(QStringLiteral("prepareForRelaunch"))).kind,
            engine::MethodResponse::Kind::notImplemented);
}

TEST(UpdateControllerTest, OnLinuxTheUpdaterAnswersAndNoBusyFlagIsSent) {
  // Keeps the switch in a field, so that a later state() reports what was set.
  struct Updater : LinuxUpdaterView {
    QCoro::Task<UpdateState> state() override {
      UpdateState s;
      s.configured = true;
      s.currentVersion = QStringLiteral("0.4.1");
      s.automaticallyChecks = automatic;
      co_return s;
    }
    QCoro::Task<void> setAutomaticallyChecks(bool enabled) override {
      automatic = enabled;
      co_return;
    }
    bool automatic = false;
  } updater;
  engine::MessengerPair pair;
  Host host(pair.hostEnd());
  FakeSession server;
  // Set before create(), so a controller that passed on the busy flag would have something to send
  // from the start.
  server.busy = true;
  auto controller = awaitTask(UpdateController::create(pair.appEnd(), {&server, nullptr, nullptr, nullptr, &updater}, noSettle));
  EXPECT_TRUE(controller->state().configured);
  awaitTask(controller->setAutomaticallyChecks(true));
  EXPECT_TRUE(controller->state().automaticallyChecks);
  // Not even getState went over the channel: state and switch both went through the updater.
  EXPECT_TRUE(host.calls.isEmpty());
}

} // namespace
} // namespace tarnwick::test
