/*
 * Plays the browser plug-in at the far end of the "webview_cef" channel. The handler set in the
 * constructor logs each call, then either parks it with its reply or passes it to respond(), which
 * tries the scripted failures, then the "create" answer, then the test's own answer. The messenger
 * pair is shared by all instances, while the log, failures and holds belong to one, so a new
 * instance starts empty on the same wire.
 */
#include "tests/webview/support/recording_webview_plugin.h"

#include "tests/support/await_task.h"
#include "webview/webview_bridge.h"

#include <QCoreApplication>

#include <algorithm>

namespace tarnwick::test {

using engine::EncodableList;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodReply;

namespace {
// The manager keeps reaching its messenger after a test, so the messengers
// live for the program.
engine::MessengerPair &messengers() {
  static auto *pair = new engine::MessengerPair;
  return *pair;
}
} // namespace

RecordingWebviewPlugin::RecordingWebviewPlugin() : _channel(messengers().hostEnd(), QStringLiteral("webview_cef")) {
  webview::WebviewManager::resetForTest(messengers().appEnd());
  // The call is logged before it can be held, so calls() lists held calls too, under the turn they
  // arrived in.
  _channel.setMethodCallHandler([this](const MethodCall &call, const MethodReply &reply) {
    _calls.push_back({call, _turn});
    // No value holds nothing, an empty list holds everything, and otherwise one matching entry is
    // enough.
    if (_holding && (_holding->empty() || std::any_of(_holding->begin(), _holding->end(),
                                                      [&](const CallMatch &m) { return m(call); }))) {
      _held.push_back({call, reply});
      return;
    }
    respond(call, reply);
  });
}

// The handler captures this and the messengers outlive it, so it has to be unset here.
RecordingWebviewPlugin::~RecordingWebviewPlugin() { _channel.setMethodCallHandler({}); }

engine::BinaryMessenger &RecordingWebviewPlugin::appEnd() { return messengers().appEnd(); }

void RecordingWebviewPlugin::respond(const MethodCall &call, const MethodReply &reply) {
  // Failures go first so that "create" can fail too. The earliest match with times left wins;
  // spent entries stay and are skipped.
  for (Failure &failure : _failures)
    if (failure.times > 0 && failure.which(call)) {
      --failure.times;
      return reply.error(QStringLiteral("unavailable"), failure.message);
    }
  if (call.method == QLatin1String("create")) {
    if (createReply)
      return reply.success(*createReply);
    const int id = nextBrowserId++;
    reply.success(EncodableList{std::int32_t(id), textureId.value_or(100 + id)});
    if (afterCreate)
      afterCreate(id);
    return;
  }
  if (answer)
    if (std::optional<EncodableValue> value = answer(call))
      return reply.success(std::move(*value));
  reply.success();
}

RecordingWebviewPlugin::CallMatch RecordingWebviewPlugin::callsOf(const QString &method) {
  return [method](const MethodCall &call) { return call.method == method; };
}

void RecordingWebviewPlugin::fail(CallMatch which, QString message, int times) {
  _failures.push_back({std::move(which), std::move(message), times});
}

void RecordingWebviewPlugin::hold(CallMatch which) {
  if (!_holding)
    _holding.emplace();
  if (!which)
    _holding->clear(); // every call
  else
    _holding->push_back(std::move(which));
}

void RecordingWebviewPlugin::release() {
  // Holding ends and the list is emptied before answering, since an answer can make the
  // application send again. Failures count down now, not on arrival.
  _holding.reset();
  std::vector<Held> held = std::move(_held);
  _held.clear();
  for (const Held &h : held)
    respond(h.call, h.reply);
}

std::vector<MethodCall> RecordingWebviewPlugin::sent(const QString &method) const {
  std::vector<MethodCall> out;
  for (const RecordedCall &c : _calls)
    if (c.call.method == method)
      out.push_back(c.call);
  return out;
}

std::vector<QString> RecordingWebviewPlugin::methodsSince(std::size_t from) const {
  std::vector<QString> out;
  for (std::size_t i = from; i < _calls.size(); ++i)
    out.push_back(_calls[i].call.method);
  return out;
}

EncodableValue RecordingWebviewPlugin::callApp(const QString &method, EncodableValue arguments) {
  return awaitTask(_channel.invokeMethod(method, std::move(arguments)));
}

void RecordingWebviewPlugin::turn() {
  // Calls sent while these events are handled still carry the old number.
  QCoreApplication::sendPostedEvents();
  ++_turn;
}

void RecordingWebviewPlugin::settle(int turns) {
  for (int i = 0; i < turns; ++i)
    turn();
}

} // namespace tarnwick::test
