#include "kest/src/utils/clock.h"
#include "tests/kest/support/manual_clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

namespace kest {
namespace {

using namespace std::chrono_literals;
using Status = KestAnimationController::Status;

TEST(KestClock, ManualTimersFireInOrderAndCancelled) {
  test::ManualClock clock;
  QObject context;
  std::vector<int> fired;
  KestClock::singleShot(30ms, &context, [&] { fired.push_back(30); });
  KestClock::singleShot(10ms, &context, [&] { fired.push_back(10); });
  auto cancelled = KestClock::singleShot(20ms, &context, [&] { fired.push_back(20); });
  cancelled.cancel();
  {
    QObject gone;
    KestClock::singleShot(5ms, &gone, [&] { fired.push_back(5); });
  }
  const auto start = KestClock::now();
  clock.advance(29ms);
  EXPECT_EQ(fired, std::vector<int>({10}));
  clock.advance(1ms);
  EXPECT_EQ(fired, std::vector<int>({10, 30}));
  EXPECT_EQ(KestClock::now() - start, KestTime(30ms));
}

TEST(KestAnimationController, RunsOnTheManualClock) {
  test::ManualClock clock;
  KestAnimationController controller(200ms);
  std::vector<Status> statuses;
  QObject::connect(&controller, &KestAnimationController::statusChanged, &controller,
                   [&](Status s) { statuses.push_back(s); });
  controller.forward();
  EXPECT_EQ(controller.status(), Status::forward);
  clock.advance(100ms);
  EXPECT_NEAR(controller.value(), 0.5, 0.01);
  // Back from where it is, over the part of the duration that is left.
  controller.reverse();
  clock.advance(50ms);
  EXPECT_NEAR(controller.value(), 0.25, 0.01);
  clock.advance(60ms);
  EXPECT_EQ(controller.value(), 0.0);
  EXPECT_EQ(statuses, std::vector<Status>({Status::forward, Status::reverse, Status::dismissed}));
}

TEST(KestAnimationController, StartsFromZeroAfterTheAnimationTimerSatIdle) {
  test::ManualClock clock;
  KestAnimationController first(50ms);
  first.forward();
  clock.advance(100ms);
  ASSERT_EQ(first.status(), Status::completed);
  clock.advance(1000ms); // nothing runs; Qt stops its animation timer

  KestAnimationController next(200ms);
  next.forward();
  clock.advance(50ms);
  EXPECT_NEAR(next.value(), 0.25, 0.01);
}

TEST(KestAnimationController, ZeroDurationEndsAtOnce) {
  KestAnimationController controller(0ms);
  controller.forward();
  EXPECT_EQ(controller.value(), 1.0);
  EXPECT_EQ(controller.status(), Status::completed);
  controller.reverse();
  EXPECT_EQ(controller.status(), Status::dismissed);
}

TEST(KestAnimationController, RepeatRunsUntilStopped) {
  test::ManualClock clock;
  KestAnimationController controller(100ms);
  controller.repeat();
  clock.advance(250ms);
  EXPECT_TRUE(controller.isAnimating());
  EXPECT_NEAR(controller.value(), 0.5, 0.05);
  controller.stop();
  // Where it was, its status kept.
  const double stopped = controller.value();
  EXPECT_NEAR(stopped, 0.5, 0.05);
  EXPECT_EQ(controller.status(), Status::forward);
  clock.advance(50ms);
  EXPECT_EQ(controller.value(), stopped);
}

// Two ambient animations started apart report on the same ticks, half as
// often as a plain one; each still reads its exact value, and a finished
// ambient run reports its end.
TEST(KestAnimationController, AmbientAnimationsReportTogetherAtHalfTheRate) {
  test::ManualClock clock;
  KestAnimationController plain(1000ms), sweep(1000ms), spinner(300ms);
  sweep.setAmbient(true);
  spinner.setAmbient(true);
  std::map<const KestAnimationController *, std::vector<int>> reported;
  int tick = 0;
  for (auto *c : {&plain, &sweep, &spinner})
    QObject::connect(c, &KestAnimationController::valueChanged, c,
                     [&, c] { reported[c].push_back(tick); });
  plain.repeat();
  sweep.repeat();
  for (tick = 0; tick < 3; ++tick)
    clock.advance(16ms);
  spinner.repeat();
  reported[&spinner].clear(); // the start's own report
  for (; tick < 63; ++tick)
    clock.advance(16ms);
  const std::vector<int> &shared = reported[&sweep];
  EXPECT_NEAR(double(reported[&plain].size()) / shared.size(), 2.0, 0.2);
  EXPECT_GT(reported[&spinner].size(), 25u);
  for (int t : reported[&spinner])
    EXPECT_TRUE(std::count(shared.begin(), shared.end(), t)) << "the spinner reported alone at tick " << t;
  EXPECT_NEAR(sweep.value(), plain.value(), 1e-9);

  KestAnimationController fade(100ms);
  fade.setAmbient(true);
  std::vector<double> values;
  QObject::connect(&fade, &KestAnimationController::valueChanged, &fade,
                   [&](double v) { values.push_back(v); });
  fade.forward();
  clock.advance(200ms);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back(), 1.0);
  EXPECT_EQ(fade.status(), Status::completed);
}

// Destroyed while it runs, a controller reports neither a value nor an end:
// its listeners may be going too.
TEST(KestAnimationController, OneDestroyedWhileRunningReportsNothing) {
  test::ManualClock clock;
  int reports = 0;
  {
    KestAnimationController controller(100ms);
    QObject::connect(&controller, &KestAnimationController::valueChanged, [&] { ++reports; });
    QObject::connect(&controller, &KestAnimationController::statusChanged, [&] { ++reports; });
    controller.repeat();
    clock.advance(50ms);
    ASSERT_GT(reports, 0);
    reports = 0;
  }
  EXPECT_EQ(reports, 0);
}

// A scene replaced by a new one goes after the new one was made: the newest
// clock alive drives the animations, and once both are gone nothing points
// at either.
TEST(ManualClock, ClocksGoneInAnyOrderLeaveTheNewestServing) {
  auto first = std::make_unique<test::ManualClock>();
  auto second = std::make_unique<test::ManualClock>();
  first.reset();
  KestAnimationController controller(200ms);
  controller.forward();
  second->advance(100ms);
  EXPECT_NEAR(controller.value(), 0.5, 0.01);
  second.reset();
  EXPECT_EQ(KestClock::setBackend(nullptr), nullptr);
}

// A clock that goes in the turn its last animation stopped lets no real time
// into the next clock's animations, however long the machine takes between.
TEST(ManualClock, RealTimeBetweenClocksNeverReachesAnAnimation) {
  {
    test::ManualClock clock;
    KestAnimationController controller(200ms);
    controller.forward();
    clock.advance(50ms);
  }
  std::this_thread::sleep_for(40ms);
  test::ManualClock clock;
  KestAnimationController controller(200ms);
  controller.forward();
  clock.advance(100ms);
  EXPECT_DOUBLE_EQ(controller.value(), 0.5);
}

TEST(AfterFrame, RunsAfterTheQueuedEventsAndDiesWithItsContext) {
  QWidget widget;
  std::vector<QString> order;
  auto context = std::make_unique<QObject>();
  afterFrame(&widget, [&] { order.push_back("frame"); });
  afterFrame(context.get(), [&] { order.push_back("dropped"); });
  QMetaObject::invokeMethod(&widget, [&] { order.push_back("queued"); }, Qt::QueuedConnection);
  context.reset();
  test::ManualClock::flush();
  EXPECT_EQ(order, std::vector<QString>({"queued", "frame"}));
}

} // namespace
} // namespace kest
