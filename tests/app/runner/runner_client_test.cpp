/*
 * Drives a RunnerClient from both ends and checks what its callers and listeners get: replies,
 * errors, time-outs, the order of events and the end of the connection. In the fixture tests a
 * JSON scenario tells a fake runner process how to answer. start() launches that process, connects
 * the client and hooks up its signals, which then fill seen and doneCount. failureOf() waits for
 * an operation and turns its exception into text, while launch() lets an operation run on so that
 * a test can act while it is pending. The last tests replace the process with an in-memory
 * channel, because they need an exact order of arrival that a real socket does not give.
 */
#include "app/runner/runner_client.h"

#include "tests/fakes/fake_runner/fake_runner_process.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <qcorotask.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Text that does not parse gives an empty object rather than an error, so a typo in a literal
// silently changes the scenario.
QJsonObject jsonObject(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// The message is the only part that varies, since it is what the listeners write down to tell one
// event from another.
QJsonObject logEvent(const QString &message) {
  return QJsonObject{{"event", "log"}, {"message", message}, {"time", "2024-05-01T10:00:00Z"}};
}

// Maps each method name to the list of steps the fake runner plays when that method is called. A
// name given twice keeps only its last list, because insert() replaces.
QJsonObject actions(std::initializer_list<std::pair<QString, QJsonValue>> methods) {
  QJsonObject out;
  for (const auto &[name, list] : methods)
    out.insert(name, list);
  return out;
}

// What a failed operation threw, as its type and text.
template <typename Exception, typename Task> QString failureOf(Task &&task) {
  // Handlers are tried in order, so the expected type has to stand before std::exception, which
  // would otherwise catch it as well.
  try {
    awaitTask(std::forward<Task>(task));
  } catch (const Exception &error) {
    return errorText(error);
  } catch (const std::exception &error) {
    // The prefix makes a comparison with the expected text fail for another exception type, and
    // the output then shows what was really thrown.
    return "wrong exception: " + errorText(error);
  }
  return "no failure";
}

// A client connected to a fake runner, recording what reaches listeners.
class RunnerClientTest : public ::testing::Test {
protected:
  // Returns void because the ASSERT macros leave the function with a plain return. Calling it
  // again replaces the fake and the client, but seen and doneCount carry over from the earlier
  // round.
  void start(QJsonObject scenario, RunnerClientTimeouts timeouts = {}) {
    fake = std::make_unique<FakeRunnerProcess>(std::move(scenario));
    ASSERT_TRUE(fake->start());
    client = awaitTask(RunnerClient::connect(fake->socketPath(), timeouts));
    ASSERT_TRUE(client);
    // The signals are connected before the test sends its first request, so events caused by
    // requests are recorded from the start. Log events are noted by their message, and every other
    // kind just as "other".
    QObject::connect(client.get(), &RunnerClient::eventReceived, [this](const RunnerEvent &event) {
      if (const auto *log = event.as<ServerLogEvent>())
        seen << log->record.message;
      else
        seen << "other";
    });
    QObject::connect(client.get(), &RunnerClient::done, [this] { ++doneCount; });
  }

  // The snapshot goes into the same list as the events, so comparing one list also proves which
  // came first.
  QCoro::Task<void> attach() {
    return client->attach([this](const RunnerSnapshot &snapshot) {
      seen << "snapshot:" + runnerStageName(snapshot.stage);
    });
  }

  // Gives the methods in the order in which the fake received them. A line without a method shows
  // up as an empty string.
  QStringList methodsReceived() const {
    QStringList out;
    for (const QByteArray &line : fake->receivedLines())
      out << QJsonDocument::fromJson(line).object().value("method").toString();
    return out;
  }

  // Declared before the client, so on destruction the client goes first, while the fake still
  // exists.
  std::unique_ptr<FakeRunnerProcess> fake;
  RunnerClientPtr client;
  QStringList seen;
  int doneCount = 0;
};

} // namespace

