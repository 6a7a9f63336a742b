#pragma once

#include "app/agent/agent_transcript.h"
#include "app/agent/opencode_auth_store.h"
#include "app/agent/opencode_client.h"
#include "app/agent/opencode_serve.h"
#include "app/agent/opencode_sse.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/update/session_views.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

struct AgentModelOption {
  QString providerId;
  QString modelId;
  QString label;
  QString value() const { return providerId + u'/' + modelId; }
  bool operator==(const AgentModelOption &) const = default;
};

// The preferred free model when the list has it, else none.
std::optional<AgentModelOption> pickPreferredDefaultModel(const std::vector<AgentModelOption> &models);

// The studio's owner of the outside coding agent for the open project: its
// server, its event stream, the transcript and the default model.
class AgentController : public QObject, public AgentServeView {
  Q_OBJECT

public:
  using ProjectPath = std::function<std::optional<QString>()>;
  using TaskNotifier = std::function<void(std::optional<QString> summary)>;

  struct Options {
    OpenCodeServeTimings serveTimings;
    // The first wait before a lost event stream is reconnected; it doubles
    // after each failure up to `reconnectMaxDelay`.
    std::chrono::milliseconds reconnectDelay{1000};
    std::chrono::milliseconds reconnectMaxDelay{30000};
    int reconnectAttempts = 5;
    // The finished-task notification; the desktop notification when unset.
    TaskNotifier notifyTaskCompleted;
  };

  AgentController(ProjectPath project, const ToolchainSource &toolchain, PreferencesStore &preferences,
                  Options options, QObject *parent = nullptr);
  AgentController(ProjectPath project, const ToolchainSource &toolchain, PreferencesStore &preferences,
                  QObject *parent = nullptr)
      : AgentController(std::move(project), toolchain, preferences, Options(), parent) {}
  ~AgentController() override;

  // AgentServeView
  QObject *lifetime() override { return this; }
  QCoro::Task<void> stop() override { return _teardown(true, false); }
  bool isServeRunning() const override;
  QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

  void setOpenSettingsHook(std::function<void()> hook) { _openSettingsHook = std::move(hook); }
  void openSettings();
  void dispose();
  QCoro::Task<void> setDefaultModel(QString value);

  // The reaction to a change of the project or the development server.
  // Nothing subscribes it yet.
  void onSessionOrProcessChanged();

  AgentConnectionState connectionState() const { return _state; }
  const std::vector<AgentChatMessage> &messages() const { return _transcript.messages(); }
  const std::vector<std::shared_ptr<AgentPermissionPart>> &pendingPermissions() const {
    return _transcript.pendingPermissions();
  }
  const std::vector<std::shared_ptr<AgentQuestionPart>> &pendingQuestions() const {
    return _transcript.pendingQuestions();
  }
  const QStringList &providers() const { return _providers; }
  const std::vector<AgentModelOption> &models() const { return _models; }
  const std::optional<QString> &defaultModel() const { return _defaultModel; }
  const std::optional<QString> &claimedProject() const { return _claimed; }
  const OpenCodeServe &server() const { return *_serve; }

Q_SIGNALS:
  void changed();

private:
  QCoro::Task<void> _teardown(bool bumpEpoch, bool keepClaim);
  QCoro::Task<void> _startForProject(QString path);
  QCoro::Task<void> _reconnect(quint64 epoch);
  QCoro::Task<void> _refreshProviders();
  QCoro::Task<void> _refreshModels();
  QCoro::Task<void> _ensureDefaultModel();
  void _onEvent(const OrderedJsonObject &event);
  void _onStreamLost();
  void _setState(AgentConnectionState state);
  void _notify();

  ProjectPath _project;
  PreferencesStore &_preferences;
  Options _options;
  OpenCodeAuthStore _authStore;
  // Shared with a detached teardown, which may outlive the controller.
  std::shared_ptr<OpenCodeServe> _serve;
  std::unique_ptr<OpenCodeClient> _client;
  OpenCodeSse *_sse;
  AgentConnectionState _state = AgentConnectionState::idle;
  std::optional<QString> _claimed;
  AgentTranscript _transcript;
  QStringList _providers;
  std::vector<AgentModelOption> _models;
  std::optional<QString> _defaultModel;
  bool _subscribed = false;
  quint64 _epoch = 0;
  bool _disposed = false;
  std::function<void()> _openSettingsHook;
};

} // namespace tarnwick
