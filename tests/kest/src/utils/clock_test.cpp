#include "kest/src/utils/clock.h"
#include "tests/kest/support/manual_clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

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
