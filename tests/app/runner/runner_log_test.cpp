/*
 * Feeds events, snapshots and local records into a RunnerLog and checks the lists it gives back:
 * server items merged by time, running operations ordered by their start, and Flutter apps with
 * lines and status. The fixture counts the changed signal, so tests can tell how often listeners
 * are told. The lists are capped at 5000 entries, and several tests go a few entries past that to
 * see that the oldest are dropped.
 */
#include "app/runner/runner_log.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace std::chrono;

namespace {

// Counts seconds from one fixed midnight, so the order of items does not depend on the clock.
RunnerTime at(int second) { return RunnerTime(sys_days(year(2024) / 5 / 1) + seconds(second)); }

RunnerLogRecord runnerRecord(const QString &message, RunnerTime time) {
  RunnerLogRecord record;
  record.message = message;
  record.time = time;
  return record;
}

RunnerEvent logEvent(const QString &message, RunnerTime time) {
  return ServerLogEvent{runnerRecord(message, time)};
}

// Without a name the id stands in, which is also the config the log makes for an app it first
// meets through a line.
FlutterAppConfig app(const QString &id, const QString &name = {}) {
  return FlutterAppConfig{id, name.isEmpty() ? id : name, false, std::nullopt};
}

// Flattens both kinds of item into one list, marking operations with "op:", so their common order
// can be compared at once.
QStringList messages(const RunnerLog &log) {
  QStringList out;
  for (const ServerLogItem &item : *log.serverItems()) {
    if (const auto *record = std::get_if<RunnerLogRecord>(&item))
      out << record->message;
    else
      out << "op:" + std::get<RunnerOperation>(item).label;
  }
  return out;
}

class RunnerLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Connected without a receiver object, so the connection ends with the log, which belongs to
    // the same fixture as the counter.
    QObject::connect(&log, &RunnerLog::changed, [this] { ++notified; });
  }
  RunnerLog log;
  // Set back to 0 by tests that count the signals of a single step.
  int notified = 0;
};

} // namespace

TEST_F(RunnerLogTest, LocalRecordsAreCapped) {
  log.applyEvent(logEvent("runner", at(0)));
  // Adds 5001 records, 0 to 5000, so exactly one, "0", has to go. The runner's record has a cap of
  // its own and stays, which makes 5001 items in all.
  for (int i = 0; i <= 5000; ++i)
    log.addLocal(QString::number(i), RunnerLogLevel::info, std::nullopt, at(1));
  const auto items = log.serverItems();
  ASSERT_EQ(items->size(), 5001u);
  EXPECT_EQ(std::get<RunnerLogRecord>(items->at(0)).message, "runner");
  EXPECT_EQ(std::get<RunnerLogRecord>(items->at(1)).message, "1");
  EXPECT_EQ(std::get<RunnerLogRecord>(items->back()).source, RunnerLogSource::tarnwick);
  // One signal for the event and one for each of the 5001 local records; dropping a record sends
  // none of its own.
  EXPECT_EQ(notified, 5002);
}

// A snapshot replaces everything that came from the runner but keeps local records: the operation
// "old" disappears while "mine" stays. Of the 6000 entries the newest 5000 remain, so the first is
// "1000".
TEST_F(RunnerLogTest, SnapshotKeepsTheNewestEntriesAndReplacesRunnerData) {
  log.addLocal("mine", RunnerLogLevel::warning, QString("why"), at(0));
  log.applyEvent(OperationStartedEvent{ActiveOperation{"old", "Old", at(0)}});
  RunnerSnapshot snapshot;
  for (int i = 0; i < 6000; ++i)
    snapshot.serverEntries.emplace_back(runnerRecord(QString::number(i), at(1)));
  // The id b comes twice. The later entry wins with its time too: at 1 second it sorts before a,
  // where the first, at 5, would have come after.
  snapshot.activeOperations = {{"b", "B", at(5)}, {"a", "A", at(3)}, {"b", "B2", at(1)}};
  snapshot.flutterApps = {app("web"), app("mobile")};
  snapshot.flutterLines.insert("web", {"l1", "l2"});
  snapshot.runningFlutterApps = {"web"};
  snapshot.launchingFlutterApps = {"mobile"};
  snapshot.flutterAppUrls.insert("web", QString("http://127.0.0.1:1/"));
  notified = 0;
  log.applySnapshot(snapshot);
  // However many lists a snapshot replaces, listeners hear of it once.
  EXPECT_EQ(notified, 1);

  const auto items = log.serverItems();
  ASSERT_EQ(items->size(), 5001u);
  EXPECT_EQ(std::get<RunnerLogRecord>(items->at(0)).message, "mine");
  EXPECT_EQ(std::get<RunnerLogRecord>(items->at(1)).message, "1000");

  const auto operations = log.activeOperations();
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0].label, "B2"); // the later duplicate replaced the first
  EXPECT_EQ(operations[1].id, "a");

  const auto apps = log.apps();
  ASSERT_EQ(apps.size(), 2u);
  // Apps keep the order of the snapshot and are not sorted by id.
  EXPECT_EQ(apps[0].config.id, "web");
  EXPECT_EQ(apps[0].lines, QStringList({"l1", "l2"}));
  EXPECT_EQ(apps[0].status, (FlutterAppStatus{true, false, QString("http://127.0.0.1:1/"), std::nullopt}));
  EXPECT_EQ(apps[1].status, (FlutterAppStatus{false, true, std::nullopt, std::nullopt}));
}

