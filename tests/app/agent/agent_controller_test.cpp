/*
 * Runs AgentController from an idle stop through a server that answers, streams events, loses its
 * stream and is shut down, with FakeOpenCode standing in for the agent's server. A test that needs
 * the server sets project, and where needed the fake's script, before it calls
 * onSessionOrProcessChanged, then waits for a connection state, because the start goes on while
 * the test waits. Once the server is up the fixture talks to it over HTTP: post makes it emit
 * stream frames, requests reads back what the controller sent. The choice of a default model is
 * checked apart from that, from a table of model lists.
 */
#include "app/agent/agent_controller.h"

#include "app/process/dev_process_pid.h"
#include "tests/app/agent/fake_opencode.h"
#include "tests/support/await_task.h"

#include <QLoggingCategory>
#include <QMutex>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::FakeOpenCode;

// The label is empty unless a case sets one, so a case with a label shows that the label made the
// match.
AgentModelOption model(const char *provider, const char *id, const char *label = "") {
  return {provider, id, label};
}

TEST(AgentModelChoiceTest, PrefersTheFreeModelByProvider) {
  struct Case {
    const char *name;
    std::vector<AgentModelOption> models;
    std::optional<AgentModelOption> chosen;
  };
  // Several providers offer the same model id, and the provider decides: opencode before deepseek,
  // deepseek before another, even when the winner is listed last. From a/x and
  // b/deepseek-v4-flash-free the second is chosen, so position does not count. For b/y the id says
  // nothing, but the label still matches. Without a match the result is none, not the first model
  // of the list.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt},
      {"none preferred", {model("a", "x")}, std::nullopt},
      {"deepseek over another provider",
       {model("other", "deepseek-v4-flash-free"), model("deepseek", "deepseek-v4-flash-free")},
       model("deepseek", "deepseek-v4-flash-free")},
      {"opencode over deepseek",
       {model("other", "deepseek-v4-flash-free"), model("deepseek", "deepseek-v4-flash-free"),
        model("opencode", "deepseek-v4-flash-free")},
       model("opencode", "deepseek-v4-flash-free")},
      {"any provider", {model("a", "x"), model("b", "deepseek-v4-flash-free")}, model("b", "deepseek-v4-flash-free")},
      {"by label", {model("a", "x"), model("b", "y", "B / DeepSeek V4 Flash Free")},
       model("b", "y", "B / DeepSeek V4 Flash Free")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(pickPreferredDefaultModel(c.models), c.chosen) << c.name;
}

// Every log line, debug ones included, while it lives. It puts the handler
// and the rules back however the test ends: a handler left behind would
// write into a list that is gone when Qt logs during the program's exit.
class EveryLogLine {
public:
  EveryLogLine() {
    // The list is static and keeps the lines of an earlier instance, so a new one starts by
    // emptying it.
    _lines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    // Qt takes a plain function pointer, so the lambda captures nothing and reaches the list and
    // its mutex as static members. It does not pass the lines on to the previous handler, so they
    // are missing from the test's output meanwhile.
    _previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
      const QMutexLocker lock(&_mutex);
      _lines.append(text);
    });
  }
  ~EveryLogLine() {
    qInstallMessageHandler(_previous);
    QLoggingCategory::setFilterRules(QString());
  }
  // Returns a copy made under the lock, so the caller can walk it while other threads go on
  // logging.
  QStringList lines() const {
    const QMutexLocker lock(&_mutex);
    return _lines;
  }

private:
  // Qt calls the handler on whichever thread logs, hence the lock around the append and the copy.
  // The static list serves one instance at a time: a second would empty the first one's lines and
  // take over its handler.
  static inline QMutex _mutex;
  static inline QStringList _lines;
  QtMessageHandler _previous = nullptr;
};

