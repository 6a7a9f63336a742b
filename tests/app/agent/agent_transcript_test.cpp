/*
 * Feeds server events as JSON text to an AgentTranscript and checks the messages, the pending
 * requests and the outcome that follow, without a server or a controller. An event passes through
 * parse and apply, and the outcome says whether it was handled, which connection state it leads to
 * and whether work finished. The current state goes in with the event because the same event can
 * mean something else when idle than when busy. The part helper then looks into the messages. The
 * permission titles and the finished summary are free functions, checked from tables.
 */
#include "app/agent/agent_transcript.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Text that does not parse becomes an empty object, so a typing error in a test's JSON shows up as
// a failed expectation about the event. The ordered object keeps the keys as written, which the
// tool input below relies on.
OrderedJsonObject parse(const char *json) {
  auto value = parseOrderedJson(QByteArray(json));
  return value ? *value->as<OrderedJsonObject>() : OrderedJsonObject();
}

// The state is the one before the event. It defaults to ready, so a test of what happens while
// working has to pass busy.
AgentTranscript::Outcome apply(AgentTranscript &transcript, const char *json,
                               AgentConnectionState state = AgentConnectionState::ready) {
  return transcript.apply(parse(json), state);
}

// Gives null for an index out of range as well as for a part of another type, so a test asserts on
// the pointer before it reads through it. The transcript keeps ownership of the part.
template <typename T> T *part(const AgentTranscript &transcript, size_t message, size_t index) {
  const auto &messages = transcript.messages();
  if (message >= messages.size() || index >= messages[message].parts.size())
    return nullptr;
  return dynamic_cast<T *>(messages[message].parts[index].get());
}

TEST(AgentTranscriptTest, PermissionTitles) {
  // The kind is trimmed and compared without regard to case: " Edit " and "GREP" find their
  // titles. An unknown kind is trimmed but keeps its case, so " DoThing " gives "Allow DoThing",
  // and a blank one gets the general title.
  const std::vector<std::pair<QString, QString>> cases = {
      {"bash", "Run a terminal command"}, {" Edit ", "Change files"}, {"write", "Change files"},
      {"patch", "Change files"}, {"read", "Read a file outside the project"},
      {"glob", "Look outside the project"}, {"GREP", "Look outside the project"},
      {"list", "Look outside the project"}, {"webfetch", "Fetch a web page"}, {"fetch", "Fetch a web page"},
      {"  ", "Permission required"}, {" DoThing ", "Allow DoThing"}};
  for (const auto &[kind, title] : cases)
    EXPECT_EQ(permissionTitle(kind), title) << kind.toStdString();
}

TEST(AgentTranscriptTest, SummaryIsCutAt120WithoutSplittingACharacter) {
  const QString emoji = QStringLiteral("😀");
  struct Case {
    QString text;
    std::optional<QString> summary;
  };
  // Lengths are in UTF-16 units, of which the emoji takes two. 120 units stay whole; 121 are cut
  // to 117 and the ellipsis. After 116 letters the emoji fills units 117 and 118, so a cut at 117
  // would halve it and the text ends at 116. After 115 letters it ends exactly at 117 and stays.
  // Runs of white space become one space, and blank text gives no summary.
  const std::vector<Case> cases = {
      {QString(120, u'a'), QString(120, u'a')},
      {QString(121, u'a'), QString(117, u'a') + QStringLiteral("…")},
      {QString(116, u'a') + emoji + QString(10, u'b'), QString(116, u'a') + QStringLiteral("…")},
      {QString(115, u'a') + emoji + QString(10, u'b'), QString(115, u'a') + emoji + QStringLiteral("…")},
      {QStringLiteral("  one \n\t two  "), QStringLiteral("one two")},
      {QStringLiteral("   "), std::nullopt},
  };
  for (const auto &c : cases) {
    std::vector<AgentChatMessage> messages(1);
    messages[0].parts.push_back(std::make_shared<AgentTextPart>("p", c.text));
    EXPECT_EQ(finishedSummary(messages), c.summary) << c.text.toStdString();
  }
  EXPECT_EQ(finishedSummary({}), std::nullopt);
}