// This is a merge of two lists, not a sort. At second 5 the runner's record wins the tie, then the
// operation at 4 goes before local-5. The item local-1 is the earliest, but it stays behind
// local-5, because it was added later.
TEST_F(RunnerLogTest, EqualTimesPutTheRunnerFirstAndListsKeepTheirOrder) {
  log.addLocal("local-5", RunnerLogLevel::info, std::nullopt, at(5));
  log.addLocal("local-1", RunnerLogLevel::info, std::nullopt, at(1));
  log.applyEvent(logEvent("runner-5", at(5)));
  log.applyEvent(OperationCompletedEvent{"x", RunnerOperation{"build", true, milliseconds(3), at(4)}});
  EXPECT_EQ(messages(log), QStringList({"runner-5", "op:build", "local-5", "local-1"}));
}

// The merged list is built once and shared until the items may have changed. A stage change leaves
// it alone; detach replaces it even though the content is equal, so a different pointer does not
// prove different items.
TEST_F(RunnerLogTest, ServerItemsAreTheSameListUntilAChange) {
  log.addLocal("a");
  const auto first = log.serverItems();
  EXPECT_EQ(log.serverItems().get(), first.get());
  log.applyEvent(StageChangedEvent{RunnerStage::running, std::nullopt});
  EXPECT_EQ(log.serverItems().get(), first.get());
  log.detach();
  const auto second = log.serverItems();
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(first->size(), 1u); // readers keep the list they got
  EXPECT_EQ(*second, *first);
}

// Lines may arrive before the app list does. The list then sets order, name and membership, but
// lines already collected for an id are kept; an app missing from the list is removed.
TEST_F(RunnerLogTest, LinesForAnUnknownAppCreateItAndAnAppListKeepsThem) {
  log.applyEvent(FlutterLineEvent{"web", {"one"}});
  ASSERT_TRUE(log.app("web"));
  EXPECT_EQ(log.app("web")->config, app("web"));
  log.applyEvent(FlutterAppsChangedEvent{{app("other"), app("web", "Web app")}});
  const auto apps = log.apps();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].config.id, "other");
  EXPECT_EQ(apps[1].config.name, "Web app");
  EXPECT_EQ(apps[1].lines, QStringList({"one"}));
  log.applyEvent(FlutterAppsChangedEvent{{app("other")}});
  EXPECT_FALSE(log.app("web"));
}

TEST_F(RunnerLogTest, AppLinesAreCapped) {
  QStringList many;
  for (int i = 0; i < 5003; ++i)
    many << QString::number(i);
  // More than the cap in one event: 3 to 5002 remain. The next line pushes out "3", so "4" is
  // first.
  log.applyEvent(FlutterLineEvent{"web", many});
  log.applyEvent(FlutterLineEvent{"web", {"last"}});
  const auto lines = log.app("web")->lines;
  ASSERT_EQ(lines.size(), 5000);
  EXPECT_EQ(lines.first(), "4");
  EXPECT_EQ(lines.last(), "last");
}

// Unknown apps are created by their lines, so they need a cap as well: of 5003 the ids 0, 1 and 2
// are dropped. A list of 5002 is cut the same way, from the front.
TEST_F(RunnerLogTest, AppsAreCappedDroppingTheOldest) {
  for (int i = 0; i < 5003; ++i)
    log.applyEvent(FlutterLineEvent{QString::number(i), {"line"}});
  auto apps = log.apps();
  ASSERT_EQ(apps.size(), 5000u);
  EXPECT_EQ(apps.front().config.id, "3");
  EXPECT_EQ(apps.back().config.id, "5002");
  EXPECT_EQ(apps.back().lines, QStringList({"line"}));

  std::vector<FlutterAppConfig> configs;
  for (int i = 0; i < 5002; ++i)
    configs.push_back(app("list" + QString::number(i)));
  log.applyEvent(FlutterAppsChangedEvent{configs});
  apps = log.apps();
  ASSERT_EQ(apps.size(), 5000u);
  EXPECT_EQ(apps.front().config.id, "list2");
}

