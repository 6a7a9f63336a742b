#pragma once

// The plug-in's end of the browser channel for tests that check exact
// traffic: it records every call the application sends with the turn it
// arrived in, answers "create" with the next browser id, and answers, fails
// or holds any call as the test says.

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace tarnwick::test {

struct RecordedCall {
  engine::MethodCall call;
  int turn = 0;
};

class RecordingWebviewPlugin {
public:
  // Binds the process-wide manager to this end, as if the process had just
  // started. One end at a time.
  RecordingWebviewPlugin();
  ~RecordingWebviewPlugin();
  RecordingWebviewPlugin(const RecordingWebviewPlugin &) = delete;
  RecordingWebviewPlugin &operator=(const RecordingWebviewPlugin &) = delete;

  // The next "create" answers this browser id; its texture id is
  // `textureId` when set, else 100 + the browser id.
  int nextBrowserId = 7;
  std::optional<std::int64_t> textureId;
  // Answers "create" with this value instead.
  std::optional<engine::EncodableValue> createReply;
  // Runs right after a "create" was answered, with the browser id.
  std::function<void(int)> afterCreate;
  // An answer for any call but "create"; none: the call succeeds with null.
  std::function<std::optional<engine::EncodableValue>(const engine::MethodCall &)> answer;

  using CallMatch = std::function<bool(const engine::MethodCall &)>;
  static CallMatch callsOf(const QString &method);

  // The next `times` calls that match fail with code "unavailable" and
  // `message`.
  void fail(CallMatch which, QString message = QStringLiteral("refused"),
            int times = std::numeric_limits<int>::max());
  void fail(const QString &method, QString message = QStringLiteral("refused"),
            int times = std::numeric_limits<int>::max()) {
    fail(callsOf(method), std::move(message), times);
  }
  // The calls that match (every call without a match) wait for `release`.
  void hold(CallMatch which = {});
  void hold(const QString &method) { hold(callsOf(method)); }
  // Answers the held calls and holds no more.
  void release();
  std::size_t heldCount() const { return _held.size(); }

  const std::vector<RecordedCall> &calls() const { return _calls; }
  std::size_t count() const { return _calls.size(); }
  std::vector<engine::MethodCall> sent(const QString &method) const;
  std::vector<QString> methodsSince(std::size_t from = 0) const;

  // Calls the application as the plug-in does, and waits for the answer.
  engine::EncodableValue callApp(const QString &method, engine::EncodableValue arguments);

  // One turn: what is posted now is handled, what that posts waits.
  void turn();
  void settle(int turns = 12);
  int turnNo() const { return _turn; }

  const engine::MethodChannel &channel() const { return _channel; }
  engine::BinaryMessenger &appEnd();

private:
  struct Held {
    engine::MethodCall call;
    engine::MethodReply reply;
  };
  void respond(const engine::MethodCall &call, const engine::MethodReply &reply);

  engine::MethodChannel _channel;
  std::vector<RecordedCall> _calls;
  struct Failure {
    CallMatch which;
    QString message;
    int times;
  };
  std::vector<Failure> _failures;
  std::optional<std::vector<CallMatch>> _holding;
  std::vector<Held> _held;
  int _turn = 0;
};

} // namespace tarnwick::test