class AgentControllerTest : public ::testing::Test {
protected:
  AgentController::Options options() {
    AgentController::Options o;
    // The health deadline stays at its default: a start that succeeds ends
    // when health answers, and a loaded machine may need seconds for it.
    o.serveTimings.termWait = 500ms;
    // Short, so that the test that loses the stream twice does not spend its time waiting to
    // reconnect.
    o.reconnectDelay = 50ms;
    // The callback writes into the fixture, which outlives the controllers because they are locals
    // of the test bodies.
    o.notifyTaskCompleted = [this](std::optional<QString> summary) { notifications.push_back(summary); };
    return o;
  }
  // Sends a JSON array of frames for the fake to put on its event stream. It returns void because
  // ASSERT_EQ needs that, and a failed assertion leaves this helper but not the test that called
  // it.
  void post(const QUrl &base, const QByteArray &frames) {
    auto http = makeHttpClient();
    QUrl url = base;
    url.setPath("/__fake/emit");
    HttpRequest request("POST", url);
    request.body = frames;
    request.setHeader("Content-Type", "application/json");
    auto response = test::awaitTask(http->send(request));
    ASSERT_EQ(response->statusCode(), 200);
  }
  // The requests the fake has recorded so far, in a JSON array. An answer that is not a JSON array
  // gives an empty one, so a loop over it would check nothing; the caller needs a further check
  // that something was found.
  QJsonArray requests(const QUrl &base) {
    auto http = makeHttpClient();
    QUrl url = base;
    url.setPath("/__fake/requests");
    auto response = test::awaitTask(http->send(HttpRequest("GET", url)));
    return QJsonDocument::fromJson(test::awaitTask(response->readAll())).array();
  }

  FakeOpenCode fake;
  FixedToolchainSource toolchain{Toolchain(ToolchainInventory{})};
  MemoryPreferencesStore preferences;
  // The controllers get a lambda that reads this member, not its value, so a test can set it until
  // the moment the controller asks.
  std::optional<QString> project;
  std::vector<std::optional<QString>> notifications;
};

TEST_F(AgentControllerTest, AnIdleControllerStopsAndDisposes) {
  // A pid file is already there although this controller never started a server; stop has to
  // remove it all the same.
  ASSERT_TRUE(test::writeFile(*pidFile(DevProcessKind::agent), "4242"));
  AgentController controller([this] { return project; }, toolchain, preferences, options());
  EXPECT_FALSE(controller.isServeRunning());
  // Without a hook this has no effect, and the request is not kept for later: after the hook is
  // set and called once, the count is 1, not 2.
  controller.openSettings();
  int opened = 0;
  controller.setOpenSettingsHook([&] { ++opened; });
  controller.openSettings();
  EXPECT_EQ(opened, 1);
  int changes = 0;
  controller.onChanged(&controller, [&] { ++changes; });
  test::awaitTask(controller.stop());
  // Stopping reports one change even though the controller was idle before and is idle after.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(controller.connectionState(), AgentConnectionState::idle);
  EXPECT_FALSE(QFile::exists(*pidFile(DevProcessKind::agent)));
  EXPECT_FALSE(controller.isServeRunning());
  controller.dispose();
}

TEST_F(AgentControllerTest, DefaultModelPreference) {
  AgentController controller([this] { return project; }, toolchain, preferences, options());
  // A model id may itself contain slashes, so the whole string is stored as given. The empty
  // string removes the key instead of storing an empty value.
  test::awaitTask(controller.setDefaultModel("a/b/c"));
  EXPECT_EQ(preferences.getString("agent.default_model"), "a/b/c");
  test::awaitTask(controller.setDefaultModel(""));
  EXPECT_FALSE(preferences.containsKey("agent.default_model"));
}

