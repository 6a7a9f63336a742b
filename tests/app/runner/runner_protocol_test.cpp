/*
 * Feeds raw JSON messages through the runner protocol parsers and compares the typed events,
 * snapshots, records and times that come out. Input takes one of three paths: lenient fields fall
 * back to a default, strict fields throw RunnerTypeError for the whole message, and unknown or
 * unusable events give an empty result. Log records, stages, times and value texts are also tested
 * directly, because events and snapshots are built from them. The tests share stateless helpers
 * but no data, so they can run in any order.
 */
#include "app/runner/runner_protocol.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace std::chrono;

namespace {

// A typo in a test literal is reported here with its text. Without that check, document.object()
// would quietly return an empty object, and the tests that expect fallback values could pass for
// the wrong reason.
QJsonObject json(const char *text) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  return document.object();
}

// Builds the instant from a day count plus durations, so the host's time zone plays no part. Years
// follow the chrono calendar, which has a year 0, and the last argument is in microseconds: 500000
// is half a second.
RunnerTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  return RunnerTime(sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s) +
                    microseconds(us));
}

// Used where a parser falls back to the current time. The parser reads the clock a little before
// this check does, so equality can't be expected and five seconds of slack are allowed.
bool isAboutNow(RunnerTime time) {
  return std::chrono::abs(runnerNow() - time) < seconds(5);
}

} // namespace

// The label is read from the nested scope object, so one that sits beside a plain scopeId is
// ignored. An empty label counts as none, and the root scope has none even when the message names
// it.
TEST(RunnerProtocol, ScopeLabelIsDroppedForTheRootScope) {
  struct Case {
    const char *event;
    std::optional<QString> label;
  } cases[] = {
      {R"({"event":"log","scope":{"id":"root","label":"Server"}})", std::nullopt},
      {R"({"event":"log","scope":{"id":"s1","label":"Server"}})", QString("Server")},
      {R"({"event":"log","scope":{"id":"s1","label":""}})", std::nullopt},
      {R"({"event":"log","scopeId":"s1","label":"Server"})", std::nullopt},
  };
  for (const auto &c : cases) {
    const auto event = RunnerEvent::fromJson(json(c.event));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->as<ServerLogEvent>()->record.label, c.label) << c.event;
  }
}

// Matching is case-sensitive: "warn" is accepted as a second spelling of warning, but "WARN" is
// unknown and becomes info. Numbers and null take the same fallback. Stages work alike, with
// starting as the fallback.
TEST(RunnerProtocol, LevelNamesMatchExactly) {
  const std::pair<QJsonValue, RunnerLogLevel> cases[] = {
      {"debug", RunnerLogLevel::debug},  {"info", RunnerLogLevel::info},
      {"warning", RunnerLogLevel::warning}, {"warn", RunnerLogLevel::warning},
      {"WARN", RunnerLogLevel::info},    {"error", RunnerLogLevel::error},
      {"fatal", RunnerLogLevel::fatal},  {3, RunnerLogLevel::info},
      {QJsonValue(), RunnerLogLevel::info}};
  for (const auto &[name, level] : cases)
    EXPECT_EQ(runnerLogLevelByName(name), level) << name.toString().toStdString();
  EXPECT_EQ(runnerStageByName("degraded"), RunnerStage::degraded);
  EXPECT_EQ(runnerStageByName("Running"), RunnerStage::starting);
  EXPECT_EQ(runnerStageByName(QJsonValue()), RunnerStage::starting);
  // Severity comparisons rest on the order in which the enumerators are declared, so reordering
  // them would change which levels count as worse.
  EXPECT_LT(RunnerLogLevel::warning, RunnerLogLevel::error);
}