TEST(AgentTranscriptTest, DeltaForAnUnknownMessageMakesAnAssistantMessage) {
  AgentTranscript transcript;
  EXPECT_TRUE(apply(transcript, R"({"type":"message.part.delta","properties":{"messageID":"m1","partID":"p1","delta":"Hi"}})").handled);
  apply(transcript, R"({"type":"message.part.delta","properties":{"messageID":"m1","partID":"p1","delta":" there"}})");
  // A delta for a field other than the text is refused although its message and part exist, so the
  // "x" must not appear in the text below.
  EXPECT_FALSE(apply(transcript, R"({"type":"message.part.delta","properties":{"messageID":"m1","partID":"p1","delta":"x","field":"other"}})").handled);
  ASSERT_EQ(transcript.messages().size(), 1u);
  EXPECT_EQ(transcript.messages()[0].role, AgentMessageRole::assistant);
  ASSERT_NE(part<AgentTextPart>(transcript, 0, 0), nullptr);
  EXPECT_EQ(part<AgentTextPart>(transcript, 0, 0)->text, "Hi there");
}

TEST(AgentTranscriptTest, ServerVersionsReplaceLocalPlaceholders) {
  AgentTranscript transcript;
  // What the studio shows before the server has confirmed the message: ids of its own with a
  // "local_" prefix.
  transcript.messages().push_back(
      {"local_user_1", AgentMessageRole::user, {std::make_shared<AgentTextPart>("local_1", "hello")}});
  apply(transcript, R"({"type":"message.updated","properties":{"info":{"id":"u1","role":"user"}}})");
  // The server's part carries no text. It takes the place of the local one and its id, but "hello"
  // has to survive, or the user's message would go blank.
  apply(transcript, R"({"type":"message.part.updated","properties":{"part":{"messageID":"u1","id":"t1","type":"text"}}})");
  ASSERT_EQ(transcript.messages().size(), 1u);
  EXPECT_EQ(transcript.messages()[0].id, "u1");
  ASSERT_EQ(transcript.messages()[0].parts.size(), 1u);
  EXPECT_EQ(part<AgentTextPart>(transcript, 0, 0)->id, "t1");
  EXPECT_EQ(part<AgentTextPart>(transcript, 0, 0)->text, "hello");
}

TEST(AgentTranscriptTest, ToolUpdatesKeepEarlierValuesAndMakeItBusy) {
  AgentTranscript transcript;
  // The message "m" is not known yet, and the state passed in is ready: the tool part creates the
  // one and moves the other to busy. In the input, z stands before a, so sorted keys would fail
  // the comparison below.
  auto outcome = apply(transcript, R"({"type":"message.part.updated","properties":{"part":{"messageID":"m","id":"t","type":"tool","callID":"c1","state":{"title":"List","input":{"z":1,"a":[2]},"output":"ok"}}}})");
  EXPECT_EQ(outcome.state, AgentConnectionState::busy);
  // An update without a state, then one with just an error: a value that is absent from an update
  // leaves the earlier one alone.
  apply(transcript, R"({"type":"message.part.updated","properties":{"part":{"messageID":"m","id":"t","type":"tool"}}})");
  apply(transcript, R"({"type":"message.part.updated","properties":{"part":{"messageID":"m","id":"t","type":"tool","state":{"error":"boom"}}}})");
  auto *tool = part<AgentToolPart>(transcript, 0, 0);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->callID, "c1");
  EXPECT_EQ(tool->title, "List");
  EXPECT_EQ(tool->input, R"({"z":1,"a":[2]})");
  EXPECT_EQ(tool->output, "ok");
  EXPECT_EQ(tool->error, "boom");
}

TEST(AgentTranscriptTest, PermissionsAskedOnceRepliedOnceAndPlacedAfterTheirTool) {
  AgentTranscript transcript;
  apply(transcript, R"({"type":"message.part.updated","properties":{"part":{"messageID":"m","id":"t","type":"tool","callID":"c1"}}})");
  // A text part after the tool, so that the place of the permission can be told: it must land at
  // index 1, between the two, and not at the end.
  apply(transcript, R"({"type":"message.part.updated","properties":{"part":{"messageID":"m","id":"x","type":"text","text":"after"}}})");
  const char *asked = R"({"type":"permission.asked","properties":{"id":"r1","sessionID":"s","permission":"bash","tool":{"messageID":"m","callID":"c1"}}})";
  EXPECT_TRUE(apply(transcript, asked).handled);
  // The request id r1 is already pending, so asking again neither adds a second part nor counts as
  // handled.
  EXPECT_FALSE(apply(transcript, asked).handled);
  EXPECT_EQ(transcript.pendingPermissions().size(), 1u);
  ASSERT_EQ(transcript.messages()[0].parts.size(), 3u);
  auto *permission = part<AgentPermissionPart>(transcript, 0, 1);
  ASSERT_NE(permission, nullptr);
  EXPECT_EQ(permission->id, "perm_r1");
  EXPECT_EQ(permission->title, "Run a terminal command");

  apply(transcript, R"({"type":"permission.replied","properties":{"requestID":"r1","reply":"always"}})");
  // The first reply stands: a later "reject" does not change "always". The pointer fetched before
  // the replies sees the result, so the reply is written into the existing part.
  apply(transcript, R"({"type":"permission.replied","properties":{"requestID":"r1","reply":"reject"}})");
  EXPECT_EQ(permission->reply, AgentPermissionReply::always);
  EXPECT_TRUE(transcript.pendingPermissions().empty());
}

