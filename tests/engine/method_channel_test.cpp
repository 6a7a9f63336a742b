/*
 * Tests method calls between the host end and the application end of a MessengerPair. A call is
 * encoded to bytes, delivered from the event loop to the handler registered under the channel's
 * name, and answered the same way. The tests then follow each way a call can end: a value, an
 * error, no handler, no answer, a dropped delivery, an exception or bytes that cannot be decoded.
 * In each of them the caller must be resumed, which awaitTask checks by failing when its time runs
 * out.
 */
#include "engine/method_channel.h"

#include "tests/support/await_task.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace tarnwick::engine;
using tarnwick::test::waitUntil;

using tarnwick::test::awaitTask;

TEST(MethodChannel, CallAndReplyCrossTheEventLoopAsBytes) {
  MessengerPair messenger;
  MethodChannel hostSide(messenger.hostEnd(), QStringLiteral("test/echo"));
  bool inHandler = false;
  bool handled = false;
  // The flag is up only while the handler runs, so the caller can tell whether its reply arrived
  // inside reply.success or in a later turn.
  hostSide.setMethodCallHandler([&](const MethodCall &call, const MethodReply &reply) {
    inHandler = true;
    handled = true;
    reply.success(EncodableValue(EncodableList{EncodableValue(call.method), call.arguments}));
    inHandler = false;
  });

  bool replied = false;
  MethodChannel appSide(messenger.appEnd(), QStringLiteral("test/echo"));
  // The task starts at once and sends the message before it is awaited, but the handler has to
  // wait for the event loop.
  auto task = appSide.invokeMethod(QStringLiteral("ping"), EncodableValue(std::int32_t(4)));
  // Nothing runs inside the caller's stack.
  EXPECT_FALSE(handled);
  task.then([&](EncodableValue value) {
    EXPECT_FALSE(inHandler);
    EXPECT_EQ(value, EncodableValue(EncodableList{EncodableValue("ping"), EncodableValue(std::int32_t(4))}));
    replied = true;
  });
  EXPECT_TRUE(waitUntil([&] { return replied; }));
}

TEST(MethodChannel, ErrorAndNotImplementedRepliesAreToldApart) {
  MessengerPair messenger;
  // The channel is a temporary: the handler is registered with the messenger under the name and
  // stays when the channel object goes.
  MethodChannel(messenger.hostEnd(), QStringLiteral("test/m"))
      .setMethodCallHandler([](const MethodCall &call, const MethodReply &reply) {
        if (call.method == QStringLiteral("fail"))
          reply.error(QStringLiteral("bad_arguments"), QStringLiteral("Expected a map."));
        else
          reply.notImplemented();
        reply.success(); // a second answer is ignored
      });
  MethodChannel app(messenger.appEnd(), QStringLiteral("test/m"));

  try {
    // invokeMethod turns an error reply into PlatformException and a missing handler into
    // MissingPluginException. The call method used further down returns the same outcomes as a
    // response kind and does not throw for them.
    awaitTask(app.invokeMethod(QStringLiteral("fail")));
    FAIL() << "no error";
  } catch (const PlatformException &e) {
    EXPECT_EQ(e.code(), QStringLiteral("bad_arguments"));
    EXPECT_EQ(e.message(), QStringLiteral("Expected a map."));
  }
  EXPECT_THROW(awaitTask(app.invokeMethod(QStringLiteral("other"))), MissingPluginException);
  // No handler on the channel at all: not implemented as well, not an error.
  EXPECT_EQ(awaitTask(MethodChannel(messenger.appEnd(), QStringLiteral("test/none")).call(QStringLiteral("x"))).kind,
            MethodResponse::Kind::notImplemented);
  // Channel names count per messenger: "test/m" has a handler on the pair above, but not on the
  // default messenger.
  EXPECT_EQ(awaitTask(MethodChannel(defaultBinaryMessenger(), QStringLiteral("test/m")).call(QStringLiteral("x"))).kind,
            MethodResponse::Kind::notImplemented);
}

TEST(MethodChannel, UnansweredCallIsNotImplemented) {
  MessengerPair messenger;
  // The handler returns without keeping the reply, so nobody is left who could answer and the
  // caller is told so.
  MethodChannel(messenger.hostEnd(), QStringLiteral("test/drop"))
      .setMethodCallHandler([](const MethodCall &, const MethodReply &) {});
  EXPECT_EQ(awaitTask(MethodChannel(messenger.appEnd(), QStringLiteral("test/drop")).call(QStringLiteral("x"))).kind,
            MethodResponse::Kind::notImplemented);
}

// A delivery dropped with the ends, or a raw reply let go unanswered, still
// resumes the caller.
TEST(MethodChannel, ACallWhoseDeliveryIsDroppedResumesNotImplemented) {
  // With the ends dropped, the pair is destroyed before the event loop has turned, so the message
  // is never delivered. Otherwise the raw handler receives it and lets the reply go.
  for (const bool dropEnds : {true, false}) {
    auto messenger = std::make_unique<MessengerPair>();
    messenger->hostEnd().setMessageHandler(QStringLiteral("test/raw"),
                                           [](const QByteArray &, BinaryMessenger::BinaryReply) {});
    // The call is held in a variable so that it is under way, with its message sent, before the
    // pair is reset.
    QCoro::Task<MethodResponse> call =
        MethodChannel(messenger->appEnd(), QStringLiteral("test/raw")).call(QStringLiteral("x"));
    if (dropEnds)
      messenger.reset();
    // The bound is there for a caller that is never resumed: awaitTask then throws instead of
    // hanging.
    EXPECT_EQ(awaitTask(std::move(call), std::chrono::seconds(5)).kind, MethodResponse::Kind::notImplemented)
        << (dropEnds ? "ends dropped" : "reply dropped");
  }
}