TEST_F(RunnerClientTest, FakeRunnerWritesItsManifestAndListens) {
  start({});
  // The manifest is read from disk, so this checks what the process really wrote and not what the
  // scenario asked for.
  const QJsonObject manifest = QJsonDocument::fromJson(
      readFile(fake->serverDir() + "/.dart_tool/brevix/runner.json")).object();
  EXPECT_EQ(manifest.value("pid").toInteger(), fake->process().processId());
  EXPECT_EQ(manifest.value("protocolVersion"), 1);
  EXPECT_EQ(manifest.value("stage"), "running");
  EXPECT_EQ(fake->socketPath(), fake->serverDir() + "/.dart_tool/brevix/tui.sock");
}

// The fake sends two events before the reply, 30 ms apart, and one after it. The client has to
// hold the first two, hand out the snapshot, then release them in their order before the live one.
TEST_F(RunnerClientTest, EventsDuringTheSnapshotComeAfterItInOrder) {
  QJsonObject snapshot{{"stage", "running"}};
  start({{"methods",
          actions({{"snapshot",
                    QJsonArray{QJsonObject{{"event", logEvent("held 1")}},
                               QJsonObject{{"delayMs", 30}},
                               QJsonObject{{"event", logEvent("held 2")}},
                               QJsonObject{{"reply", snapshot}},
                               QJsonObject{{"event", logEvent("live")}}}}})}});
  awaitTask(attach());
  // attach() can finish before the live event has arrived, so the test waits for all four entries.
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen, QStringList({"snapshot:running", "held 1", "held 2", "live"}));
  const QJsonObject request = QJsonDocument::fromJson(fake->receivedLines().at(0)).object();
  EXPECT_EQ(request.value("method"), "snapshot");
  // A request without params would give an undefined value here, which is not equal to an empty
  // object.
  EXPECT_EQ(request.value("params"), QJsonObject());
}

// After the error reply the held event must be gone, not merely delayed. The later event shows
// that events flow directly again: had the first one been kept, the list would hold "held" too.
TEST_F(RunnerClientTest, AFailedSnapshotDropsTheEventsHeldBack) {
  start({{"methods",
          actions({{"snapshot", QJsonArray{QJsonObject{{"event", logEvent("held")}},
                                           QJsonObject{{"error", QJsonObject{{"code", 3},
                                                                             {"message", "Busy."}}}}}},
                   {"hotRestart", QJsonArray{QJsonObject{{"event", logEvent("later")}},
                                             QJsonObject{{"reply", QJsonValue::Null}}}}})}});
  EXPECT_EQ(failureOf<JsonRpcException>(attach()), "Busy.");
  awaitTask(client->hotRestart());
  ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
  EXPECT_EQ(seen, QStringList({"later"}));
}

TEST_F(RunnerClientTest, SnapshotTimesOutAndBadSnapshotsFailTheAttach) {
  RunnerClientTimeouts timeouts;
  // Short, because the runner never answers and the test has to sit out the whole limit.
  timeouts.snapshot = 100ms;
  start({{"methods",
          actions({{"snapshot", QJsonArray{QJsonObject{{"event", logEvent("held")}},
                                           QJsonObject{{"silent", true}}}}})}},
        timeouts);
  EXPECT_NE(failureOf<TimeoutException>(attach()), "no failure");
  EXPECT_TRUE(seen.isEmpty());
  // A time-out ends only the attach. The connection stays open.
  EXPECT_FALSE(client->isClosed());
}

// Two ways for a reply to be unusable: it is an array instead of an object, or it is an object
// with a string where a boolean belongs. Neither closes the connection.
TEST_F(RunnerClientTest, SnapshotsThatAreNotObjectsOrHaveBadStrictFieldsFail) {
  start({{"methods",
          actions({{"snapshot", QJsonArray{QJsonObject{{"reply", QJsonArray{1}}}}},
                   {"retryStart", QJsonArray{QJsonObject{{"reply", QJsonValue::Null}}}}})}});
  EXPECT_NE(failureOf<RunnerTypeError>(attach()), "no failure");
  // Ends the first runner before the second scenario. start() then replaces the client that was
  // connected to it.
  fake.reset();
  start({{"snapshot", jsonObject(R"({"canLaunchFlutterApps":"yes"})")}});
  EXPECT_NE(failureOf<RunnerTypeError>(attach()), "no failure");
  EXPECT_FALSE(client->isClosed());
}

