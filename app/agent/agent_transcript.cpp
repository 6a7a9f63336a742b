/*
 * Folds the server's JSON events into a list of chat messages and the lists of open permission and
 * question requests. apply reads the event type and passes the properties to one handler, which
 * changes the transcript and returns an Outcome. The caller learns from it whether anything was
 * handled, which connection state follows and whether a task has finished. Handlers accept events
 * in a loose order: a part may come before its message, and a request may name a tool call that is
 * not there. A request part is shared between its message and the pending list, so both see the
 * same object.
 */
#include "app/agent/agent_transcript.h"

#include "app/agent/opencode_client.h"

#include <chrono>

namespace tarnwick {

namespace {

// The order of the keys is their precedence: the first one that yields text wins. Callers use it
// to accept several spellings of the same field.
std::optional<QString> firstOf(const OrderedJsonObject &object, std::initializer_list<const char16_t *> keys) {
  for (const char16_t *key : keys) {
    if (auto text = jsonTextOf(object, QString::fromUtf16(key)))
      return text;
  }
  return std::nullopt;
}

// A missing key or a value that is not an object gives an empty object, so callers can look up
// fields in the result without a test of their own.
OrderedJsonObject objectAt(const OrderedJsonObject &object, const QString &key) {
  const OrderedJsonValue *value = object.find(key);
  const auto *inner = value ? value->as<OrderedJsonObject>() : nullptr;
  return inner ? *inner : OrderedJsonObject();
}

// Both the type and the id must match, so a reasoning part is not found when a text part is asked
// for. The result shares the part with the message, and changes through it show in the transcript.
template <typename T> std::shared_ptr<T> findPart(AgentChatMessage &message, const QString &id) {
  for (const auto &part : message.parts) {
    if (auto typed = std::dynamic_pointer_cast<T>(part); typed && typed->id == id)
      return typed;
  }
  return nullptr;
}

qint64 nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Without a state the event counts as handled but leaves the connection state alone.
AgentTranscript::Outcome notified(std::optional<AgentConnectionState> state = std::nullopt) {
  AgentTranscript::Outcome outcome;
  outcome.handled = true;
  outcome.state = state;
  return outcome;
}

} // namespace

// Case and outer spaces are ignored for the known kinds, while an unknown kind keeps its own case:
// " Deploy " becomes "Allow Deploy".
QString permissionTitle(const QString &kind) {
  const QString trimmed = kind.trimmed();
  const QString key = trimmed.toLower();
  if (key == u"bash")
    return QStringLiteral("Run a terminal command");
  if (key == u"edit" || key == u"write" || key == u"patch")
    return QStringLiteral("Change files");
  if (key == u"read")
    return QStringLiteral("Read a file outside the project");
  if (key == u"list" || key == u"glob" || key == u"grep")
    return QStringLiteral("Look outside the project");
  if (key == u"webfetch" || key == u"fetch")
    return QStringLiteral("Fetch a web page");
  if (key.isEmpty())
    return QStringLiteral("Permission required");
  return QStringLiteral("Allow ") + trimmed;
}

// Only text parts of the last assistant message count. System messages after it, such as an error,
// are passed over, and so are reasoning and tool parts.
std::optional<QString> finishedSummary(const std::vector<AgentChatMessage> &messages) {
  const AgentChatMessage *last = nullptr;
  for (const auto &message : messages) {
    if (message.role == AgentMessageRole::assistant)
      last = &message;
  }
  if (!last)
    return std::nullopt;
  QStringList texts;
  for (const auto &part : last->parts) {
    if (const auto *text = dynamic_cast<const AgentTextPart *>(part.get())) {
      const QString trimmed = text->text.trimmed();
      if (!trimmed.isEmpty())
        texts.append(trimmed);
    }
  }
  QString summary = texts.join(u' ').simplified();
  if (summary.isEmpty())
    return std::nullopt;
  // Lengths are in UTF-16 units. A text of 120 stays whole; one of 121 is cut to 117 plus the
  // ellipsis, 118 in all, or 117 if the cut would have split a pair.
  if (summary.size() > 120) {
    qsizetype cut = 117;
    // Never half a surrogate pair.
    if (summary[cut - 1].isHighSurrogate())
      --cut;
    summary = summary.left(cut) + QStringLiteral("…");
  }
  return summary;
}

// The pending lists point at parts inside the messages, so all of them are emptied together.
void AgentTranscript::clear() {
  _messages.clear();
  _permissions.clear();
  _questions.clear();
  _questionCallIds.clear();
}

// Lets a part that arrives before its message find a place, under the assistant role. The
// reference is good only until the next message is added, since the vector may then move its
// elements.
AgentChatMessage &AgentTranscript::_messageOrNew(const QString &id) {
  for (auto &message : _messages) {
    if (message.id == id)
      return message;
  }
  _messages.push_back({id, AgentMessageRole::assistant, {}});
  return _messages.back();
}

// An empty Outcome means the event was ignored, and the controller then neither changes state nor
// signals. Both older and v2 names of an event lead to the same handler.
AgentTranscript::Outcome AgentTranscript::apply(const OrderedJsonObject &event, AgentConnectionState current) {
  const auto type = jsonTextOf(event, QStringLiteral("type"));
  if (!type)
    return {};
  const OrderedJsonObject props = objectAt(event, QStringLiteral("properties"));
  const QString &t = *type;
  if (t == u"message.updated")
    return _messageUpdated(props);
  if (t == u"message.part.updated")
    return _partUpdated(props);
  if (t == u"message.part.delta")
    return _partDelta(props);
  if (t == u"permission.updated" || t == u"permission.asked" || t == u"permission.v2.asked")
    return _permissionAsked(props);
  if (t == u"permission.replied" || t == u"permission.v2.replied")
    return _permissionReplied(props);
  if (t == u"question.asked" || t == u"question.v2.asked")
    return _questionAsked(props);
  if (t == u"question.replied" || t == u"question.v2.replied" || t == u"question.rejected" ||
      t == u"question.v2.rejected")
    return _questionResolved(props);
  if (t == u"session.error")
    return _sessionError();
  if (t == u"session.idle" || t == u"session.status")
    return _sessionStatus(t, props, current);
  return {};
}

AgentTranscript::Outcome AgentTranscript::_messageUpdated(const OrderedJsonObject &props) {
  const OrderedJsonValue *infoValue = props.find(QStringLiteral("info"));
  const auto *info = infoValue ? infoValue->as<OrderedJsonObject>() : nullptr;
  if (!info)
    return {};
  const auto id = jsonTextOf(*info, QStringLiteral("id"));
  const auto role = jsonTextOf(*info, QStringLiteral("role"));
  if (!id || !role || (*role != u"user" && *role != u"assistant"))
    return {};
  // A known message is left as it is. The busy state below therefore follows only from the first
  // sight of an assistant message, not from later updates to it.
  for (const auto &message : _messages) {
    if (message.id == *id)
      return notified();
  }
  if (*role == u"user") {
    // A user message held under a local id takes over the server's id in place and keeps its
    // parts. Adding a new message instead would show the same prompt twice.
    for (auto it = _messages.rbegin(); it != _messages.rend(); ++it) {
      if (it->role == AgentMessageRole::user && it->id.startsWith(u"local_user_")) {
        it->id = *id;
        return notified();
      }
    }
    _messages.push_back({*id, AgentMessageRole::user, {}});
    return notified();
  }
  _messages.push_back({*id, AgentMessageRole::assistant, {}});
  return notified(AgentConnectionState::busy);
}

// The event may carry a delta, the full text, or both. The message is looked up or created before
// the type is examined, so even a part of another type leaves its message behind.
AgentTranscript::Outcome AgentTranscript::_partUpdated(const OrderedJsonObject &props) {
  const OrderedJsonValue *partValue = props.find(QStringLiteral("part"));
  const auto *part = partValue ? partValue->as<OrderedJsonObject>() : nullptr;
  if (!part)
    return {};
  const auto messageId = jsonTextOf(*part, QStringLiteral("messageID"));
  const auto id = jsonTextOf(*part, QStringLiteral("id"));
  const auto type = jsonTextOf(*part, QStringLiteral("type"));
  if (!messageId || !id || !type)
    return {};
  AgentChatMessage &message = _messageOrNew(*messageId);
  const auto delta = jsonTextOf(props, QStringLiteral("delta"));
  const QString given = jsonTextOf(*part, QStringLiteral("text")).value_or(QString());

  if (*type == u"text") {
    if (auto existing = findPart<AgentTextPart>(message, *id)) {
      // For a known part a delta is appended and the full text is then not used: "Hel" with delta
      // "lo" becomes "Hello". Without a delta the full text replaces the old one, and with neither
      // the part is unchanged.
      if (delta && !delta->isEmpty())
        existing->text += *delta;
      else if (!given.isEmpty())
        existing->text = given;
      return notified();
    }
    // A new part has no earlier text to append to, so the full text comes first and the delta is
    // used only when that is empty.
    const QString text = given.isEmpty() ? delta.value_or(QString()) : given;
    for (auto &slot : message.parts) {
      auto *placeholder = dynamic_cast<AgentTextPart *>(slot.get());
      if (placeholder && placeholder->id.startsWith(u"local_")) {
        // The local part is replaced in its own slot, which keeps its position, and its text
        // survives when the event brings none.
        slot = std::make_shared<AgentTextPart>(*id, text.isEmpty() ? placeholder->text : text);
        return notified();
      }
    }
    message.parts.push_back(std::make_shared<AgentTextPart>(*id, text));
    return notified();
  }
  if (*type == u"reasoning") {
    const QString text = given.isEmpty() ? delta.value_or(QString()) : given;
    // Reasoning with no text yet creates no part, so the transcript gets no empty entry.
    if (text.isEmpty())
      return notified();
    if (auto existing = findPart<AgentReasoningPart>(message, *id)) {
      if (delta && !delta->isEmpty())
        existing->text += *delta;
      else
        existing->text = text;
    } else {
      message.parts.push_back(std::make_shared<AgentReasoningPart>(*id, text));
    }
    return notified();
  }
  if (*type == u"tool") {
    const OrderedJsonObject state = objectAt(*part, QStringLiteral("state"));
    const auto title = jsonTextOf(state, QStringLiteral("title"));
    const auto input = jsonTextOf(state, QStringLiteral("input"));
    const auto output = jsonTextOf(state, QStringLiteral("output"));
    const auto error = jsonTextOf(state, QStringLiteral("error"));
    auto tool = findPart<AgentToolPart>(message, *id);
    if (!tool) {
      tool = std::make_shared<AgentToolPart>(*id);
      // Read only when the part is created. _attach compares it later to place a request beside
      // its tool call.
      tool->callID = jsonTextOf(*part, QStringLiteral("callID"));
      message.parts.push_back(tool);
    }
    // Only fields present in this event are written. A title from an earlier event stays when a
    // later one brings just the output.
    for (auto [field, value] : {std::pair{&tool->title, &title}, std::pair{&tool->input, &input},
                                std::pair{&tool->output, &output}, std::pair{&tool->error, &error}}) {
      if (*value)
        *field = *value;
    }
    return notified(AgentConnectionState::busy);
  }
  return notified();
}

AgentTranscript::Outcome AgentTranscript::_partDelta(const OrderedJsonObject &props) {
  const auto messageId = jsonTextOf(props, QStringLiteral("messageID"));
  const auto partId = jsonTextOf(props, QStringLiteral("partID"));
  const auto delta = jsonTextOf(props, QStringLiteral("delta"));
  const auto field = jsonTextOf(props, QStringLiteral("field"));
  // A missing field counts as text; a delta for any other field is ignored.
  if (!messageId || !partId || !delta || delta->isEmpty() || (field && *field != u"text"))
    return {};
  AgentChatMessage &message = _messageOrNew(*messageId);
  // The delta does not say what kind of part it belongs to, so the known parts decide. An unknown
  // id starts a text part, which a later full update with the same id then finds.
  if (auto text = findPart<AgentTextPart>(message, *partId))
    text->text += *delta;
  else if (auto reasoning = findPart<AgentReasoningPart>(message, *partId))
    reasoning->text += *delta;
  else
    message.parts.push_back(std::make_shared<AgentTextPart>(*partId, *delta));
  return notified();
}

// Looks for the closest place to the request: right after its tool call, else at the end of the
// named message, else at the end of the last assistant message. If there is none of these, a
// system message with the fallback id is made for it.
void AgentTranscript::_attach(const QString &fallbackMessageId, bool question, AgentPartPtr part,
                              const OrderedJsonValue *tool) {
  std::optional<QString> messageId;
  std::optional<QString> callId;
  if (const auto *object = tool ? tool->as<OrderedJsonObject>() : nullptr) {
    messageId = jsonTextOf(*object, QStringLiteral("messageID"));
    callId = jsonTextOf(*object, QStringLiteral("callID"));
  }
  // Recorded even when the tool call itself is not in the transcript.
  if (question && callId)
    _questionCallIds.insert(*callId);
  AgentChatMessage *chosen = nullptr;
  if (messageId) {
    for (auto &message : _messages) {
      if (message.id == *messageId) {
        chosen = &message;
        break;
      }
    }
    if (chosen && callId) {
      for (auto it = chosen->parts.begin(); it != chosen->parts.end(); ++it) {
        const auto *toolPart = dynamic_cast<const AgentToolPart *>(it->get());
        if (toolPart && toolPart->callID == callId) {
          // With parts text, tool "c1", text and a request for "c1", the new part lands at index
          // 2. The insert invalidates the iterator and the part has been moved away, so the method
          // must return here.
          chosen->parts.insert(it + 1, std::move(part));
          return;
        }
      }
    }
  }
  if (!chosen) {
    for (auto it = _messages.rbegin(); it != _messages.rend(); ++it) {
      if (it->role == AgentMessageRole::assistant) {
        chosen = &*it;
        break;
      }
    }
  }
  if (!chosen)
    _messages.push_back({fallbackMessageId, AgentMessageRole::system, {std::move(part)}});
  else
    chosen->parts.push_back(std::move(part));
}

AgentTranscript::Outcome AgentTranscript::_permissionAsked(const OrderedJsonObject &props) {
  const auto requestId = firstOf(props, {u"id", u"permissionID", u"permissionId"});
  const auto sessionId = firstOf(props, {u"sessionID", u"sessionId"});
  if (!requestId || !sessionId)
    return {};
  // A request repeated while it is still open would otherwise appear twice. It is reported as not
  // handled, so no change is signalled.
  for (const auto &pending : _permissions) {
    if (pending->requestId == *requestId)
      return {};
  }
  const QString kind = firstOf(props, {u"permission", u"action"}).value_or(QString());
  auto part = std::make_shared<AgentPermissionPart>(*requestId, permissionTitle(kind));
  // The same object goes into the pending list and the message, so a reply written to the part is
  // visible to holders of either.
  _permissions.push_back(part);
  _attach(QStringLiteral("perm_msg_") + *requestId, false, part, props.find(QStringLiteral("tool")));
  return notified();
}

AgentTranscript::Outcome AgentTranscript::_permissionReplied(const OrderedJsonObject &props) {
  // Here requestID comes before id, the reverse of the order used when a request is asked.
  const auto requestId = firstOf(props, {u"requestID", u"permissionID", u"id"});
  if (!requestId)
    return {};
  const auto replyText = jsonTextOf(props, QStringLiteral("reply"));
  const auto reply = replyText ? enumFromName<AgentPermissionReply>(*replyText) : std::nullopt;
  // An unknown reply text leaves the part without an answer, but the request is still closed
  // below. The first reply stays: a part that already has one is not changed.
  if (reply) {
    for (auto &message : _messages) {
      for (auto &part : message.parts) {
        auto *permission = dynamic_cast<AgentPermissionPart *>(part.get());
        if (permission && permission->requestId == *requestId && !permission->reply)
          permission->reply = reply;
      }
    }
  }
  std::erase_if(_permissions, [&](const auto &pending) { return pending->requestId == *requestId; });
  return notified();
}

AgentTranscript::Outcome AgentTranscript::_questionAsked(const OrderedJsonObject &props) {
  const auto requestId = firstOf(props, {u"id", u"requestID"});
  const auto sessionId = firstOf(props, {u"sessionID", u"sessionId"});
  if (!requestId || !sessionId)
    return {};
  for (const auto &pending : _questions) {
    if (pending->requestId == *requestId)
      return {};
  }
  const OrderedJsonValue *questions = props.find(QStringLiteral("questions"));
  const auto *list = questions ? questions->as<OrderedJsonArray>() : nullptr;
  // none_of is true for an empty list as well, so a request needs at least one question that is an
  // object. Otherwise nothing is added and nothing waits for an answer.
  if (!list || std::none_of(list->begin(), list->end(),
                            [](const OrderedJsonValue &q) { return q.as<OrderedJsonObject>() != nullptr; }))
    return {};
  auto part = std::make_shared<AgentQuestionPart>(*requestId);
  _questions.push_back(part);
  _attach(QStringLiteral("ques_msg_") + *requestId, true, part, props.find(QStringLiteral("tool")));
  return notified();
}

// Serves both answers and rejections. The part stays in its message; only the pending entry goes.
AgentTranscript::Outcome AgentTranscript::_questionResolved(const OrderedJsonObject &props) {
  const auto requestId = firstOf(props, {u"requestID", u"id"});
  if (!requestId)
    return {};
  std::erase_if(_questions, [&](const auto &pending) { return pending->requestId == *requestId; });
  return notified();
}

// The message and its part share one time stamp in their ids. The state becomes ready with
// finished left false, so an error does not announce a completed task.
AgentTranscript::Outcome AgentTranscript::_sessionError() {
  const QString stamp = QString::number(nowMicros());
  _messages.push_back({QStringLiteral("sess_err_") + stamp, AgentMessageRole::system,
                       {std::make_shared<AgentErrorPart>(QStringLiteral("err_") + stamp)}});
  return notified(AgentConnectionState::ready);
}

AgentTranscript::Outcome AgentTranscript::_sessionStatus(const QString &type, const OrderedJsonObject &props,
                                                         AgentConnectionState current) {
  // A session.idle event needs no properties: it keeps this value. For session.status the value
  // may be plain text or an object with a type.
  QString status = QStringLiteral("idle");
  if (type == u"session.status") {
    const OrderedJsonValue *value = props.find(QStringLiteral("status"));
    if (!value || value->isNull())
      value = props.find(QString());
    if (!value || value->isNull())
      return {};
    if (const auto *object = value->as<OrderedJsonObject>())
      status = jsonTextOf(*object, QStringLiteral("type")).value_or(jsonText(*value));
    else
      status = jsonText(*value);
  }
  if (status == u"busy" || status == u"running")
    return notified(AgentConnectionState::busy);
  // Idle matters only while busy. The first idle turns busy into ready; a second one finds ready
  // and is ignored, so the user is not notified twice. It also cannot lift the starting or error
  // state.
  if ((status != u"idle" && status != u"completed") || current != AgentConnectionState::busy)
    return {};
  Outcome outcome = notified(AgentConnectionState::ready);
  // With a request still open the agent is waiting for the user, so the state turns ready but no
  // finished task is reported.
  outcome.finished = _permissions.empty() && _questions.empty();
  return outcome;
}

} // namespace tarnwick