TEST(MethodChannel, AsyncHandlerMapsExceptionsToReplies) {
  MessengerPair messenger;
  // The handler takes the call by value, so it lives in the coroutine's frame, and what it throws
  // is stored in the task and mapped to a reply. Here the roles are turned round: the application
  // answers and the host calls.
  MethodChannel(messenger.appEnd(), QStringLiteral("test/a"))
      .setAsyncMethodCallHandler([](MethodCall call) -> QCoro::Task<EncodableValue> {
        // Code, message and details all cross to the caller, the details as an encoded value.
        if (call.method == QStringLiteral("platform"))
          throw PlatformException(QStringLiteral("code"), QStringLiteral("msg"), EncodableValue(1.5));
        if (call.method == QStringLiteral("missing"))
          throw MissingPluginException(QStringLiteral("No handler for missing"));
        if (call.method == QStringLiteral("other"))
          throw std::runtime_error("boom");
        co_return call.arguments;
      });
  MethodChannel host(messenger.hostEnd(), QStringLiteral("test/a"));

  const auto ok = awaitTask(host.call(QStringLiteral("echo"), EncodableValue(QStringLiteral("v"))));
  EXPECT_EQ(ok.kind, MethodResponse::Kind::success);
  EXPECT_EQ(ok.value, EncodableValue(QStringLiteral("v")));
  const auto platform = awaitTask(host.call(QStringLiteral("platform")));
  EXPECT_EQ(platform.kind, MethodResponse::Kind::error);
  EXPECT_EQ(platform.code, QStringLiteral("code"));
  EXPECT_EQ(platform.details, EncodableValue(1.5));
  EXPECT_EQ(awaitTask(host.call(QStringLiteral("missing"))).kind, MethodResponse::Kind::notImplemented);
  // An exception of another type has no code of its own, so it gets the general code "error" with
  // its what() text as the message.
  const auto other = awaitTask(host.call(QStringLiteral("other")));
  EXPECT_EQ(other.kind, MethodResponse::Kind::error);
  EXPECT_EQ(other.code, QStringLiteral("error"));
  EXPECT_EQ(other.message, QStringLiteral("boom"));
}

TEST(MethodChannel, MalformedBytesNeverReachTheHandlerOrTheCaller) {
  MessengerPair messenger;
  bool handled = false;
  MethodChannel(messenger.hostEnd(), QStringLiteral("test/raw"))
      .setMethodCallHandler([&](const MethodCall &, const MethodReply &reply) {
        handled = true;
        reply.success();
      });
  // The outer optional tells whether a reply came at all, the inner one whether it carried bytes.
  std::optional<std::optional<QByteArray>> reply;
  // Sent past the channel as raw bytes, since a MethodChannel would encode a proper call. The
  // receiving side answers an error by itself and leaves the handler alone.
  messenger.appEnd().send(QStringLiteral("test/raw"), QByteArray::fromHex("0705"),
                          [&](std::optional<QByteArray> bytes) { reply = bytes; });
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_FALSE(handled);
  ASSERT_TRUE(reply->has_value());
  EXPECT_EQ(StandardMethodCodec::decodeResponse(**reply).code, QStringLiteral("malformed_call"));

  // This raw handler replaces the channel's own under the same name, so that the reply can be
  // malformed too.
  messenger.hostEnd().setMessageHandler(QStringLiteral("test/raw"),
                                        [](const QByteArray &, BinaryMessenger::BinaryReply r) {
                                          r(QByteArray::fromHex("0007"));
                                        });
  // Bytes that cannot be decoded as a response reach the awaiting caller as an exception, not as a
  // response kind.
  EXPECT_THROW(awaitTask(MethodChannel(messenger.appEnd(), QStringLiteral("test/raw")).call(QStringLiteral("x"))),
               CodecError);
}

// A plain handler has no task to hold its exception, so it is caught around the call itself and
// the event loop never sees it. The mapping matches the asynchronous one: a missing plug-in
// becomes notImplemented, a PlatformException keeps its code, and "boom" arrives under the code
// "error".
TEST(MethodChannel, PlainHandlerExceptionsBecomeReplies) {
  MessengerPair messenger;
  MethodChannel(messenger.hostEnd(), QStringLiteral("test/throws"))
      .setMethodCallHandler([](const MethodCall &call, const MethodReply &) {
        if (call.method == QStringLiteral("missing"))
          throw MissingPluginException(QStringLiteral("No handler for missing"));
        if (call.method == QStringLiteral("platform"))
          throw PlatformException(QStringLiteral("code"), QStringLiteral("msg"));
        throw std::runtime_error("boom");
      });
  MethodChannel app(messenger.appEnd(), QStringLiteral("test/throws"));
  EXPECT_EQ(awaitTask(app.call(QStringLiteral("missing"))).kind, MethodResponse::Kind::notImplemented);
  const auto platform = awaitTask(app.call(QStringLiteral("platform")));
  EXPECT_EQ(platform.kind, MethodResponse::Kind::error);
  EXPECT_EQ(platform.code, QStringLiteral("code"));
  const auto other = awaitTask(app.call(QStringLiteral("other")));
  EXPECT_EQ(other.kind, MethodResponse::Kind::error);
  EXPECT_EQ(other.code, QStringLiteral("error"));
  EXPECT_EQ(other.message, QStringLiteral("boom"));
}
