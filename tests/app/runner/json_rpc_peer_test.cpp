/*
 * Tests JsonRpcPeer over a real local socket whose far end is raw bytes, so the exact framing and
 * the malformed input are under the test's control. Tests start requests with track(), read what
 * the peer wrote through farReadLine(), and answer with farWrite() using the id found there. They
 * cover the matching of replies, incoming calls and batches, timeouts, closing and oversized
 * lines. The peer reads nothing until listen() is called, so handlers are registered before it.
 */
#include "app/runner/json_rpc_peer.h"

#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>
#include <qcorotask.h>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// A line that isn't a JSON object gives an empty object, so a bad reply shows up as a failed field
// comparison in the test.
QJsonObject parse(const QByteArray &line) { return QJsonDocument::fromJson(line).object(); }

// Where a tracked request ends up: once `finished` is set, either `value` or `error` is filled.
template <typename T> struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool finished = false;
};

// QCoro starts a task at once, so calling this sends the request even though nobody awaits the
// returned task. `out` is held by reference and must outlive the request.
QCoro::Task<void> track(QCoro::Task<QJsonValue> task, Outcome<QJsonValue> &out) {
  try {
    out.value = co_await std::move(task);
  } catch (...) {
    out.error = std::current_exception();
  }
  out.finished = true;
}

// A peer connected over a real Unix socket to a raw far end the test drives.
class JsonRpcPeerTest : public ::testing::Test {
protected:
  // An ASSERT inside connectPeer only leaves that function; the wrapper passes the failure on, so
  // SetUp stops too.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(connectPeer(kMaxLineBytes)); }

  void connectPeer(qsizetype maxLineBytes) {
    ASSERT_TRUE(_dir.isValid());
    const QString path = _dir.filePath("p.sock");
    ASSERT_TRUE(_server.listen(path));
    // The connection completes before the server accepts it, because a listening socket queues it;
    // the accepted end is picked up afterwards.
    auto channel = awaitTask(connectLineChannel(path, 2s, maxLineBytes));
    ASSERT_TRUE(waitUntil([&] { return _server.hasPendingConnections(); }));
    // Owned by the server, so the fixture keeps a plain pointer.
    _far = _server.nextPendingConnection();
    peer = std::make_unique<JsonRpcPeer>(std::move(channel));
    QObject::connect(peer.get(), &JsonRpcPeer::done, [this] { ++doneCount; });
  }

  void farWrite(const QByteArray &bytes) {
    _far->write(bytes);
    _far->flush();
  }

  // The next line the peer wrote.
  QByteArray farReadLine() {
    // A timeout isn't reported here: readLine() then gives an empty line, which parse() turns into
    // an empty object.
    waitUntil([&] { return _far->canReadLine(); }, 5s);
    return _far->readLine().trimmed();
  }

  // Sends a request that the far end answers with `result`.
  std::optional<QJsonValue> answeredRequest(const QByteArray &result) {
    Outcome<QJsonValue> outcome;
    track(peer->sendRequest("ask", QJsonObject()), outcome);
    // The peer picks the id, so it has to be read from the request before a reply can match.
    const auto id = parse(farReadLine()).value("id").toInteger();
    // `result` is spliced into a JSON string as it stands, so it must not contain quotes or
    // backslashes: pong becomes "result":"pong".
    farWrite(R"({"jsonrpc":"2.0","result":")" + result + R"(","id":)" + QByteArray::number(id) +
             "}\n");
    waitUntil([&] { return outcome.finished; });
    // Empty when the request failed or the wait ran out, so comparing it with the expected value
    // covers both.
    return outcome.value;
  }

  // Declared first and so destroyed last, after the peer and the server that uses a socket inside
  // this folder.
  QTemporaryDir _dir{testRoot() + "/rpc-XXXXXX"};
  QLocalServer _server;
  QLocalSocket *_far = nullptr;
  std::unique_ptr<JsonRpcPeer> peer;
  int doneCount = 0;
};

} // namespace