TEST_F(AgentControllerTest, RunsTheAgentOverItsServer) {
  const QByteArray passwordMarker = "pw-marker-7e1f";
  const QByteArray secretMarker = "secret-marker-93ab";
  test::EnvGuard password("OPENCODE_SERVER_PASSWORD", passwordMarker);
  ASSERT_TRUE(test::writeFile(test::testRoot() + "/.local/share/opencode/auth.json",
                              "{\"zeta\":{\"key\":\"" + secretMarker + "\"},\"alpha\":{\"key\":\"" + secretMarker + "\"}}"));
  // Declared before the controller and so destroyed after it: what the controller logs while it is
  // torn down is still caught here and not by the previous handler.
  EveryLogLine log;

  // The provider list is a raw string because QJsonObject sorts its keys, and the test wants z2 to
  // stay ahead of a1. The entry "gone" is not among the connected providers, and the first
  // "opencode" entry has its models as an array instead of an object; neither may add a model.
  // Model a1 has no name, so its label falls back to the id.
  fake.setScript({
      {"paths",
       QJsonObject{
           {"/provider", QJsonObject{{"body", QJsonObject{{"all", QJsonArray()},
                                                          {"connected", QJsonArray{"zeta", "opencode"}}}}}},
           {"/config/providers",
            QJsonObject{{"body", R"({"providers":[{"id":"zeta","name":"Zeta","models":{"z2":{"name":"Z Two"},"a1":{}}},
              {"id":"gone","models":{"g":{}}},{"id":"opencode","models":["x"]},
              {"id":"opencode","name":"OpenCode","models":{"deepseek-v4-flash-free":{"name":"Free"}}}]})"}}},
       }},
      {"events", QJsonArray{QJsonObject{{"comment", "hello"}}}},
  });
  const QString dir = test::testRoot() + "/proj";
  QDir().mkpath(dir);
  project = dir;
  AgentController controller([this] { return project; }, toolchain, preferences, options());
  controller.onSessionOrProcessChanged();
  ASSERT_TRUE(test::waitUntil([&] { return controller.connectionState() == AgentConnectionState::ready; }, 20s))
      << enumName(controller.connectionState()).toStdString();
  EXPECT_TRUE(controller.isServeRunning());
  EXPECT_EQ(controller.providers(), (QStringList{"zeta", "opencode"}));
  const std::vector<AgentModelOption> models = {
      {"zeta", "z2", "Zeta / Z Two"}, {"zeta", "a1", "Zeta / a1"},
      {"opencode", "deepseek-v4-flash-free", "OpenCode / Free"}};
  EXPECT_EQ(controller.models(), models);
  // No default was stored, so the preferred free model is picked from the list; the loop below
  // looks for the PATCH that tells the server.
  EXPECT_EQ(controller.defaultModel(), "opencode/deepseek-v4-flash-free");
  const QUrl base = *controller.server().baseUrl();
  bool patched = false;
  for (const auto &request : requests(base)) {
    const QJsonObject r = request.toObject();
    // The server was started with a password: every call and the event stream carry it.
    EXPECT_EQ(r.value("headers").toObject().value("authorization").toString().toUtf8(),
              controller.server().authorization())
        << r.value("path").toString().toStdString();
    if (r.value("method") == "PATCH" && r.value("path") == "/config")
      patched = r.value("body").toString() == R"({"model":"opencode/deepseek-v4-flash-free"})";
  }
  EXPECT_TRUE(patched);

  // Work, with a split character, CR LF lines, garbage and a stall between.
  post(base, R"([{"event":{"type":"message.updated","properties":{"info":{"id":"m1","role":"assistant"}}}},
    {"raw":"data: {not json\n\n"},{"raw":"data: [1]\n\n"},
    {"splitUtf8":{"type":"message.part.delta","properties":{"messageID":"m1","partID":"p1","delta":"Done ✓"}}},
    {"delayMs":300},
    {"crlf":{"type":"message.part.delta","properties":{"messageID":"m1","partID":"p1","delta":" now"}}}])");
  // The text is "Done ✓" plus " now", which proves that the split character was joined again and
  // that the two bad frames in between, broken JSON and an array, did not end the stream. The size
  // checks come first because the lambda also runs before the message or its part exists.
  ASSERT_TRUE(test::waitUntil([&] {
    return !controller.messages().empty() && !controller.messages()[0].parts.empty() &&
           static_cast<AgentTextPart *>(controller.messages()[0].parts[0].get())->text == "Done ✓ now";
  }, 10s));
  // No status event was sent; the work itself made the controller busy. The session.idle that
  // follows ends it and brings the notification with the text as its summary.
  EXPECT_EQ(controller.connectionState(), AgentConnectionState::busy);
  post(base, R"([{"event":{"type":"session.idle"}}])");
  ASSERT_TRUE(test::waitUntil([&] { return !notifications.empty(); }, 10s));
  EXPECT_EQ(notifications[0], "Done ✓ now");
  EXPECT_EQ(controller.connectionState(), AgentConnectionState::ready);

  // Two losses of the stream, each reconnected. The reconnect may be done
  // before the post that caused the loss returns, so the error is looked for
  // among the states the controller went through, not only its current one.
  std::vector<AgentConnectionState> states;
  controller.onChanged(&controller, [&] { states.push_back(controller.connectionState()); });
  for (const char *frame : {R"([{"drop":true}])", R"([{"end":true}])"}) {
    const size_t before = controller.messages().size();
    states.clear();
    post(base, frame);
    ASSERT_TRUE(test::waitUntil([&] { return std::ranges::count(states, AgentConnectionState::error) > 0; }, 10s));
    ASSERT_TRUE(test::waitUntil([&] { return controller.connectionState() == AgentConnectionState::ready; }, 10s));
    // An id that differs from m1, and from one loss to the next: with one message held it is "11",
    // with two "12". A repeated id could update an existing message, and the list would not grow.
    const QByteArray id = QByteArray::number(qulonglong(before + 10));
    // The new stream may still be on its way: send until it arrives.
    ASSERT_TRUE(test::waitUntil([&] {
      post(base, R"([{"event":{"type":"message.updated","properties":{"info":{"id":")" + id +
                     R"(","role":"user"}}}}])");
      // A short wait inside the long one: if the event does not arrive within 200 ms, the outer
      // wait posts it again under the same id, for up to 10 s.
      return test::waitUntil([&] { return controller.messages().size() > before; }, 200ms);
    }, 10s));
  }

  test::awaitTask(controller.stop());
  EXPECT_EQ(controller.connectionState(), AgentConnectionState::idle);
  EXPECT_FALSE(controller.isServeRunning());
  EXPECT_TRUE(controller.messages().empty());

  // Read after stop, so the lines logged during the shutdown are searched too.
  for (const QString &line : log.lines()) {
    EXPECT_FALSE(line.contains(passwordMarker)) << line.toStdString();
    EXPECT_FALSE(line.contains(secretMarker)) << line.toStdString();
  }
  for (const auto &summary : notifications)
    EXPECT_FALSE(summary.value_or("").contains(secretMarker));
  EXPECT_FALSE(preferences.getString("agent.default_model").value_or("").contains(secretMarker));
}

