#pragma once

// One live connection to a development runner: its "event" notifications
// become `RunnerEvent` values, its requests are sent with their time-outs.

#include "core/host/errors.h"
#include "app/runner/json_rpc_peer.h"
#include "app/runner/line_channel.h"
#include "app/runner/runner_protocol.h"

#include <QObject>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// A request that the runner refused or could not answer; the text form is
// the message alone.
class RunnerConnectionException : public AppException {
public:
  using AppException::AppException;
};

struct RunnerClientTimeouts {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds snapshot{10000};
  std::chrono::milliseconds stop{5000};
  // A first launch or hot restart may take a minute; a migration may run
  // long on a big database.
  std::chrono::milliseconds launch{120000};
  std::chrono::milliseconds hotRestart{120000};
  std::chrono::milliseconds retry{30000};
  std::chrono::milliseconds migration{300000};
};

// A connection to the Unix-domain socket at `path`; throws the socket's
// error, or a time-out error when `timeout` passes first.
QCoro::Task<LineChannelPtr> connectRunnerSocket(QString path, std::chrono::milliseconds timeout);

class RunnerClient;

// Dropping a client ends its connection at once, silently (no `done`), and
// deletes it through the event loop: a client may be dropped from inside one
// of its own signals.
struct RunnerClientDeleter {
  void operator()(RunnerClient *client) const;
};
using RunnerClientPtr = std::unique_ptr<RunnerClient, RunnerClientDeleter>;

// Own a client through `RunnerClientPtr`; a plain delete from inside one of
// its signals would free it in use. Replies resume the awaiting coroutines
// through the event loop, so events that arrive right after the snapshot
// reply are still held back and delivered in order.
class RunnerClient : public QObject {
  Q_OBJECT
public:
  static QCoro::Task<RunnerClientPtr> connect(QString socketPath, RunnerClientTimeouts timeouts = {});

  // Over an open channel; listens at once.
  explicit RunnerClient(LineChannelPtr channel, RunnerClientTimeouts timeouts = {});
  ~RunnerClient() override;

  // True once the connection has ended for any reason.
  bool isClosed() const { return _done; }
  // The process that listens on the runner's socket, where the system tells.
  std::optional<qint64> peerPid() const { return _peerPid; }
  // Waits for the end of the connection; answers false only once `timeout`
  // has passed in full without it.
  QCoro::Task<bool> waitForDone(std::chrono::milliseconds timeout);

  // Asks for the snapshot and gives it to `apply`; events that arrive
  // meanwhile are delivered after `apply` ran, in order. On failure they are
  // dropped and the error passes through unchanged.
  QCoro::Task<void> attach(std::function<void(const RunnerSnapshot &)> apply);

  QCoro::Task<QJsonValue> launchFlutterApp(QString appId);
  QCoro::Task<QJsonValue> stop();
  QCoro::Task<QJsonValue> retryStart();
  QCoro::Task<QJsonValue> hotRestart();
  QCoro::Task<MigrationResult> createMigration(bool force);
  QCoro::Task<MigrationResult> createRepairMigration(bool force);
  QCoro::Task<QJsonValue> applyMigrations();

  // Ends the connection; never fails, and a second call does nothing.
  QCoro::Task<void> close();

signals:
  // The runner's events, delivered synchronously in arrival order; none
  // after `done`.
  void eventReceived(const RunnerEvent &event);
  // The connection ended. Emitted once; when the runner ends it while an
  // attach waits, after the attach has handed over what arrived before.
  void done();

private:
  friend struct RunnerClientDeleter;

  QCoro::Task<QJsonValue> call(QString method, QJsonObject params = {},
                               std::optional<std::chrono::milliseconds> timeout = {});
  QCoro::Task<MigrationResult> migration(QString method, bool force);
  void receiveEvent(const QJsonValue &params);
  void shutDown();
  void finish();
  void closeEvents();

  RunnerClientTimeouts _timeouts;
  std::optional<qint64> _peerPid;
  std::unique_ptr<JsonRpcPeer> _peer;
  std::optional<std::vector<RunnerEvent>> _heldBack;
  bool _done = false;
  bool _eventsClosed = false;
};

} // namespace tarnwick
