/*
 * Tests a value that is settled once and awaited by many coroutines, with a log showing when and
 * in which order they resume.
 */
#include "core/async/one_shot.h"

#include "tests/support/await_task.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace tarnwick {
namespace {

// The shot comes by value, yet settling the test's own object wakes this coroutine: copies share
// one state.
QCoro::Task<void> record(OneShot<int> shot, std::vector<QString> *log, QString name) {
  const int value = co_await shot;
  log->push_back(name + QString::number(value));
}

TEST(OneShotTest, WaitersResumeFromTheEventLoopInOrderNeverInsideSettle) {
  OneShot<int> shot;
  std::vector<QString> log;
  record(shot, &log, QStringLiteral("a"));
  record(shot, &log, QStringLiteral("b"));
  EXPECT_TRUE(shot.settle(7));
  EXPECT_TRUE(log.empty()) << "a waiter ran inside settle";
  // The second settle is refused and 8 is lost, so both waiters log 7.
  EXPECT_FALSE(shot.settle(8));
  ASSERT_TRUE(test::waitUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("a7"), QStringLiteral("b7")}));
  EXPECT_EQ(shot.value(), 7);
}

TEST(OneShotTest, AWaitAfterTheSettleDoesNotSuspend) {
  OneShot<void> shot;
  shot.settle();
  bool done = false;
  [](OneShot<void> shot, bool *done) -> QCoro::Task<void> {
    co_await shot;
    *done = true;
  }(shot, &done);
  // Checked without turning the event loop.
  EXPECT_TRUE(done);
}

} // namespace
} // namespace tarnwick