TEST_F(RunnerClientTest, SendsEveryRequestWithItsParameters) {
  // With an empty scenario the fake gives its built-in answers, among them the migration result
  // compared below.
  start({});
  awaitTask(client->launchFlutterApp("web"));
  awaitTask(client->retryStart());
  awaitTask(client->hotRestart());
  const MigrationResult created = awaitTask(client->createMigration(true));
  EXPECT_EQ(created, (MigrationResult{"Created migration.", false, false, true}));
  awaitTask(client->createRepairMigration(false));
  awaitTask(client->applyMigrations());
  awaitTask(client->stop());
  // No close() is called here: the connection ends as a result of stop, and the client notices
  // that through the event loop.
  ASSERT_TRUE(waitUntil([&] { return client->isClosed(); }));
  EXPECT_TRUE(fake->waitForExit());
  EXPECT_EQ(methodsReceived(), QStringList({"launchFlutterApp", "retryStart", "hotRestart",
                                            "createMigration", "createRepairMigration",
                                            "applyMigrations", "stop"}));
  const auto lines = fake->receivedLines();
  // The index is the position in the list of methods above, so 3 is createMigration and 4 is
  // createRepairMigration.
  auto params = [&](int i) { return QJsonDocument::fromJson(lines.at(i)).object().value("params"); };
  EXPECT_EQ(params(0), (QJsonObject{{"appId", "web"}}));
  EXPECT_EQ(params(1), QJsonObject());
  EXPECT_EQ(params(3), (QJsonObject{{"force", true}}));
  EXPECT_EQ(params(4), (QJsonObject{{"force", false}}));
  EXPECT_EQ(params(6), QJsonObject());
  // The app's state and the stage change arrived as events.
  EXPECT_EQ(seen, QStringList({"other", "other"}));
  EXPECT_EQ(doneCount, 1);
}

// A reply that is no object counts as a result with default values, but an object with a field of
// the wrong type is an error.
TEST_F(RunnerClientTest, MigrationRepliesThatAreNotObjectsGiveDefaults) {
  start({{"methods",
          actions({{"createMigration", QJsonArray{QJsonObject{{"reply", "text"}}}},
                   {"createRepairMigration",
                    QJsonArray{QJsonObject{{"reply", jsonObject(R"({"isError":"no"})")}}}}})}});
  EXPECT_EQ(awaitTask(client->createMigration(false)), MigrationResult());
  EXPECT_NE(failureOf<RunnerTypeError>(client->createRepairMigration(false)), "no failure");
}

// Only the message of the error reply reaches the caller; the code and the data do not show in the
// text. Operations report such a reply as RunnerConnectionException, whereas a failed attach()
// gives JsonRpcException.
TEST_F(RunnerClientTest, ErrorRepliesGiveTheRunnersMessage) {
  start({{"methods", actions({{"applyMigrations",
                               QJsonArray{QJsonObject{{"error", QJsonObject{{"code", -32000},
                                                                            {"message", "No database."},
                                                                            {"data", 1}}}}}}})}});
  EXPECT_EQ(failureOf<RunnerConnectionException>(client->applyMigrations()), "No database.");
  EXPECT_FALSE(client->isClosed());
}

// How a task that a test started ended: "done" or the text of its error,
// and when.
struct Ending {
  // Empty as long as the task is running, so has_value() is the test for "ended".
  std::optional<QString> text;
  // Meaningful only once text is set.
  std::chrono::steady_clock::time_point endedAt;
};

// Starts `task` and answers where its outcome will be written.
template <typename T> std::shared_ptr<Ending> launch(QCoro::Task<T> task) {
  // Shared by the coroutine and the test, so the outcome stays valid whichever of them ends first,
  // even when the client is dropped in between.
  auto out = std::make_shared<Ending>();
  // The task and the outcome are passed as parameters, not captured. Parameters are moved into the
  // coroutine's frame, while captures would live in the lambda object, which is gone at the end of
  // this statement although the coroutine still runs. The body starts at once and runs up to its
  // first real wait.
  [](QCoro::Task<T> task, std::shared_ptr<Ending> out) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
      out->text = "done";
    } catch (const std::exception &error) {
      out->text = errorText(error);
    }
    // Nothing suspends between setting the text and the time, so a test that sees the text on this
    // thread can read the time too.
    out->endedAt = std::chrono::steady_clock::now();
  }(std::move(task), out);
  return out;
}