TEST_F(JsonRpcPeerTest, OverlappingRequestsGetTheirOwnReplies) {
  peer->listen();
  Outcome<QJsonValue> first, second;
  QJsonObject params;
  // Both requests are sent before either is answered, so the replies can only be told apart by id.
  track(peer->sendRequest("a", params), first);
  track(peer->sendRequest("b", QJsonObject{{"x", 1}}), second);
  const QJsonObject a = parse(farReadLine());
  const QJsonObject b = parse(farReadLine());
  EXPECT_EQ(a.value("jsonrpc"), "2.0");
  EXPECT_EQ(a.value("method"), "a");
  EXPECT_EQ(a.value("params"), QJsonObject());
  EXPECT_EQ(b.value("params"), (QJsonObject{{"x", 1}}));
  EXPECT_NE(a.value("id"), b.value("id"));

  // Answered in reverse order, the second with an error.
  farWrite(R"({"jsonrpc":"2.0","error":{"code":7,"message":"no b","data":[1]},"id":)" +
           QByteArray::number(b.value("id").toInteger()) + "}\n");
  // This line ends in CR LF where the one before ended in a bare LF; both must be read.
  farWrite(R"({"jsonrpc":"2.0","result":{"ok":true},"id":)" +
           QByteArray::number(a.value("id").toInteger()) + "}\r\n");
  ASSERT_TRUE(waitUntil([&] { return first.finished && second.finished; }));
  EXPECT_EQ(first.value, QJsonValue(QJsonObject{{"ok", true}}));
  try {
    std::rethrow_exception(second.error);
  } catch (const JsonRpcException &error) {
    EXPECT_EQ(error.code(), 7);
    EXPECT_EQ(error.message(), "no b");
    EXPECT_EQ(error.data(), QJsonArray({1}));
  }
  // An error reply clears its entry just as a result does.
  EXPECT_EQ(peer->pendingRequests(), 0);
}

TEST_F(JsonRpcPeerTest, AnswersCallsAndDeliversNotificationsInOrder) {
  QStringList seen;
  peer->registerMethod("event", [&](const QJsonValue &params) {
    seen << params.toObject().value("n").toString();
    if (params.toObject().value("n") == "bad")
      throw std::runtime_error("cannot");
    return QJsonValue(QJsonValue::Null);
  });
  peer->listen();
  // Five lines: a notification, a notification whose handler throws, a batch of one notification
  // and one call, a call to an unknown method, and a call whose handler throws.
  farWrite(R"({"jsonrpc":"2.0","method":"event","params":{"n":"1"}})"
           "\n"
           R"({"jsonrpc":"2.0","method":"event","params":{"n":"bad"}})"
           "\n"
           R"([{"jsonrpc":"2.0","method":"event","params":{"n":"2"}},)"
           R"({"jsonrpc":"2.0","method":"event","params":{"n":"3"},"id":"r1"}])"
           "\n"
           R"({"jsonrpc":"2.0","method":"missing","id":9})"
           "\n"
           R"({"jsonrpc":"2.0","method":"event","params":{"n":"bad"},"id":10})"
           "\n");
  // The first line written back is already the batch's reply, so neither notification before it
  // was answered, not even the failing one.
  const QJsonArray batchReply = QJsonDocument::fromJson(farReadLine()).array();
  // Of the two entries in the batch only the one with an id gets a reply.
  ASSERT_EQ(batchReply.size(), 1);
  EXPECT_EQ(batchReply[0].toObject().value("id"), "r1");
  // The handler returned null, and a null result must still appear as a member, since a reply
  // without it would be no success.
  EXPECT_TRUE(batchReply[0].toObject().contains("result"));
  const QJsonObject missing = parse(farReadLine());
  EXPECT_EQ(missing.value("id"), 9);
  EXPECT_EQ(missing.value("error").toObject().value("code"), JsonRpcPeer::kMethodNotFound);
  const QJsonObject failed = parse(farReadLine());
  EXPECT_EQ(failed.value("id"), 10);
  EXPECT_EQ(failed.value("error").toObject().value("message"), "Exception: cannot");
  // "bad" appears twice: a handler that throws doesn't stop later messages from being delivered,
  // and the order of arrival holds.
  EXPECT_EQ(seen, QStringList({"1", "bad", "2", "3", "bad"}));
}

TEST_F(JsonRpcPeerTest, MalformedLinesAreAnsweredAndTheConnectionStays) {
  peer->listen();
  int protocolErrors = 0;
  QObject::connect(peer.get(), &JsonRpcPeer::protocolError, [&] { ++protocolErrors; });
  // Line by line: broken JSON is a parse error, 42 an invalid request, "1,2" a parse error, and an
  // object without a method an invalid request.
  farWrite("{not json\n42\n1,2\n{\"jsonrpc\":\"2.0\"}\n");
  // A bare scalar is valid JSON but no message; two values on a line are not JSON.
  for (const int code : {JsonRpcPeer::kParseError, JsonRpcPeer::kInvalidRequest,
                         JsonRpcPeer::kParseError, JsonRpcPeer::kInvalidRequest})
    EXPECT_EQ(parse(farReadLine()).value("error").toObject().value("code"), code);
  EXPECT_EQ(protocolErrors, 4);

  // A full round trip shows that the peer still sends and reads after four bad lines.
  EXPECT_EQ(answeredRequest("pong"), QJsonValue("pong"));
  EXPECT_EQ(doneCount, 0);
}