TEST_F(AgentControllerTest, EventsSentWithTheStreamsHeadAreKeptInOrder) {
  QJsonArray events;
  for (const char *id : {"m1", "m2", "m3"})
    events.append(QJsonObject{
        {"event", QJsonObject{{"type", "message.updated"},
                              {"properties", QJsonObject{{"info", QJsonObject{{"id", id}, {"role", "user"}}}}}}}});
  fake.setScript({{"events", events}});
  const QString dir = test::testRoot() + "/early";
  QDir().mkpath(dir);
  project = dir;
  AgentController controller([this] { return project; }, toolchain, preferences, options());
  controller.onSessionOrProcessChanged();
  ASSERT_TRUE(test::waitUntil([&] { return controller.connectionState() == AgentConnectionState::ready; }, 20s))
      << enumName(controller.connectionState()).toStdString();
  // There is no further wait after ready: the events that came with the head of the stream must
  // already be in the transcript by then.
  QStringList ids;
  for (const AgentChatMessage &message : controller.messages())
    ids << message.id;
  EXPECT_EQ(ids, (QStringList{"m1", "m2", "m3"}));
  test::awaitTask(controller.stop());
}

TEST_F(AgentControllerTest, AFailedStartEndsInErrorAndDisposeStopsARunningServer) {
  fake.setScript({{"health", "503"}});
  project = test::testRoot();
  AgentController::Options o = options();
  // The fake answers its health check with 503, so this start can only end at the deadline; the
  // default would make the test wait longer.
  o.serveTimings.healthDeadline = 500ms;
  auto failing = std::make_unique<AgentController>([this] { return project; }, toolchain, preferences, o);
  failing->onSessionOrProcessChanged();
  ASSERT_TRUE(test::waitUntil([&] { return failing->connectionState() == AgentConnectionState::error; }, 10s));
  EXPECT_EQ(failing->server().lastError(), "Timed out waiting for opencode serve");

  fake.setScript({});
  auto controller = std::make_unique<AgentController>([this] { return project; }, toolchain, preferences, options());
  controller->onSessionOrProcessChanged();
  ASSERT_TRUE(test::waitUntil([&] { return controller->isServeRunning(); }, 20s));
  // Taken while the server runs, since the controller is gone when the pid is needed.
  const qint64 pid = FakeOpenCode::report().value("pid").toInteger();
  controller->dispose();
  controller.reset();
  // Signal 0 delivers nothing and only asks whether the process exists. A child that has exited
  // but has not been reaped still counts as existing, so the wait covers both. A missing pid would
  // read as 0, which names the test's own process group, and the wait would fail.
  EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }, 10s));
}

} // namespace
} // namespace tarnwick