// retryStart is sent after the silent hotRestart and still gets its reply, so requests do not
// queue behind one another. Closing then fails the one that is left.
TEST_F(RunnerClientTest, AnUnansweredRequestHoldsUpNothingAndFailsAtTheEnd) {
  start({{"methods", actions({{"hotRestart", QJsonArray{QJsonObject{{"silent", true}}}}})}});
  const auto restart = launch(client->hotRestart());
  awaitTask(client->retryStart());
  EXPECT_FALSE(restart->text);
  awaitTask(client->close());
  ASSERT_TRUE(waitUntil([&] { return restart->text.has_value(); }));
  EXPECT_EQ(*restart->text, "The runner closed the connection.");
}

TEST_F(RunnerClientTest, DroppingTheClientFailsWhatWaits) {
  start({{"methods", actions({{"snapshot", QJsonArray{QJsonObject{{"event", logEvent("held")}}}},
                              {"hotRestart", QJsonArray{QJsonObject{{"silent", true}}}}})}});
  const auto attached = launch(attach());
  const auto restart = launch(client->hotRestart());
  // Both requests must have reached the runner first, otherwise the client could be dropped before
  // either of them is really waiting.
  ASSERT_TRUE(waitUntil([&] { return fake->receivedLines().size() == 2; }));
  client.reset();
  ASSERT_TRUE(waitUntil([&] { return attached->text.has_value() && restart->text.has_value(); }));
  // The texts differ because attach() passes on the error of the JSON-RPC layer, while hotRestart
  // reports one of the runner client.
  EXPECT_EQ(*attached->text, "The connection closed before the reply came.");
  EXPECT_EQ(*restart->text, "The runner closed the connection.");
  EXPECT_TRUE(seen.isEmpty());
}

// Whether the runner hangs up or the studio closes, a `done` handler may
// drop the client.
TEST_F(RunnerClientTest, DroppingTheClientInItsDoneHandlerIsSafe) {
  for (const bool runnerHangsUp : {true, false}) {
    fake.reset();
    start({{"methods", actions({{"hotRestart", QJsonArray{QJsonObject{{"close", true}}}}})}});
    // Becomes null when the client object itself is destroyed, which says more than client being
    // empty.
    QPointer<RunnerClient> watched(client.get());
    // Connected after the handler in start(), and slots run in the order of connection, so
    // doneCount is raised before this one drops the client.
    QObject::connect(client.get(), &RunnerClient::done, client.get(), [this] { client.reset(); });
    if (runnerHangsUp)
      EXPECT_EQ(failureOf<RunnerConnectionException>(client->hotRestart()),
                "The runner closed the connection.");
    else
      awaitTask(client->close());
    ASSERT_TRUE(waitUntil([&] { return !watched; })) << runnerHangsUp;
  }
  // One for each round, since the count is not reset in between.
  EXPECT_EQ(doneCount, 2);
}

TEST_F(RunnerClientTest, RunnerClosingMidRequest) {
  start({{"methods", actions({{"hotRestart", QJsonArray{QJsonObject{{"close", true}}}}})}});
  EXPECT_EQ(failureOf<RunnerConnectionException>(client->hotRestart()),
            "The runner closed the connection.");
  ASSERT_TRUE(waitUntil([&] { return client->isClosed(); }));
  EXPECT_EQ(doneCount, 1);
  // Taken after the end, to show below that requests made on a closed client send nothing.
  const auto before = fake->receivedLines().size();
  EXPECT_EQ(failureOf<RunnerConnectionException>(client->retryStart()),
            "The runner is not connected.");
  EXPECT_EQ(failureOf<JsonRpcClosedException>(attach()), "The connection is closed.");
  // Closing a client that has already ended, even twice, must return normally and must not
  // announce done again.
  awaitTask(client->close());
  awaitTask(client->close());
  EXPECT_EQ(doneCount, 1);
  // Gives anything still queued the chance to run before the lines are counted again.
  QCoreApplication::processEvents();
  EXPECT_EQ(fake->receivedLines().size(), before);
}

