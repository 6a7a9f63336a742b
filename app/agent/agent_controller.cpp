/*
 * Runs the coding agent's server for the open project and turns its event stream into a connection
 * state, a transcript and a model list, announced through the changed signal. A start stops the
 * old server, starts a new one, connects the stream, then loads providers, models and a default
 * model. Events pass through _onEvent into the transcript, which hands back any new state. Starts
 * and reconnects are coroutines over the same members, so each remembers the _epoch it began with
 * and gives up at its next check once that number has moved on. _subscribed decides whether stream
 * signals count at all.
 */
#include "app/agent/agent_controller.h"

#include "app/agent/logging_p.h"
#include "app/platform/host_channels/studio_notifications.h"
#include "core/async/async.h"

#include <QPointer>

#include <algorithm>

namespace tarnwick {

namespace {

const QString kDefaultModelKey = QStringLiteral("agent.default_model");
const QString kPreferredModel = QStringLiteral("deepseek-v4-flash-free");

} // namespace

// Tries the narrowest match first. The provider loop is the outer one, so an opencode entry wins
// even when a deepseek entry with the same model id stands earlier in the list.
std::optional<AgentModelOption> pickPreferredDefaultModel(const std::vector<AgentModelOption> &models) {
  for (const QString &provider : {QStringLiteral("opencode"), QStringLiteral("deepseek")}) {
    for (const auto &model : models) {
      if (model.providerId == provider && model.modelId == kPreferredModel)
        return model;
    }
  }
  for (const auto &model : models) {
    if (model.modelId == kPreferredModel)
      return model;
  }
  for (const auto &model : models) {
    if (model.label.toLower().contains(u"deepseek v4 flash free"))
      return model;
  }
  return std::nullopt;
}

AgentController::AgentController(ProjectPath project, const ToolchainSource &toolchain,
                                 PreferencesStore &preferences, Options options, QObject *parent)
    : QObject(parent), _project(std::move(project)), _preferences(preferences), _options(std::move(options)),
      _serve(std::make_shared<OpenCodeServe>(toolchain, _options.serveTimings)),
      _client(std::make_unique<OpenCodeClient>()), _sse(new OpenCodeSse(makeHttpClient(), this)) {
  // Filled in once here so that _onEvent can call the notifier without testing it.
  if (!_options.notifyTaskCompleted) {
    _options.notifyTaskCompleted = [](std::optional<QString> summary) {
      detach(StudioNotifications::agentTaskCompleted(std::move(summary)), QStringLiteral("AgentController"));
    };
  }
  connect(_sse, &OpenCodeSse::received, this, &AgentController::_onEvent);
  connect(_sse, &OpenCodeSse::failed, this, &AgentController::_onStreamLost);
}

AgentController::~AgentController() = default;

bool AgentController::isServeRunning() const {
  return _serve->state() == OpenCodeServeState::running && _serve->baseUrl().has_value();
}

QMetaObject::Connection AgentController::onChanged(QObject *context, std::function<void()> listener) {
  // With a context object, Qt drops the connection when that object is destroyed, so the listener
  // may capture it.
  return connect(this, &AgentController::changed, context, std::move(listener));
}

void AgentController::openSettings() {
  if (_openSettingsHook)
    _openSettingsHook();
}

void AgentController::_notify() {
  if (!_disposed)
    Q_EMIT changed();
}

void AgentController::_setState(AgentConnectionState state) { _state = state; }

void AgentController::dispose() {
  if (_disposed)
    return;
  // Set before the teardown, whose _notify then emits nothing. The teardown task runs at once up
  // to its wait for the server, so the stream and client are already detached when they are closed
  // below.
  _disposed = true;
  detach(guarded(this, _teardown(true, false)), QStringLiteral("AgentController dispose"));
  _sse->dispose();
  _client->close();
}

void AgentController::onSessionOrProcessChanged() {
  const std::optional<QString> project = _project();
  if (!project) {
    detach(_teardown(true, false), QStringLiteral("AgentController"));
    return;
  }
  // A repeated signal for the claimed project must not restart a working or starting server. In
  // the idle or error state the same project does start again.
  if (project == _claimed && (_state == AgentConnectionState::ready || _state == AgentConnectionState::busy ||
                              _state == AgentConnectionState::starting))
    return;
  detach(guarded(this, _startForProject(*project)), QStringLiteral("AgentController"));
}

// With keepClaim the claim and the state stay as they are, because the start that calls it has
// just set both. Without it the controller ends up idle with no project.
QCoro::Task<void> AgentController::_teardown(bool bumpEpoch, bool keepClaim) {
  if (bumpEpoch)
    ++_epoch;
  // Cleared before the stream is cut, so a failure it reports from then on is not taken for a loss
  // that needs a reconnect.
  _subscribed = false;
  _sse->disconnectStream();
  _client->setBaseUrl(std::nullopt);
  _client->setAuthorization({});
  // The controller may be destroyed during the wait. The local shared pointer keeps the server
  // alive until it has stopped, and self tells whether members may still be touched.
  const QPointer<AgentController> self(this);
  const std::shared_ptr<OpenCodeServe> serve = _serve;
  co_await serve->stop();
  if (!self)
    co_return;
  if (!keepClaim)
    _claimed.reset();
  _transcript.clear();
  _models.clear();
  if (!keepClaim)
    _setState(AgentConnectionState::idle);
  _notify();
}

QCoro::Task<void> AgentController::_startForProject(QString path) {
  const quint64 epoch = ++_epoch;
  const QPointer<AgentController> self(this);
  // self is tested first, since _epoch belongs to the controller and cannot be read once that is
  // gone.
  const auto current = [&] { return self && _epoch == epoch; };
  _claimed = path;
  _setState(AgentConnectionState::starting);
  _notify();
  // The epoch was already raised above. Raising it again here would make current() false and end
  // this very start.
  co_await _teardown(false, true);
  if (!current())
    co_return;
  try {
    const std::shared_ptr<OpenCodeServe> serve = _serve;
    const QUrl url = co_await serve->start(path);
    if (!current())
      co_return;
    _client->setBaseUrl(url);
    _client->setAuthorization(serve->authorization());
    // The stream hands over what came with its head before connectTo
    // returns: events count from the first one.
    _subscribed = true;
    co_await _sse->connectTo(url, serve->authorization());
    if (!current())
      co_return;
    co_await _refreshProviders();
    if (!current())
      co_return;
    // Events may have set the state meanwhile, and a loss of the stream
    // already left it in error with a reconnect on its way.
    if (_state == AgentConnectionState::starting)
      _setState(AgentConnectionState::ready);
    _notify();
  } catch (const std::exception &error) {
    if (!current())
      co_return;
    _subscribed = false;
    qCInfo(agentLog).noquote() << "The agent did not start:" << errorText(error);
    _setState(AgentConnectionState::error);
    _notify();
  }
}

void AgentController::_onEvent(const OrderedJsonObject &event) {
  // Events that arrive after a teardown or a lost stream would otherwise write into a transcript
  // that no longer belongs to a live connection.
  if (!_subscribed || _disposed)
    return;
  const AgentTranscript::Outcome outcome = _transcript.apply(event, _state);
  if (!outcome.handled)
    return;
  if (outcome.state)
    _setState(*outcome.state);
  // The summary is taken after apply, so it reads the transcript with this event included.
  if (outcome.finished)
    _options.notifyTaskCompleted(finishedSummary(_transcript.messages()));
  _notify();
}

void AgentController::_onStreamLost() {
  // The flag is cleared on the first loss, so a second failure signal cannot start another
  // reconnect beside the first.
  if (!_subscribed)
    return;
  _subscribed = false;
  _setState(AgentConnectionState::error);
  _notify();
  detach(guarded(this, _reconnect(_epoch)), QStringLiteral("AgentController"));
}

// Every loss of the stream is handled alike: waits of 1, 2, 4 ... s (at
// most the maximum) between tries; after the last failed try it stays in
// error.
QCoro::Task<void> AgentController::_reconnect(quint64 epoch) {
  const QPointer<AgentController> self(this);
  auto delay = _options.reconnectDelay;
  for (int attempt = 0; attempt < _options.reconnectAttempts; ++attempt) {
    co_await pause(delay, this);
    // A start or teardown during the wait raises the epoch, and this loop must then leave the
    // connection to it.
    if (!self || _epoch != epoch || !_claimed)
      co_return;
    const std::optional<QUrl> base = _serve->baseUrl();
    // Without an address there is no server to reconnect to, so the whole start runs again. It
    // raises the epoch, and this loop ends here.
    if (!base) {
      co_await _startForProject(*_claimed);
      co_return;
    }
    try {
      _subscribed = true;
      co_await _sse->connectTo(*base, _serve->authorization());
      // Lost again at once: the reconnect that loss started takes over.
      if (!self || _epoch != epoch || !_subscribed)
        co_return;
      // An event received while connecting may already have set busy, which must not be
      // overwritten with ready.
      if (_state == AgentConnectionState::error) {
        _setState(AgentConnectionState::ready);
        _notify();
      }
      co_return;
    } catch (const std::exception &error) {
      if (!self || _epoch != epoch)
        co_return;
      _subscribed = false;
      qCInfo(agentLog).noquote() << "Reconnecting to the agent failed:" << errorText(error);
    }
    // With the default options the five tries wait 1, 2, 4, 8 and 16 seconds, 31 in all.
    delay = std::min(delay * 2, _options.reconnectMaxDelay);
  }
}

// Falls back to the provider ids in the auth store when there is no server or the request fails.
// The models come second because they are filtered by this list.
QCoro::Task<void> AgentController::_refreshProviders() {
  const QPointer<AgentController> self(this);
  if (!_client->baseUrl()) {
    _providers = _authStore.connectedProviderIds();
  } else {
    try {
      const OpenCodeProviderList list = co_await _client->listProviders();
      if (!self)
        co_return;
      _providers = list.connected;
    } catch (const std::exception &) {
      if (!self)
        co_return;
      _providers = _authStore.connectedProviderIds();
    }
  }
  co_await _refreshModels();
  if (self)
    _notify();
}

QCoro::Task<void> AgentController::_refreshModels() {
  const QPointer<AgentController> self(this);
  if (!_client->baseUrl()) {
    _models.clear();
    co_return;
  }
  try {
    const std::vector<OpenCodeModelEntry> entries = co_await _client->listModels();
    if (!self)
      co_return;
    _models.clear();
    for (const auto &entry : entries) {
      if (_providers.contains(entry.providerId))
        _models.push_back({entry.providerId, entry.modelId, entry.label});
    }
  } catch (const std::exception &) {
    // After a failed request the list is empty, and the default model stays as it was.
    if (self)
      _models.clear();
    co_return;
  }
  co_await _ensureDefaultModel();
}

QCoro::Task<void> AgentController::_ensureDefaultModel() {
  if (_models.empty())
    co_return;
  // A default that is still on offer is kept. Otherwise the preferred model is taken, or the first
  // in the list when that is missing.
  if (_defaultModel && std::any_of(_models.begin(), _models.end(),
                                   [&](const AgentModelOption &m) { return m.value() == *_defaultModel; }))
    co_return;
  const AgentModelOption choice = pickPreferredDefaultModel(_models).value_or(_models.front());
  co_await setDefaultModel(choice.value());
}

QCoro::Task<void> AgentController::setDefaultModel(QString value) {
  const QPointer<AgentController> self(this);
  // Set before the write to the preferences, so the choice holds for this run even if storing it
  // fails.
  _defaultModel = value;
  try {
    if (value.isEmpty())
      _preferences.remove(kDefaultModelKey);
    else
      _preferences.setString(kDefaultModelKey, value);
  } catch (const std::exception &error) {
    qCWarning(agentLog).noquote() << "Could not store the default model:" << errorText(error);
  }
  // Only the first slash separates the provider: "a/b/c" gives provider "a" and model "b/c". A
  // value with no slash is stored but not sent to the server.
  const QStringList pieces = value.split(u'/');
  if (!value.isEmpty() && _client->baseUrl() && pieces.size() >= 2) {
    try {
      co_await _client->setDefaultModel(pieces.first(), pieces.mid(1).join(u'/'));
    } catch (const std::exception &error) {
      if (self)
        qCInfo(agentLog).noquote() << "The agent did not take the default model:" << errorText(error);
    }
  }
  if (self)
    _notify();
}

} // namespace tarnwick

#include "moc_agent_controller.cpp"
