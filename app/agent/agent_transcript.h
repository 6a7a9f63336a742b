/*
 * Defines the chat data the agent's events are turned into and the class that builds it. A message
 * holds an ordered list of parts, and each kind of part is its own type under AgentPart, told
 * apart by dynamic casts. Events enter through apply, and the caller acts on the returned Outcome;
 * the connection state itself is kept by the caller and passed in.
 */
#pragma once

#include "app/util/ordered_json.h"
#include "core/util/enum.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

#define TARNWICK_AGENT_CONNECTION_STATE(V) V(idle) V(starting) V(ready) V(busy) V(error)
TARNWICK_ENUM(AgentConnectionState, TARNWICK_AGENT_CONNECTION_STATE)

#define TARNWICK_AGENT_MESSAGE_ROLE(V) V(user) V(assistant) V(system)
TARNWICK_ENUM(AgentMessageRole, TARNWICK_AGENT_MESSAGE_ROLE)

#define TARNWICK_AGENT_PERMISSION_REPLY(V) V(once) V(always) V(reject)
TARNWICK_ENUM(AgentPermissionReply, TARNWICK_AGENT_PERMISSION_REPLY)

struct AgentPart {
  explicit AgentPart(QString id) : id(std::move(id)) {}
  // Also makes the type polymorphic, which the dynamic casts over the parts depend on.
  virtual ~AgentPart() = default;
  QString id;
};

struct AgentTextPart : AgentPart {
  AgentTextPart(QString id, QString text) : AgentPart(std::move(id)), text(std::move(text)) {}
  QString text;
};

// Has the same fields as a text part but is a separate type, which keeps reasoning out of the
// finished-task summary.
struct AgentReasoningPart : AgentPart {
  AgentReasoningPart(QString id, QString text) : AgentPart(std::move(id)), text(std::move(text)) {}
  QString text;
};

struct AgentToolPart : AgentPart {
  using AgentPart::AgentPart;
  // The id of the call, distinct from the part's own id. Requests name this one to be placed next
  // to the tool.
  std::optional<QString> callID;
  std::optional<QString> title;
  // Text as given, any other JSON value as compact JSON.
  std::optional<QString> input;
  std::optional<QString> output;
  std::optional<QString> error;
};

struct AgentPermissionPart : AgentPart {
  // The base is initialized first, so requestId is still whole when the part id is built from it
  // and is moved only afterwards. Request "7" gives part id "perm_7".
  AgentPermissionPart(QString requestId, QString title)
      : AgentPart(QStringLiteral("perm_") + requestId), requestId(std::move(requestId)), title(std::move(title)) {}
  QString requestId;
  QString title;
  // Empty until a reply with a known name arrives.
  std::optional<AgentPermissionReply> reply;
};

struct AgentQuestionPart : AgentPart {
  explicit AgentQuestionPart(QString requestId)
      : AgentPart(QStringLiteral("ques_") + requestId), requestId(std::move(requestId)) {}
  QString requestId;
};

struct AgentErrorPart : AgentPart {
  using AgentPart::AgentPart;
};

using AgentPartPtr = std::shared_ptr<AgentPart>;

struct AgentChatMessage {
  QString id;
  AgentMessageRole role = AgentMessageRole::assistant;
  // In display order. Shared pointers, because an open request is also held by the pending list.
  std::vector<AgentPartPtr> parts;
};

// The human title of a permission kind.
QString permissionTitle(const QString &kind);

// The finished-task summary of the last assistant message: its texts joined,
// white space folded, at most 120 characters; none when empty.
std::optional<QString> finishedSummary(const std::vector<AgentChatMessage> &messages);

// The transcript and the open requests of one agent session, built from the
// server's events.
class AgentTranscript {
public:
  // The default value stands for an ignored event.
  struct Outcome {
    bool handled = false;
    // Empty means that the caller keeps its present state.
    std::optional<AgentConnectionState> state;
    // The agent finished a task with nothing pending: notify the user.
    bool finished = false;
  };

  // Applies one event in the state `current`.
  Outcome apply(const OrderedJsonObject &event, AgentConnectionState current);
  void clear();

  const std::vector<AgentChatMessage> &messages() const { return _messages; }
  // Gives callers write access; adding or removing messages does not update the pending lists.
  std::vector<AgentChatMessage> &messages() { return _messages; }
  const std::vector<std::shared_ptr<AgentPermissionPart>> &pendingPermissions() const { return _permissions; }
  const std::vector<std::shared_ptr<AgentQuestionPart>> &pendingQuestions() const { return _questions; }
  const QSet<QString> &questionCallIds() const { return _questionCallIds; }

private:
  AgentChatMessage &_messageOrNew(const QString &id);
  Outcome _messageUpdated(const OrderedJsonObject &props);
  Outcome _partUpdated(const OrderedJsonObject &props);
  Outcome _partDelta(const OrderedJsonObject &props);
  Outcome _permissionAsked(const OrderedJsonObject &props);
  Outcome _permissionReplied(const OrderedJsonObject &props);
  Outcome _questionAsked(const OrderedJsonObject &props);
  Outcome _questionResolved(const OrderedJsonObject &props);
  Outcome _sessionError();
  Outcome _sessionStatus(const QString &type, const OrderedJsonObject &props, AgentConnectionState current);
  void _attach(const QString &fallbackMessageId, bool question, AgentPartPtr part, const OrderedJsonValue *tool);

  std::vector<AgentChatMessage> _messages;
  std::vector<std::shared_ptr<AgentPermissionPart>> _permissions;
  std::vector<std::shared_ptr<AgentQuestionPart>> _questions;
  // Tool calls that asked a question. Ids stay here after the question is resolved, until clear.
  QSet<QString> _questionCallIds;
};

} // namespace tarnwick