// Waits until a wait of `limit` started now would end `past` after a whole
// second of the monotonic clock. A coarse timer rounds an end that close to
// the second down to it, so it would end the wait `past` early.
void waitForPhase(std::chrono::milliseconds limit, std::chrono::milliseconds past) {
  using namespace std::chrono;
  const auto now = steady_clock::now().time_since_epoch();
  // Example: now is 10.200 s, limit 400 ms and past 3 ms. The sum in the brackets is 10.647 s,
  // rounded up to 11 s, so the end is 11.003 s and the start 10.603 s. Adding 50 ms keeps the
  // start at least that far ahead, leaving time to reach it.
  const auto end = ceil<seconds>(now + 50ms + limit - past) + past;
  const steady_clock::time_point start(duration_cast<steady_clock::duration>(end - limit));
  // Rounding up to a second puts the start at most about 1.05 s away, well inside the 5 s allowed.
  ASSERT_TRUE(waitUntil([&] { return steady_clock::now() >= start; }, 5s));
}

TEST_F(RunnerClientTest, TimeLimitsNeverEndEarly) {
  constexpr auto limit = 400ms; // a coarse timer may round it by 20 ms
  RunnerClientTimeouts timeouts;
  timeouts.snapshot = limit;
  timeouts.stop = limit;
  const QJsonArray silent{QJsonObject{{"silent", true}}};
  start({{"methods", actions({{"snapshot", silent}, {"stop", silent}})}}, timeouts);
  // Each value is smaller than the 20 ms of possible rounding, so a coarse timer could end the
  // wait early by that much. All rounds share one client, which works because a time-out leaves
  // the connection open.
  for (const auto past : {3ms, 8ms, 13ms}) {
    waitForPhase(limit, past);
    // Read before the waits start, so a wait that lasts its full limit can never measure as
    // shorter.
    const auto began = std::chrono::steady_clock::now();
    // The three are started together, so one prepared phase serves them all and a round takes one
    // limit instead of three.
    const std::pair<const char *, std::shared_ptr<Ending>> waits[] = {
        {"stop", launch(client->stop())},
        {"snapshot", launch(attach())},
        {"waitForDone", launch(client->waitForDone(limit))}};
    ASSERT_TRUE(waitUntil([&] {
      return std::all_of(std::begin(waits), std::end(waits), [](const auto &w) { return w.second->text.has_value(); });
    }));
    for (const auto &[name, outcome] : waits)
      EXPECT_GE(outcome->endedAt - began, limit) << name << " with its end " << past.count() << " ms past a second";
    EXPECT_EQ(*waits[0].second->text, "No reply to \"stop\" within 400 ms.");
    EXPECT_EQ(*waits[1].second->text, "No reply to \"snapshot\" within 400 ms.");
    EXPECT_FALSE(client->isClosed()); // so waitForDone answered false
  }
}

TEST_F(RunnerClientTest, MalformedEventsAndLinesAreDroppedAlone) {
  // Everything before the survivor has to vanish without a trace: an event that got through in
  // spite of its bad content would add "other" to seen. The reply comes last, so hotRestart
  // succeeds only if the client kept reading past all of it.
  const QJsonArray noise{
      QJsonObject{{"send", QJsonObject{{"jsonrpc", "2.0"}, {"method", "event"}, {"params", QJsonArray{1}}}}},
      QJsonObject{{"event", jsonObject(R"({"event":"flutterAppState","appId":"a","running":"yes"})")}},
      QJsonObject{{"event", jsonObject(R"({"event":"flutterLog","appId":"a","message":"x"})")}},
      QJsonObject{{"event", jsonObject(R"({"event":"unknownKind"})")}},
      QJsonObject{{"raw", "{this is not json\n"}},
      QJsonObject{{"raw", "\r\n"}},
      QJsonObject{{"event", logEvent("survivor")}},
      QJsonObject{{"reply", QJsonValue::Null}}};
  start({{"methods", actions({{"hotRestart", noise}})}});
  awaitTask(client->hotRestart());
  ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
  EXPECT_EQ(seen, QStringList({"survivor"}));
  EXPECT_FALSE(client->isClosed());
}

