/*
 * Wraps a JSON-RPC peer as a client whose requests are coroutines and whose incoming "event"
 * notifications become a signal. Ending has two stages: `finish` sets `_done`, which makes `call`
 * refuse new requests, and `closeEvents` sets `_eventsClosed` and emits `done`. The stages
 * normally run together, but while `attach` keeps `_heldBack` engaged the second one waits, so
 * that queued events can still go out before `done`.
 */
#include "app/runner/runner_client.h"

#include "core/async/async.h"

#include <QJsonObject>
#include <QPointer>

namespace tarnwick {

void RunnerClientDeleter::operator()(RunnerClient *client) const {
  if (!client)
    return;
  // Signals are blocked first because `shutDown` would otherwise emit `done` to the listeners of a
  // client that is being dropped.
  client->blockSignals(true);
  client->shutDown();
  client->deleteLater();
}

QCoro::Task<LineChannelPtr> connectRunnerSocket(QString path, std::chrono::milliseconds timeout) {
  co_return co_await connectLineChannel(std::move(path), timeout);
}

QCoro::Task<RunnerClientPtr> RunnerClient::connect(QString socketPath, RunnerClientTimeouts timeouts) {
  LineChannelPtr channel = co_await connectRunnerSocket(std::move(socketPath), timeouts.connect);
  co_return RunnerClientPtr(new RunnerClient(std::move(channel), timeouts));
}

// `_peerPid` is declared before `_peer`, so the pid is read before the channel is moved away.
// Swapping the two fields would read through a moved-from pointer.
RunnerClient::RunnerClient(LineChannelPtr channel, RunnerClientTimeouts timeouts)
    : _timeouts(timeouts), _peerPid(channel->peerPid()), _peer(std::make_unique<JsonRpcPeer>(std::move(channel))) {
  // The handler and the `done` connection are in place before `listen`, so nothing that arrives at
  // once goes unhandled.
  _peer->registerMethod(QStringLiteral("event"), [this](const QJsonValue &params) {
    receiveEvent(params);
    return QJsonValue();
  });
  QObject::connect(_peer.get(), &JsonRpcPeer::done, this, [this] { finish(); });
  _peer->listen();
}

RunnerClient::~RunnerClient() {
  blockSignals(true);
  shutDown();
}

void RunnerClient::receiveEvent(const QJsonValue &params) {
  if (!params.isObject())
    return;
  // A strict field of the wrong type throws: that one message is dropped.
  std::optional<RunnerEvent> event = RunnerEvent::fromJson(params.toObject());
  if (!event)
    return;
  if (_heldBack)
    _heldBack->push_back(std::move(*event));
  else if (!_eventsClosed)
    emit eventReceived(*event);
}

QCoro::Task<bool> RunnerClient::waitForDone(std::chrono::milliseconds timeout) {
  if (_done)
    co_return true;
  QPointer<RunnerClient> self(this);
  const bool ended = co_await waitForSignal(this, &RunnerClient::done, timeout);
  // A client destroyed meanwhile has ended its connection too.
  co_return ended || !self || self->_done;
}

QCoro::Task<void> RunnerClient::attach(std::function<void(const RunnerSnapshot &)> apply) {
  // Engaging the queue before the request is sent makes `receiveEvent` store events from here on,
  // even those that arrive ahead of the reply.
  _heldBack.emplace();
  QPointer<RunnerClient> self(this);
  try {
    const QJsonObject empty;
    const QJsonValue reply =
        co_await _peer->sendRequest(QStringLiteral("snapshot"), empty, _timeouts.snapshot);
    if (!reply.isObject())
      throw RunnerTypeError(QStringLiteral("The snapshot is not a JSON object."));
    // Replies resume us through the event loop: the client may be gone.
    if (!self)
      co_return;
    apply(RunnerSnapshot::fromJson(reply.toObject()));
  } catch (...) {
    // When the connection ends during the wait, `finish` leaves `closeEvents` to the attach, so
    // the failure path has to run it too or `done` would stay unsent.
    if (self) {
      _heldBack.reset();
      if (_done)
        closeEvents();
    }
    throw;
  }
  // `apply` may have closed or dropped the client.
  if (!self)
    co_return;
  // The events move into a local vector because a handler may destroy the client, and `_heldBack`
  // with it, in mid-loop. A handler that closes the client sets `_eventsClosed`, and the remaining
  // events are dropped.
  std::vector<RunnerEvent> held;
  if (_heldBack)
    held = std::move(*_heldBack);
  _heldBack.reset();
  for (const RunnerEvent &event : held) {
    if (!self || _eventsClosed)
      break;
    emit eventReceived(event);
  }
  if (self && _done)
    closeEvents();
}

QCoro::Task<QJsonValue> RunnerClient::call(QString method, QJsonObject params,
                                           std::optional<std::chrono::milliseconds> timeout) {
  if (_done)
    throw RunnerConnectionException(QStringLiteral("The runner is not connected."));
  try {
    // The await has to stay inside the `try`, since a failed request throws when it resumes.
    // Exceptions of other types pass through unchanged.
    co_return co_await _peer->sendRequest(std::move(method), params, timeout);
  } catch (const JsonRpcException &error) {
    throw RunnerConnectionException(error.message());
  } catch (const JsonRpcClosedException &) {
    throw RunnerConnectionException(QStringLiteral("The runner closed the connection."));
  }
}

QCoro::Task<MigrationResult> RunnerClient::migration(QString method, bool force) {
  QJsonObject params;
  params.insert(QLatin1StringView("force"), force);
  const QJsonValue reply = co_await call(std::move(method), params, _timeouts.migration);
  if (!reply.isObject())
    co_return MigrationResult();
  co_return MigrationResult::fromJson(reply.toObject());
}

QCoro::Task<QJsonValue> RunnerClient::launchFlutterApp(QString appId) {
  QJsonObject params;
  params.insert(QLatin1StringView("appId"), appId);
  co_return co_await call(QStringLiteral("launchFlutterApp"), params, _timeouts.launch);
}

QCoro::Task<QJsonValue> RunnerClient::stop() {
  return call(QStringLiteral("stop"), QJsonObject(), _timeouts.stop);
}

QCoro::Task<QJsonValue> RunnerClient::retryStart() {
  return call(QStringLiteral("retryStart"), QJsonObject(), _timeouts.retry);
}

QCoro::Task<QJsonValue> RunnerClient::hotRestart() {
  return call(QStringLiteral("hotRestart"), QJsonObject(), _timeouts.hotRestart);
}

QCoro::Task<MigrationResult> RunnerClient::createMigration(bool force) {
  return migration(QStringLiteral("createMigration"), force);
}

QCoro::Task<MigrationResult> RunnerClient::createRepairMigration(bool force) {
  return migration(QStringLiteral("createRepairMigration"), force);
}

QCoro::Task<QJsonValue> RunnerClient::applyMigrations() {
  return call(QStringLiteral("applyMigrations"), QJsonObject(), _timeouts.migration);
}

QCoro::Task<void> RunnerClient::close() {
  shutDown();
  co_return;
}

void RunnerClient::shutDown() {
  // `closeEvents` runs here whatever `_heldBack` holds, so a deliberate close cuts a waiting
  // attach short and its queued events are not emitted.
  _peer->close();
  finish();
  closeEvents();
}

void RunnerClient::finish() {
  if (_done)
    return;
  _done = true;
  // The runner hung up while an attach waits: its reply and the events
  // before the end may be read but not yet handed over. The attach ends
  // the events once it has.
  if (!_heldBack)
    closeEvents();
}

void RunnerClient::closeEvents() {
  if (_eventsClosed)
    return;
  // Set before the signal, so a `done` handler that closes the client again returns at the check
  // above.
  _eventsClosed = true;
  emit done();
}

} // namespace tarnwick

#include "moc_runner_client.cpp"
