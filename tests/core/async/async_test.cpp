/*
 * Tests the coroutine helpers that put a limit on a task, wait for a signal, detach a task or tie
 * it to an owner. Small coroutines on real timers supply the values and failures, and awaitTask
 * turns the event loop until the helper under test has answered. Since the clock is real, each
 * case rests on a wide gap between the wait that should end first and the one that should not.
 */
#include "core/async/async.h"

#include "tests/support/await_task.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <qcorotimer.h>

#include <stdexcept>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delay);
  co_await timer;
  co_return value;
}

// The wait comes first, so the exception arises after a suspension and has to travel through the
// awaiting task.
QCoro::Task<int> failAfter(std::chrono::milliseconds delay) {
  co_await valueAfter(delay, 0);
  throw std::runtime_error("broken");
}

class Sender : public QObject {
  Q_OBJECT
signals:
  void fired();
};

// A task that beats its limit answers its value (10 ms against 2 s gives 4), and one that loses
// answers none. A task's own exception passes through, and a void task has no value to give, so it
// answers true.
TEST(WithTimeoutTest, AnswersTheValueNoneOrTheError) {
  EXPECT_EQ(test::awaitTask(withTimeout(valueAfter(10ms, 4), 2s)), std::optional<int>(4));
  EXPECT_EQ(test::awaitTask(withTimeout(valueAfter(2s, 4), 30ms)), std::nullopt);
  EXPECT_THROW(test::awaitTask(withTimeout(failAfter(10ms), 2s)), std::runtime_error);
  EXPECT_TRUE(test::awaitTask(withTimeout([]() -> QCoro::Task<void> { co_return; }(), 1s)));
}

// Coarse timers may fire up to 5 % early, and where in the clock's
// millisecond a wait starts decides whether they do. Waits started across a
// spread of phases must all last at least their limit.
TEST(TimeLimitTest, NeverEndsEarly) {
  for (int phase = 0; phase < 6; ++phase) {
    QElapsedTimer clock;
    // The limits run 120, 157, 194, 231, 268 and 305 ms.
    const auto limit = std::chrono::milliseconds(120 + 37 * phase);
    clock.start();
    EXPECT_EQ(test::awaitTask(withTimeout(valueAfter(5s, 1), limit)), std::nullopt);
    EXPECT_GE(clock.elapsed(), limit.count()) << "withTimeout at phase " << phase;

    Sender sender;
    clock.restart();
    EXPECT_FALSE(test::awaitTask(waitForSignal(&sender, &Sender::fired, limit)));
    EXPECT_GE(clock.elapsed(), limit.count()) << "waitForSignal at phase " << phase;
    // Step the phase by a prime number of milliseconds.
    test::awaitTask(valueAfter(std::chrono::milliseconds(7 * phase + 3), 0));
  }
}

TEST(WaitForSignalTest, SignalFirstIsTrueDestroyedSenderIsFalse) {
  Sender sender;
  QTimer::singleShot(10ms, &sender, [&] { emit sender.fired(); });
  EXPECT_TRUE(test::awaitTask(waitForSignal(&sender, &Sender::fired, 5s)));

  // The sender goes while the wait is still on it, so the wait has to end without touching it
  // again.
  auto *doomed = new Sender;
  QTimer::singleShot(10ms, doomed, [doomed] { doomed->deleteLater(); });
  EXPECT_FALSE(test::awaitTask(waitForSignal(doomed, &Sender::fired, 5s)));
}

TEST(WaitForSignalTest, ASignalAndTheLimitInOneTurnResumeOnce) {
  Sender sender;
  int resumed = 0;
  // The lambda takes pointers as arguments instead of capturing. Arguments are copied into the
  // coroutine's frame, while the closure itself is gone at the end of this statement.
  [](Sender *sender, int *resumed) -> QCoro::Task<void> {
    co_await waitForSignal(sender, &Sender::fired, 0ms);
    ++*resumed;
  }(&sender, &resumed);
  emit sender.fired();
  test::awaitTask(valueAfter(50ms, 0));
  EXPECT_EQ(resumed, 1);
}

TEST(DetachTest, AFailingTaskIsLoggedWithItsContext) {
  // A message handler is a plain function pointer, so its lambda cannot capture and needs a static
  // list.
  static QStringList messages;
  messages.clear();
  auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
    messages << text;
  });
  detach(failAfter(5ms), QStringLiteral("Refresh"));
  const bool logged = test::waitUntil([] { return !messages.isEmpty(); }, 5s);
  // Put back before the assertion, which would leave the test with the handler still installed.
  qInstallMessageHandler(previous);
  ASSERT_TRUE(logged);
  EXPECT_EQ(messages.first(), QStringLiteral("Refresh: broken"));
}

TEST(GuardedTest, AnswersNoneWhenTheOwnerWentDuringTheWait) {
  auto *owner = new QObject;
  QTimer::singleShot(5ms, owner, [owner] { owner->deleteLater(); });
  EXPECT_EQ(test::awaitTask(guarded(owner, valueAfter(100ms, 3))), std::nullopt);

  QObject kept;
  EXPECT_EQ(test::awaitTask(guarded(&kept, valueAfter(5ms, 3))), std::optional<int>(3));
  EXPECT_THROW(test::awaitTask(guarded(&kept, failAfter(5ms))), std::runtime_error);

  // A failure at 100 ms is dropped as well once the owner has gone at about 5 ms.
  auto *gone = new QObject;
  QTimer::singleShot(5ms, gone, [gone] { gone->deleteLater(); });
  EXPECT_EQ(test::awaitTask(guarded(gone, failAfter(100ms))), std::nullopt);
}

} // namespace
} // namespace tarnwick

#include "async_test.moc"