// Unlike a line that is merely not JSON, malformed UTF-8 ends the whole connection, and so also
// fails the request that was waiting.
TEST_F(RunnerClientTest, MalformedUtf8EndsTheConnection) {
  start({{"methods", actions({{"hotRestart", QJsonArray{QJsonObject{{"rawHex", "7bff7d0a"}}}}})}});
  EXPECT_EQ(failureOf<RunnerConnectionException>(client->hotRestart()),
            "The runner closed the connection.");
  EXPECT_TRUE(client->isClosed());
}

TEST(RunnerClientConnect, FailsWhenNobodyListens) {
  const QString root = testRoot();
  QFile(root + "/plain.sock").open(QIODevice::WriteOnly); // a plain file is no socket
  // The %1 is filled with the path of each case. A missing file and a missing folder give the same
  // text, while a file that exists but is no socket gets the error of QLocalSocket.
  const std::pair<QString, QString> cases[] = {
      {root + "/missing.sock", "Cannot connect to %1: the socket does not exist."},
      {root + "/no/such/folder/r.sock", "Cannot connect to %1: the socket does not exist."},
      {root + "/plain.sock", "Cannot connect to %1: QLocalSocket::connectToServer: Connection refused"},
  };
  for (const auto &[path, text] : cases)
    EXPECT_EQ(failureOf<SocketException>(RunnerClient::connect(path)).toStdString(), text.arg(path).toStdString());
}