TEST(AgentTranscriptTest, RequestsWithoutAMessageGetASystemMessage) {
  AgentTranscript transcript;
  // The list of questions holds a number and no question object, so the event is refused. The id
  // q1 is not used up by that: the next event with the same id is accepted.
  EXPECT_FALSE(apply(transcript, R"({"type":"question.asked","properties":{"id":"q1","sessionID":"s","questions":[1]}})").handled);
  EXPECT_TRUE(apply(transcript, R"({"type":"question.asked","properties":{"id":"q1","sessionID":"s","questions":[{"question":"?"}],"tool":{"callID":"c9"}}})").handled);
  ASSERT_EQ(transcript.messages().size(), 1u);
  EXPECT_EQ(transcript.messages()[0].id, "ques_msg_q1");
  EXPECT_EQ(transcript.messages()[0].role, AgentMessageRole::system);
  // The tool names a call but no message. The call id is recorded all the same, while the question
  // goes into a system message of its own, named after the request.
  EXPECT_TRUE(transcript.questionCallIds().contains("c9"));
  apply(transcript, R"({"type":"question.rejected","properties":{"requestID":"q1"}})");
  EXPECT_TRUE(transcript.pendingQuestions().empty());
}

TEST(AgentTranscriptTest, StatusesMoveBusyAndIdle) {
  struct Case {
    const char *event;
    AgentConnectionState current;
    bool handled;
    std::optional<AgentConnectionState> state;
    bool finished;
  };
  using S = AgentConnectionState;
  // The status may be an object with a type or a plain string. An idle event counts as finished
  // when the state was busy; when it was ready already, nothing is handled, so one piece of work
  // does not notify twice. An error also leads back to ready but does not count as finished, and
  // an unknown status such as "retry" leaves the state alone.
  const std::vector<Case> cases = {
      {R"({"type":"session.idle"})", S::busy, true, S::ready, true},
      {R"({"type":"session.idle"})", S::ready, false, std::nullopt, false},
      {R"({"type":"session.status","properties":{"status":{"type":"busy"}}})", S::ready, true, S::busy, false},
      {R"({"type":"session.status","properties":{"status":"running"}})", S::ready, true, S::busy, false},
      {R"({"type":"session.status","properties":{"status":{"type":"completed"}}})", S::busy, true, S::ready, true},
      {R"({"type":"session.status","properties":{"status":"retry"}})", S::busy, false, std::nullopt, false},
      {R"({"type":"session.status","properties":{}})", S::busy, false, std::nullopt, false},
      {R"({"type":"session.error","properties":{}})", S::busy, true, S::ready, false},
      {R"({"type":"other"})", S::busy, false, std::nullopt, false},
      {R"({"properties":{}})", S::busy, false, std::nullopt, false},
  };
  for (const auto &c : cases) {
    // A fresh transcript for each case, so a pending request or message from one cannot affect the
    // next.
    AgentTranscript transcript;
    const auto outcome = apply(transcript, c.event, c.current);
    EXPECT_EQ(outcome.handled, c.handled) << c.event;
    EXPECT_EQ(outcome.state, c.state) << c.event;
    EXPECT_EQ(outcome.finished, c.finished) << c.event;
  }
  AgentTranscript pending;
  apply(pending, R"({"type":"permission.asked","properties":{"id":"r","sessionID":"s"}})");
  const auto outcome = apply(pending, R"({"type":"session.idle"})", S::busy);
  EXPECT_EQ(outcome.state, S::ready);
  EXPECT_FALSE(outcome.finished) << "a pending permission holds the notification back";
}

} // namespace
} // namespace tarnwick