TEST_F(RunnerLogTest, StateEventsKeepTheUrlOnlyWhileRunning) {
  log.applyEvent(FlutterAppsChangedEvent{{app("web")}});
  log.applyEvent(FlutterAppStateEvent{"web", {true, false, QString("http://127.0.0.1:1/"), std::nullopt}});
  // No address is given, but the app still runs, so the known one is kept. The event with running
  // false then clears it.
  log.applyEvent(FlutterAppStateEvent{"web", {true, false, std::nullopt, QString("Reloading")}});
  EXPECT_EQ(log.app("web")->status,
            (FlutterAppStatus{true, false, QString("http://127.0.0.1:1/"), QString("Reloading")}));
  log.applyEvent(FlutterAppStateEvent{"web", {false, false, std::nullopt, std::nullopt}});
  EXPECT_EQ(log.app("web")->status, FlutterAppStatus::notRunning());

  notified = 0;
  const auto version = log.version();
  // Unlike a line, a state for an unknown app creates nothing, and neither version nor signal
  // moves.
  log.applyEvent(FlutterAppStateEvent{"ghost", {true, false, std::nullopt, std::nullopt}});
  EXPECT_FALSE(log.app("ghost"));
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(log.version(), version);
}

// Operations are ordered by start time, and equal times keep their order of arrival: b, c, then a.
// Completing b moves it to the server items; discarding c leaves no trace, and an unknown id is
// ignored.
TEST_F(RunnerLogTest, OperationsStartCompleteAndAreDiscarded) {
  log.applyEvent(OperationStartedEvent{ActiveOperation{"a", "A", at(9)}});
  log.applyEvent(OperationStartedEvent{ActiveOperation{"b", "B", at(2)}});
  log.applyEvent(OperationStartedEvent{ActiveOperation{"c", "C", at(2)}});
  auto operations = log.activeOperations();
  ASSERT_EQ(operations.size(), 3u);
  EXPECT_EQ(operations[0].id, "b");
  EXPECT_EQ(operations[1].id, "c");
  EXPECT_EQ(operations[2].id, "a");
  log.applyEvent(OperationCompletedEvent{"b", RunnerOperation{"B", false, milliseconds(1), at(3)}});
  log.applyEvent(OperationsDiscardedEvent{{"c", "unknown"}});
  operations = log.activeOperations();
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_EQ(operations[0].id, "a");
  EXPECT_EQ(messages(log), QStringList({"op:B"}));
}

TEST_F(RunnerLogTest, RunningOperationsAreCappedDroppingTheOldest) {
  // Equal start times leave arrival as the only order, so the oldest is the one added first.
  const auto operation = [](int i) { return ActiveOperation{QString::number(i), "Op", at(0)}; };
  for (int i = 0; i < 5003; ++i)
    log.applyEvent(OperationStartedEvent{operation(i)});
  auto operations = log.activeOperations();
  ASSERT_EQ(operations.size(), 5000u);
  EXPECT_EQ(operations.front().id, "3");
  EXPECT_EQ(operations.back().id, "5002");

  RunnerSnapshot snapshot;
  for (int i = 0; i < 5002; ++i)
    snapshot.activeOperations.push_back(operation(i));
  // Replaces the running operations, although many ids are the same, and is capped too: of 5002
  // the first two go.
  log.applySnapshot(snapshot);
  operations = log.activeOperations();
  ASSERT_EQ(operations.size(), 5000u);
  EXPECT_EQ(operations.front().id, "2");
}

TEST_F(RunnerLogTest, DetachStopsAppsButKeepsTheirLines) {
  log.applyEvent(FlutterAppsChangedEvent{{app("web")}});
  log.applyEvent(FlutterLineEvent{"web", {"built"}});
  log.applyEvent(FlutterAppStateEvent{"web", {true, true, QString("http://127.0.0.1:1/"), QString("x")}});
  log.applyEvent(OperationStartedEvent{ActiveOperation{"a", "A", at(1)}});
  // Ends what depends on a connection, status and running operations, but not what has been
  // logged. Clearing afterwards removes local records and apps as well.
  log.detach();
  EXPECT_EQ(log.app("web")->status, FlutterAppStatus::notRunning());
  EXPECT_EQ(log.app("web")->lines, QStringList({"built"}));
  EXPECT_TRUE(log.activeOperations().empty());

  log.addLocal("mine");
  log.clear();
  EXPECT_TRUE(log.serverItems()->empty());
  EXPECT_TRUE(log.apps().empty());
}
