/*
 * Checks how teardownSession quits the browser and stops three sessions: what it logs, how long it
 * waits and what it leaves alone. The fakes can wait on a gate, throw or hang. LogCapture, defined
 * first, collects the log lines that the tests compare.
 */
#include "app/update/session_teardown.h"

#include "tests/app/update/fake_session.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMutex>

namespace tarnwick::test {

namespace {
// Outside the class because qInstallMessageHandler takes a plain function pointer, which cannot
// carry captures. The state is shared, so keep one LogCapture alive at a time.
QStringList captured;
QtMessageHandler previousHandler = nullptr;
} // namespace

LogCapture::LogCapture() {
  captured.clear();
  previousHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
    // The category may be null. Messages of other categories are dropped while the capture is
    // installed.
    if (context.category && QLatin1String(context.category) == QLatin1String("tarnwick.update"))
      captured << text;
  });
}
LogCapture::~LogCapture() { qInstallMessageHandler(previousHandler); }
QStringList LogCapture::lines() const { return captured; }

namespace {

using namespace std::chrono_literals;

TEST(SessionTeardownTest, WithoutABrowserAndAllInTimeNothingIsLogged) {
  LogCapture log;
  FakeBrowser browser;
  FakeSession server, agent, publish;
  awaitTask(teardownSession({&browser, &server, &agent, &publish}));
  EXPECT_EQ(browser.quits, 0);
  EXPECT_EQ(server.stops + agent.stops + publish.stops, 3);
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'|').toStdString();
}

TEST(SessionTeardownTest, AFailureIsLoggedAndTheSlowerStopIsAwaited) {
  LogCapture log;
  FakeBrowser browser;
  browser.isStarted = true;
  FakeSession server(FakeSession::Stop::waits), agent(FakeSession::Stop::throws), publish;
  // The agent fails at once while the server needs 50 ms; stopsEnded being 1 shows that the
  // failure did not cut the wait short.
  QTimer::singleShot(50ms, &server, [&] { server.gate.settle(); });
  awaitTask(teardownSession({&browser, &server, &agent, &publish}));
  EXPECT_EQ(browser.quits, 1);
  EXPECT_EQ(server.stopsEnded, 1);
  EXPECT_EQ(log.lines(), QStringList{QStringLiteral("teardownSession: agent stop failed: Exception: boom")});
}

TEST(SessionTeardownTest, TheTimeOutEndsTheWaitAndNamesWholeSeconds) {
  // Seconds are truncated, not rounded: 300 ms reads 0s and 1500 ms reads 1s.
  for (const auto &[limit, text] : {std::pair{300ms, "0s"}, std::pair{1500ms, "1s"}}) {
    LogCapture log;
    FakeSession server(FakeSession::Stop::waits), agent, publish;
    QElapsedTimer clock;
    clock.start();
    awaitTask(teardownSession({nullptr, &server, &agent, &publish}, limit));
    EXPECT_GE(clock.elapsed(), limit.count());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("teardownSession: timed out after ") + QLatin1String(text)});
    // The stop goes on and still finishes later.
    server.gate.settle();
    EXPECT_TRUE(waitUntil([&] { return server.stopsEnded == 1; }));
  }
}

TEST(SessionTeardownTest, AQuitThatNeverAnswersIsBoundedAndTheStopsStillRun) {
  LogCapture log;
  FakeBrowser browser;
  browser.isStarted = true;
  browser.hangs = true;
  FakeSession server, agent, publish;
  // The quit has its own 200 ms limit inside the 15 s for the whole, so a hanging browser leaves
  // time for the stops.
  awaitTask(teardownSession({&browser, &server, &agent, &publish}, 15s, 200ms));
  EXPECT_EQ(server.stops + agent.stops + publish.stops, 3);
  EXPECT_EQ(log.lines(), QStringList{QStringLiteral("teardownSession: CEF quit failed: timed out after 0s")});
}

TEST(SessionTeardownTest, AControllerGoneDuringItsStopIsNotTouched) {
  auto *server = new FakeSession(FakeSession::Stop::waits);
  FakeSession agent, publish;
  // The agent is the timer's context because the server is deleted in the callback. Its gate is
  // settled first, so the stop resumes just as its object goes away.
  QTimer::singleShot(20ms, &agent, [&] {
    server->gate.settle();
    delete server;
  });
  awaitTask(teardownSession({nullptr, server, &agent, &publish}, 5s));
  EXPECT_EQ(agent.stops, 1);
}

} // namespace
} // namespace tarnwick::test