TEST(RunnerProtocol, RecordFieldsAndTheirFallbacks) {
  // A null "time" is passed over in favour of "timestamp". Wrong types are treated differently by
  // field: a numeric message becomes empty text, while an error object is kept as compact JSON. An
  // empty stack trace is stored as absent.
  const auto record = RunnerLogRecord::fromJson(
      json(R"({"time":null,"timestamp":"2024-05-01T10:00:00Z","message":7,"error":{"code":3},
               "stackTrace":"","level":"error"})"));
  EXPECT_EQ(record.time, utc(2024, 5, 1, 10));
  EXPECT_EQ(record.message, "");
  EXPECT_EQ(record.error, QString(R"({"code":3})"));
  EXPECT_EQ(record.stackTrace, std::nullopt);
  EXPECT_EQ(record.level, RunnerLogLevel::error);
  EXPECT_EQ(record.source, RunnerLogSource::runner);

  // Text that is no time gives the current time rather than a failure, so a record always has a
  // time to show. A null error is absent, whereas a numeric one is turned into text.
  const auto bare = RunnerLogRecord::fromJson(json(R"({"error":null,"time":"yesterday"})"));
  EXPECT_TRUE(isAboutNow(bare.time));
  EXPECT_EQ(bare.error, std::nullopt);
  EXPECT_EQ(RunnerLogRecord::fromJson(json(R"({"error":42})")).error, QString("42"));
  EXPECT_TRUE(isAboutNow(RunnerLogRecord::fromJson({}).time));
}