TEST_F(JsonRpcPeerTest, EveryPendingRequestFailsWhenTheFarEndCloses) {
  peer->listen();
  Outcome<QJsonValue> first, second;
  track(peer->sendRequest("a", QJsonObject()), first);
  track(peer->sendRequest("b", QJsonObject()), second);
  // Waits until a request has reached the far end, so the hang-up meets requests that are really
  // in flight.
  farReadLine();
  _far->disconnectFromServer();
  ASSERT_TRUE(waitUntil([&] { return first.finished && second.finished; }));
  EXPECT_THROW(std::rethrow_exception(first.error), JsonRpcClosedException);
  EXPECT_THROW(std::rethrow_exception(second.error), JsonRpcClosedException);
  EXPECT_TRUE(peer->isClosed());
  EXPECT_EQ(doneCount, 1);
  // A request made after the close fails with the same exception and doesn't wait for a reply.
  EXPECT_THROW(awaitTask(peer->sendRequest("c", QJsonObject())), JsonRpcClosedException);
  // Closing a peer that is already closed must not announce done a second time.
  peer->close();
  EXPECT_EQ(doneCount, 1);
}

TEST_F(JsonRpcPeerTest, ATimedOutRequestIgnoresItsLateReply) {
  peer->listen();
  Outcome<QJsonValue> slow;
  track(peer->sendRequest("slow", QJsonObject(), 50ms), slow);
  // Kept so that the late reply carries an id the peer did hand out and has since given up.
  const auto id = parse(farReadLine()).value("id").toInteger();
  ASSERT_TRUE(waitUntil([&] { return slow.finished; }));
  EXPECT_THROW(std::rethrow_exception(slow.error), TimeoutException);
  EXPECT_EQ(peer->pendingRequests(), 0);
  farWrite(R"({"jsonrpc":"2.0","result":"late","id":)" + QByteArray::number(id) + "}\n");

  // The late line is read before this reply, so getting "ok" shows that it was dropped without
  // disturbing the next request.
  EXPECT_EQ(answeredRequest("ok"), QJsonValue("ok"));
}

TEST_F(JsonRpcPeerTest, MalformedUtf8EndsTheConnection) {
  peer->listen();
  Outcome<QJsonValue> pending;
  track(peer->sendRequest("a", QJsonObject()), pending);
  // The byte 0xFF can't occur in valid UTF-8. Broken JSON only earns an error reply, but this ends
  // the connection and fails what is pending.
  farWrite("{\"x\":\"\xff\"}\n");
  ASSERT_TRUE(waitUntil([&] { return pending.finished; }));
  EXPECT_THROW(std::rethrow_exception(pending.error), JsonRpcClosedException);
  EXPECT_EQ(doneCount, 1);
}

TEST(JsonRpcPeerBounds, AnOverLongLineIsDroppedAndLaterLinesAreRead) {
  QTemporaryDir dir(testRoot() + "/rpc-XXXXXX");
  QLocalServer server;
  ASSERT_TRUE(server.listen(dir.filePath("p.sock")));
  // Connects by itself because the fixture has already connected with kMaxLineBytes, and a limit
  // of 1024 bytes is easy to exceed.
  auto channel = awaitTask(connectLineChannel(dir.filePath("p.sock"), 2s, 1024));
  ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
  QLocalSocket *far = server.nextPendingConnection();
  JsonRpcPeer peer(std::move(channel));
  QStringList seen;
  peer.registerMethod("event", [&](const QJsonValue &params) {
    seen << params.toObject().value("n").toString();
    return QJsonValue();
  });
  int rejected = 0;
  QObject::connect(&peer, &JsonRpcPeer::protocolError, [&] { ++rejected; });
  peer.listen();
  // Four MiB without a line end, then a usable line.
  const QByteArray block(64 * 1024, 'x');
  // 64 blocks of 64 KiB make 4 MiB, 4096 times the limit, so the overflow spans many reads.
  for (int i = 0; i < 64; ++i)
    far->write(block);
  // The leading line end closes the oversized line; what follows is a normal message that must be
  // read from its first byte.
  far->write("\n{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"n\":\"after\"}}\n");
  ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
  EXPECT_EQ(seen, QStringList({"after"}));
  // One report for the whole oversized line, not one for each block that arrived.
  EXPECT_EQ(rejected, 1);
  EXPECT_FALSE(peer.isClosed());
}