TEST(RunnerClientConnect, FailsWhenTheListenerNeverAccepts) {
  // A listener whose queue is full and that never accepts.
  const QByteArray path = QFile::encodeName(testRoot() + "/full.sock");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies the closing zero byte as well, so the path must be at least one byte shorter than
  // sun_path.
  std::memcpy(address.sun_path, path.constData(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  // The connections stay open and unaccepted to keep the queue full. They are non-blocking because
  // a connect to a full queue would otherwise hang the test, and their results do not matter.
  for (int i = 0; i < 4; ++i) {
    const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
    fillers.push_back(filler);
  }
  RunnerClientTimeouts timeouts;
  timeouts.connect = 50ms;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf<TimeoutException>(RunnerClient::connect(QString::fromUtf8(path), timeouts)).toStdString(),
            QStringLiteral("The socket %1 did not connect within 50 ms.").arg(QString::fromUtf8(path)).toStdString());
  // The limit must not cut the attempt short either.
  EXPECT_GE(std::chrono::steady_clock::now() - began, timeouts.connect);
  for (int fd : fillers)
    ::close(fd);
  ::close(listener);
}

TEST(RunnerClientDone, TheEndAndTheTimeOutInOneTurnResumeTheWaiterOnce) {
  QTemporaryDir dir(testRoot() + "/rc-XXXXXX");
  QLocalServer server;
  ASSERT_TRUE(server.listen(dir.filePath("r.sock")));
  RunnerClientPtr client = awaitTask(RunnerClient::connect(dir.filePath("r.sock")));
  // The client counts as connected before the server has picked up the connection, so the test
  // waits until there is one to abort.
  ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
  // The end of the connection is waiting to be read when the wait starts, so
  // the event loop sees it in the same turn in which the zero time-out expires.
  server.nextPendingConnection()->abort();
  // launch() runs the wait up to its suspension right here, before the event loop gets to see the
  // abort.
  const auto waited = launch(client->waitForDone(0ms));
  ASSERT_TRUE(waitUntil([&] { return waited->text.has_value(); }));
  // This says only that the wait ended without an exception. Its answer is left open, as either
  // cause may come first.
  EXPECT_EQ(*waited->text, "done");
  // A second resumption of the finished waiter would run now.
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  EXPECT_TRUE(client->isClosed());
}

TEST_F(RunnerClientTest, FakeRunnerTakesARelativeRegistryFromItsCurrentFolder) {
  // Set up by hand instead of through start(), because the environment and the working folder must
  // be in place before the process starts.
  fake = std::make_unique<FakeRunnerProcess>(
      QJsonObject{{"socket", "registry"}, {"manifest", QJsonObject{{"projectId", "p1"}}}});
  const QString folder = QFileInfo(fake->serverDir()).path();
  // Starts from the current environment because setProcessEnvironment() replaces the whole set
  // instead of adding to it.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("BREVIX_RUNNER_REGISTRY_DIR", "reg");
  fake->process().setProcessEnvironment(environment);
  fake->process().setWorkingDirectory(folder);
  ASSERT_TRUE(fake->start());
  // The relative "reg" is resolved against the working folder, and the project id from the
  // manifest names the folder below it.
  EXPECT_EQ(fake->socketPath(), folder + "/reg/p1/tui.sock");
  EXPECT_TRUE(awaitTask(RunnerClient::connect(fake->socketPath())));
}

namespace {

// The far side in the test's hands: what the client sends is kept, and the
// test decides when lines arrive and when the connection ends.
class ScriptedChannel final : public LineChannel {
public:
  void send(const QByteArray &line) override { sent << line; }
  // The flag changes before the signal, so a listener already sees the channel as closed, and a
  // second or nested close() emits nothing.
  void close() override {
    if (_open) {
      _open = false;
      emit closed();
    }
  }
  bool isOpen() const override { return _open; }
  // The compact form contains no line breaks, so each message arrives as a single line.
  void receive(const QJsonObject &message) {
    emit lineReceived(QJsonDocument(message).toJson(QJsonDocument::Compact));
  }

  QList<QByteArray> sent;

private:
  bool _open = true;
};

} // namespace

TEST(RunnerClientAttach, WhatArrivedBeforeTheRunnerHungUpComesBeforeTheEnd) {
  // The client takes over the channel, so this plain pointer is good only as long as the client
  // lives.
  auto *channel = new ScriptedChannel;
  RunnerClient client{LineChannelPtr(channel)};
  QStringList seen;
  QObject::connect(&client, &RunnerClient::eventReceived, [&](const RunnerEvent &event) {
    // Used without a null check because this test sends nothing but log events.
    seen << event.as<ServerLogEvent>()->record.message;
  });
  QObject::connect(&client, &RunnerClient::done, [&] { seen << "done"; });
  const auto attached = launch(client.attach([&](const RunnerSnapshot &) { seen << "snapshot"; }));
  ASSERT_EQ(channel->sent.size(), 1);
  // The reply has to carry the id the client chose, or it would not be matched to the request.
  const QJsonValue id = QJsonDocument::fromJson(channel->sent.at(0)).object().value("id");
  // The event, the reply and the end are read in one go, before the attach
  // is resumed.
  channel->receive({{"jsonrpc", "2.0"}, {"method", "event"}, {"params", logEvent("held")}});
  channel->receive({{"jsonrpc", "2.0"}, {"result", QJsonObject{{"stage", "stopping"}}}, {"id", id}});
  channel->close();
  // The client counts as closed immediately, yet done is announced only after the snapshot and the
  // held event, as the last check shows.
  EXPECT_TRUE(client.isClosed());
  ASSERT_TRUE(waitUntil([&] { return attached->text.has_value(); }));
  EXPECT_EQ(*attached->text, "done");
  EXPECT_EQ(seen, QStringList({"snapshot", "held", "done"}));
}

// The counterpart of the test before: when the client itself closes, done comes at once, the held
// event is discarded and the attach fails.
TEST(RunnerClientAttach, CloseEndsAtOnceAndDropsWhatWasHeldBack) {
  auto *channel = new ScriptedChannel;
  RunnerClient client{LineChannelPtr(channel)};
  QStringList seen;
  QObject::connect(&client, &RunnerClient::eventReceived, [&](const RunnerEvent &) { seen << "event"; });
  QObject::connect(&client, &RunnerClient::done, [&] { seen << "done"; });
  const auto attached = launch(client.attach([&](const RunnerSnapshot &) { seen << "snapshot"; }));
  channel->receive({{"jsonrpc", "2.0"}, {"method", "event"}, {"params", logEvent("held")}});
  awaitTask(client.close());
  EXPECT_EQ(seen, QStringList({"done"}));
  ASSERT_TRUE(waitUntil([&] { return attached->text.has_value(); }));
  EXPECT_EQ(*attached->text, "The connection closed before the reply came.");
  // Checked again because the attach has been resumed since, and that must not bring out the
  // snapshot or the held event.
  EXPECT_EQ(seen, QStringList({"done"}));
}