TEST(RunnerProtocol, IsoTimes) {
  // Fractions are cut after six digits, not rounded: .123456789 gives 123456 microseconds, where
  // rounding would give 123457. The offset is subtracted, so 12:30 at +02:30 is 10:00 UTC. Year
  // 32767 is the largest that chrono's year type can hold, so +100000 is refused. Days that don't
  // exist, hour 24, a point without digits and trailing text give nullopt instead of being
  // adjusted.
  const std::pair<const char *, std::optional<RunnerTime>> cases[] = {
      {"2024-05-01T10:00:00Z", utc(2024, 5, 1, 10)},
      {"2024-05-01T10:00:00.123456789Z", utc(2024, 5, 1, 10, 0, 0, 123456)},
      {"2024-05-01 10:00:00,5z", utc(2024, 5, 1, 10, 0, 0, 500000)},
      {"2024-05-01T12:30:00+02:30", utc(2024, 5, 1, 10)},
      {"2024-05-01T08:00:00-0200", utc(2024, 5, 1, 10)},
      {"2024-05-01T13:00+03", utc(2024, 5, 1, 10)},
      {"20240501T100000Z", utc(2024, 5, 1, 10)},
      {"-0001-06-01T00:00:00Z", utc(-1, 6, 1)},
      {"+032767-01-01T00:00:00Z", utc(32767, 1, 1)},
      {"+100000-01-01T00:00:00Z", std::nullopt},
      {"2024-02-30T10:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T10:00:00.Z", std::nullopt},
      {"2024-05-01T10:00:00Zjunk", std::nullopt},
      {"2024-5-1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &[text, expected] : cases)
    EXPECT_EQ(parseIsoDateTime(QString(text)), expected) << text;

  // Without a zone the wall clock is local.
  const QDateTime localMidnight(QDate(2024, 5, 1), QTime(0, 0));
  // The expected value is computed by QDateTime in the host's own zone, so the check doesn't
  // depend on where the tests run.
  EXPECT_EQ(parseIsoDateTime(u"2024-05-01"),
            RunnerTime(milliseconds(localMidnight.toMSecsSinceEpoch())));
  const QDateTime localTen(QDate(2024, 5, 1), QTime(10, 0, 0, 250));
  EXPECT_EQ(parseIsoDateTime(u"2024-05-01T10:00:00.250"),
            RunnerTime(milliseconds(localTen.toMSecsSinceEpoch())));
  // Year 0 is 1 BC, which QDate numbers -1.
  const QDateTime localYearZero(QDate(-1, 1, 1), QTime(0, 0));
  // QDate has no year 0, so a year taken straight from ISO text would make an invalid date here.
  // Years of zero and below have to move down by one: 0 becomes -1.
  EXPECT_EQ(parseIsoDateTime(u"0000-01-01T00:00:00"),
            RunnerTime(milliseconds(localYearZero.toMSecsSinceEpoch())));
  // A bare number is not read as an epoch value. It takes the same fallback to the current time as
  // unreadable text.
  EXPECT_TRUE(isAboutNow(parseRunnerTime(QJsonValue(17))));
  EXPECT_TRUE(isAboutNow(parseRunnerTime(QJsonValue("not a time"))));
}

TEST(RunnerProtocol, FlutterLogNeedsAppendedToLines) {
  // Without a real boolean true in appendedToLines the event is dropped, not rejected with an
  // exception. The string "true" is not enough.
  EXPECT_FALSE(RunnerEvent::fromJson(
      json(R"({"event":"flutterLog","appId":"a","message":"boom","error":"bad"})")));
  EXPECT_FALSE(RunnerEvent::fromJson(
      json(R"({"event":"flutterLog","appId":"a","message":"boom","appendedToLines":"true"})")));
  // An accepted flutterLog arrives as a FlutterLineEvent, the same type that flutterLine gives.
  // Colour codes are stripped, and message and error become separate lines: "boom", then "bad".
  const auto event = RunnerEvent::fromJson(json(
      R"({"event":"flutterLog","appId":"a","message":"\u001b[31mboom\u001b[0m","error":"bad","appendedToLines":true})"));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->as<FlutterLineEvent>()->appId, "a");
  EXPECT_EQ(event->as<FlutterLineEvent>()->lines, QStringList({"boom", "bad"}));

  RunnerLogRecord empty;
  // An entry has at least one line, so a record without any text yields a single empty one. Once
  // there is a stack trace, the empty message no longer takes up a line and the trace is split at
  // its line breaks.
  EXPECT_EQ(empty.entryLines(), QStringList({""}));
  empty.stackTrace = "at a\nat b";
  EXPECT_EQ(empty.entryLines(), QStringList({"at a", "at b"}));
}

TEST(RunnerProtocol, FlutterLinesAreTakenAsTheyArrive) {
  // Unlike flutterLog, this event keeps its escape sequences. A numeric appId becomes empty text
  // instead of failing the message.
  const auto event =
      RunnerEvent::fromJson(json(R"({"event":"flutterLine","appId":5,"line":"\u001b[1mx"})"));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->as<FlutterLineEvent>()->appId, "");
  EXPECT_EQ(event->as<FlutterLineEvent>()->lines, QStringList({"\x1b[1mx"}));
}

TEST(RunnerProtocol, StrictFieldsFailTheWholeMessage) {
  // Each message has one field of the wrong type. The throw means no half-filled event reaches the
  // caller; in the third message a bad entry inside the apps list is enough to reject everything.
  for (const char *text : {
           R"({"event":"flutterAppState","appId":"a","running":"yes"})",
           R"({"event":"flutterAppState","appId":"a","url":3})",
           R"({"event":"flutterApps","apps":[{"id":"a","autoLaunch":1}]})",
           R"({"event":"operationCompleted","success":"no"})",
       })
    EXPECT_THROW(RunnerEvent::fromJson(json(text)), RunnerTypeError) << text;
  EXPECT_THROW(RunnerSnapshot::fromJson(json(R"({"canLaunchFlutterApps":"yes"})")),
               RunnerTypeError);
  EXPECT_THROW(MigrationResult::fromJson(json(R"({"created":1})")), RunnerTypeError);

  // Null counts as missing, not as a wrong type, so running falls back to false. launchStage stays
  // free text and is not matched against the runner stages.
  const auto state = RunnerEvent::fromJson(
      json(R"({"event":"flutterAppState","appId":"a","running":null,"launchStage":"Compiling"})"));
  ASSERT_TRUE(state);
  const FlutterAppStatus status = state->as<FlutterAppStateEvent>()->status;
  EXPECT_FALSE(status.running);
  EXPECT_FALSE(status.launching);
  EXPECT_EQ(status.url, std::nullopt);
  EXPECT_EQ(status.launchStage, QString("Compiling"));
}

TEST(RunnerProtocol, OtherEventKinds) {
  EXPECT_FALSE(RunnerEvent::fromJson(json(R"({"event":"somethingNew"})")));
  EXPECT_FALSE(RunnerEvent::fromJson(json(R"({})")));

  // The exit code is cut toward zero: -3.7 gives -3, where rounding down would give -4.
  const auto stage = RunnerEvent::fromJson(json(R"({"event":"stage","stage":"stopping","exitCode":-3.7})"));
  ASSERT_TRUE(stage);
  EXPECT_EQ(stage->as<StageChangedEvent>()->stage, RunnerStage::stopping);
  EXPECT_EQ(stage->as<StageChangedEvent>()->exitCode, -3);

  // The message has no "success" key, and the operation still counts as successful. The duration
  // loses its fraction: 12.9 becomes 12 milliseconds.
  const auto completed = RunnerEvent::fromJson(json(
      R"({"event":"operationCompleted","operationId":"op1","label":"Build","durationMs":12.9,"completedAt":"2024-05-01T10:00:00Z"})"));
  ASSERT_TRUE(completed);
  const auto *done = completed->as<OperationCompletedEvent>();
  EXPECT_EQ(done->operationId, "op1");
  EXPECT_EQ(done->operation, (RunnerOperation{"Build", true, milliseconds(12), utc(2024, 5, 1, 10)}));

  // Ids that are not strings are converted to text, not dropped, so six elements in give six ids
  // out. Even null becomes the text "null".
  const auto discarded = RunnerEvent::fromJson(
      json(R"({"event":"operationsDiscarded","operationIds":["a",3,true,null,2.5,{"k":1}]})"));
  ASSERT_TRUE(discarded);
  EXPECT_EQ(discarded->as<OperationsDiscardedEvent>()->operationIds,
            QStringList({"a", "3", "true", "null", "2.5", R"({"k":1})"}));

  // The 7 is skipped because it is no object, which leaves two apps. An empty name is replaced by
  // the id, so the first app is called "web".
  const auto apps = RunnerEvent::fromJson(
      json(R"({"event":"flutterApps","apps":[{"id":"web","name":""},7,{"id":"m","name":"Mobile","autoLaunch":true,"device":"web-server"}]})"));
  ASSERT_TRUE(apps);
  const auto &configs = apps->as<FlutterAppsChangedEvent>()->apps;
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[0], (FlutterAppConfig{"web", "web", false, std::nullopt}));
  EXPECT_EQ(configs[1], (FlutterAppConfig{"m", "Mobile", true, QString("web-server")}));

  // A started operation carries its id under "id", whereas a completed one uses "operationId".
  const auto started = RunnerEvent::fromJson(
      json(R"({"event":"operationStarted","id":"op2","label":"Migrate","startedAt":"2024-05-01T10:00:00Z"})"));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->as<OperationStartedEvent>()->operation,
            (ActiveOperation{"op2", "Migrate", utc(2024, 5, 1, 10)}));
}

TEST(RunnerProtocol, Snapshot) {
  // Most fields here are lenient. Of the five server entries two survive, since a number, an
  // unknown type and an entry without a type are skipped. The exit code "1" is a string and is
  // ignored, and a single string where a list of launching apps belongs gives an empty set.
  const auto snapshot = RunnerSnapshot::fromJson(json(R"({
    "stage":"running","exitCode":"1","canLaunchFlutterApps":true,
    "serverEntries":[{"type":"log","message":"hi"},5,{"type":"other"},{"message":"untyped"},
                     {"type":"operation","label":"Build"}],
    "activeOperations":[{"id":"a"},"x"],
    "flutterApps":[{"id":"web"}],
    "flutterLines":{"web":["one",2],"other":"x"},
    "runningFlutterApps":["web","web"],
    "launchingFlutterApps":"web",
    "flutterAppUrls":{"web":"http://127.0.0.1:1/","other":3}
  })"));
  EXPECT_EQ(snapshot.stage, RunnerStage::running);
  EXPECT_EQ(snapshot.exitCode, std::nullopt);
  EXPECT_TRUE(snapshot.canLaunchFlutterApps);
  ASSERT_EQ(snapshot.serverEntries.size(), 2u);
  EXPECT_EQ(std::get<RunnerLogRecord>(snapshot.serverEntries[0]).message, "hi");
  EXPECT_EQ(std::get<RunnerOperation>(snapshot.serverEntries[1]).label, "Build");
  EXPECT_EQ(snapshot.activeOperations.size(), 1u);
  EXPECT_EQ(snapshot.flutterLines.value("web"), QStringList({"one", "2"}));
  // A lookup of a missing key would also return an empty list. The separate check for the key
  // shows that the app is kept although its lines were unusable; the URLs below follow the same
  // pattern.
  EXPECT_TRUE(snapshot.flutterLines.contains("other"));
  EXPECT_TRUE(snapshot.flutterLines.value("other").isEmpty());
  EXPECT_EQ(snapshot.runningFlutterApps, QSet<QString>({"web"}));
  EXPECT_TRUE(snapshot.launchingFlutterApps.isEmpty());
  EXPECT_EQ(snapshot.flutterAppUrls.value("web"), QString("http://127.0.0.1:1/"));
  EXPECT_TRUE(snapshot.flutterAppUrls.contains("other"));
  EXPECT_EQ(snapshot.flutterAppUrls.value("other"), std::nullopt);

  const auto empty = RunnerSnapshot::fromJson({});
  EXPECT_EQ(empty.stage, RunnerStage::starting);
  EXPECT_FALSE(empty.canLaunchFlutterApps);
}

TEST(RunnerProtocol, MigrationResultDefaults) {
  EXPECT_EQ(MigrationResult::fromJson({}), MigrationResult());
  // The null isError reads as false, and keys that are missing keep the defaults of a
  // default-built result.
  EXPECT_EQ(MigrationResult::fromJson(json(R"({"message":"Done","created":true,"isError":null})")),
            (MigrationResult{"Done", false, false, true}));
}

// Sequences that start with ESC and "[" are removed up to and including their final letter, even
// with a space before it, as in "[2 q". A title sequence, which starts with "]", stays, and so
// does a sequence cut off before its final letter.
TEST(RunnerProtocol, StripAnsiRemovesOnlyControlSequences) {
  const std::pair<const char *, const char *> cases[] = {
      {"\x1b[31mred\x1b[0m word", "red word"},
      {"\x1b[1;38;5;208mbold\x1b[m", "bold"},
      {"a\x1b[2 qb", "ab"},
      {"\x1b]0;title\x07text", "\x1b]0;title\x07text"},
      {"\x1b[31", "\x1b[31"},
      {"plain", "plain"},
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(stripAnsi(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Whole numbers print without a decimal point. 1152921504606846976 is 2 to the power of 60, beyond
// the range where a double holds each integer, yet no digit may be lost. Strings come out without
// quotes at the top level but keep them inside an array.
TEST(RunnerProtocol, TextFormOfValues) {
  const QJsonArray values = QJsonDocument::fromJson(
      R"([3, -2.5, 1152921504606846976, 1e300, true, null, "x", [1, "a"]])").array();
  const QStringList texts = {"3", "-2.5", "1152921504606846976", "1e+300",
                             "true", "null", "x", R"([1,"a"])"};
  // The loop indexes both lists with one counter, so a difference in length has to stop the test
  // first.
  ASSERT_EQ(values.size(), texts.size());
  for (qsizetype i = 0; i < values.size(); ++i)
    EXPECT_EQ(jsonValueText(values[i]), texts[i]);
}
