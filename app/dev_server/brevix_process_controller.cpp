/*
 * Keeps a development server running for the session's project by finding or launching a runner,
 * attaching a client to it and deriving one status from its events. A session change leads through
 * startForProject to start, which attaches to a live runner or launches one and polls until it is
 * up. Stop, restart and a lost connection all meet in the same reset of the runner's state.
 * Coroutines can resume after the controller is gone or after a later start or stop, which is what
 * the QPointer and the generation counters detect. After a failure a timer looks for a runner that
 * has appeared meanwhile.
 */
#include "app/dev_server/brevix_process_controller.h"

#include "core/host/errors.h"
#include "app/dev_server/project_dependencies.h"
#include "app/dev_server/registration_code.h"
#include "app/process/process_identity.h"
#include "app/process/process_killer.h"
#include "app/process/tool_command.h"
#include "app/runner/runner_discovery.h"
#include "app/runner/runner_ownership.h"
#include "app/runner/runner_postgres.h"
#include "core/async/async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <limits>
#include <stdexcept>

namespace tarnwick {
namespace {

// Failures the controller recovers from on its own; their debug lines are off
// unless enabled (QT_LOGGING_RULES="tarnwick.dev.controller.debug=true").
Q_LOGGING_CATEGORY(controllerLog, "tarnwick.dev.controller", QtWarningMsg)

const QString kDamageText = QStringLiteral(
    "This project's local database is damaged and cannot start. Its files were not fully saved to disk, "
    "which happens when the computer crashes or loses power while the database is being set up.");

// A generic error: its text form is "Exception: " and the message.
[[noreturn]] void throwGeneric(const QString &message) { throw std::runtime_error(message.toStdString()); }

// Always resumes, also when the caller's object is gone meanwhile: the
// caller checks that itself.
QString errorTextOf(std::exception_ptr error) { return errorText(std::move(error)); }

// A pid that the command we launched printed is signalled only while it
// names a runner started no earlier than that command. Both start times come
// from the same system clock reading, which may be seconds off the wall
// clock.
QCoro::Task<bool> isLaunchedRunner(qint64 pid, QDateTime launchBegan) {
  if (!ProcessKiller::maySignal(pid))
    co_return false;
  if (!co_await ProcessIdentity::confirms(pid, KnownProgram::runner, QDateTime::currentDateTime()))
    co_return false;
#if !defined(Q_OS_WIN)
  const std::optional<ProcessFacts> facts = ProcessIdentity::read(pid);
  // Pids are reused, so the number alone proves nothing. With a launch that began at 10:00:05, a
  // process started at 10:00:02 cannot be its runner and is refused, as is one whose start time
  // cannot be read.
  if (!facts || !facts->startedAt.isValid() || facts->startedAt < launchBegan)
    co_return false;
#endif
  co_return true;
}

// A manifest is the project's, and a project comes from anywhere: its pid is
// signalled only as the listener of the runner's socket (resolveRunner and
// connectLiveRunner checked that at `verifiedAt`), still running then, and
// running the runner's executable, whatever its arguments say.
QCoro::Task<bool> isVerifiedRunner(qint64 pid, QDateTime verifiedAt) {
  // Without a valid moment of verification, a process that took over the pid later could not be
  // told from the runner, so the answer is no.
  if (!ProcessKiller::maySignal(pid) || !verifiedAt.isValid())
    co_return false;
  co_return co_await ProcessIdentity::confirms(pid, KnownProgram::runner, verifiedAt,
                                               ProcessIdentity::Evidence::executable);
}

} // namespace

// Turns a progress label into a status title. The hint goes first, so that dots in front of it
// become trailing ones: "Compiling... (first run may take 30-60s)" becomes "Compiling..." and then
// "Compiling".
QString statusSentence(const QString &label) {
  static const QRegularExpression trailing(QStringLiteral("[.\\x{2026}\\s]+$"));
  QString out = label;
  out.remove(QStringLiteral(" (first run may take 30-60s)"));
  out.remove(trailing);
  return out;
}

ServerStatus ProcessServerStatus::serverStatus() const { return _controller->serverStatus(); }

// The log's signal is needed too, because serverStatus also depends on the operations active in
// the log. Both connections end with the context object.
void ProcessServerStatus::listen(QObject *context, std::function<void()> listener) {
  QObject::connect(_controller, &BrevixProcessController::changed, context, listener);
  QObject::connect(_controller->log(), &RunnerLog::changed, context, listener);
}

// Starts the command that brings up a runner and returns once the process has started, not once
// the runner is ready; launchRunner polls for that. A missing executable is reported with the
// toolchain's own reason where it has one.
QCoro::Task<RunnerLaunchPtr> launchRunnerProcess(Toolchain toolchain, QString serverDir) {
  const std::optional<QString> executable = toolchain.brevixExecutable();
  if (!executable)
    throwGeneric(toolchain.unavailableReason(ToolId::brevixCli).value_or(QStringLiteral("Brevix is not installed.")));
  const ToolCommand command = resolveToolCommand(
      *executable, {QStringLiteral("runner"), QStringLiteral("start"), QStringLiteral("--directory"), serverDir});
  Environment environment = toolchain.processEnvironment();
  // Asks for output without escape codes. launchRunner strips them all the same before it searches
  // a line for the pid.
  environment.set(QStringLiteral("TERM"), QStringLiteral("dumb"));
  // Exact keys: the runner's colour detection reads these names only.
  Environment plain(environment.caseInsensitive());
  for (const auto &[key, value] : environment.entries())
    if (key != QLatin1StringView("COLORTERM") && key != QLatin1StringView("COLORFGBG"))
      plain.set(key, value);
  RunnerLaunchPtr launch(new LineProcess);
  co_await launch->start(command, plain.toProcessEnvironment(), serverDir);
  co_return launch;
}

BrevixProcessController::BrevixProcessController(ProjectSession *session, const ToolchainSource *toolchains,
                                                 RunnerLauncher launcher, DevServerTimings timings,
                                                 QObject *parent)
    : QObject(parent), _session(session), _toolchains(toolchains), _log(new RunnerLog(this)),
      _launcher(std::move(launcher)), _timings(std::move(timings)) {
  _watch.setInterval(_timings.watch);
  connect(&_watch, &QTimer::timeout, this, [this] { detach(probe(), QStringLiteral("Runner watch")); });
  // The connection is kept so that dispose can cut off the session alone.
  _sessionConnection = connect(_session, &ProjectSession::changed, this, [this] { onSessionChanged(); });
  // A project may already be open, and no change signal would come for it.
  onSessionChanged();
}

// Setting _disposed first keeps notify silent during the teardown. No stop is requested here; that
// is the task of dispose, which has to run while the object still exists.
BrevixProcessController::~BrevixProcessController() {
  _disposed = true;
  _watch.stop();
  disconnect(_events);
  _client.reset();
  _launch.reset();
}

// Made on first use and owned by the controller, so the pointer must not be used after the
// controller is gone.
ServerStatusView *BrevixProcessController::status() {
  if (!_status)
    _status = std::make_unique<ProcessServerStatus>(this);
  return _status.get();
}

QMetaObject::Connection BrevixProcessController::onChanged(QObject *context, std::function<void()> listener) {
  return connect(this, &BrevixProcessController::changed, context, std::move(listener));
}

void BrevixProcessController::notify() {
  if (!_disposed)
    emit changed();
}

// ---- derived state ---------------------------------------------------------

ProcessState BrevixProcessController::state() const {
  // A stop in progress outranks everything else, because the client stays attached for part of it
  // and its stage may still say running.
  if (_stopping)
    return ProcessState::stopping;
  if (!_client)
    return _starting ? ProcessState::starting : ProcessState::idle;
  // A degraded runner counts as running: the process is up and only the build failed, so it can
  // still be stopped or restarted.
  if (_stage == RunnerStage::running || _stage == RunnerStage::degraded)
    return ProcessState::running;
  if (_stage == RunnerStage::stopping)
    return ProcessState::stopping;
  // A client is attached, but its stage is unknown or an early one.
  return ProcessState::starting;
}

// _restarting covers the moment between the stop and the start of a restart, when state() is idle
// and a second restart could otherwise slip in.
bool BrevixProcessController::isTransitioning() const {
  const ProcessState now = state();
  return _restarting || now == ProcessState::starting || now == ProcessState::stopping;
}

bool BrevixProcessController::canRestart() const {
  return _session->projectPath().has_value() && !isTransitioning();
}

bool BrevixProcessController::canStop() const {
  const ProcessState now = state();
  return now == ProcessState::running || now == ProcessState::starting;
}

// The first matching case wins: stopping, then idle with its reasons, then a failed build, other
// failures, and only then progress. The last field, where set, is the time after which the answer
// may change without any event.
ServerStatus BrevixProcessController::serverStatus() const {
  using Kind = ServerStatusKind;
  const ProcessState now = state();
  if (now == ProcessState::stopping)
    return {Kind::busy, QStringLiteral("Stopping the server"), std::nullopt, std::nullopt};
  if (now == ProcessState::idle) {
    if (_resettingDatabase)
      return {Kind::busy, QStringLiteral("Resetting the database"), std::nullopt, std::nullopt};
    if (!_damagedDatabases.isEmpty())
      return {Kind::stopped, QStringLiteral("Database error"), kDamageText, std::nullopt};
    return {Kind::stopped, QStringLiteral("Stopped"), _failure, std::nullopt};
  }
  if (_stage == RunnerStage::degraded)
    return {Kind::stopped, QStringLiteral("Build failed"),
            _failure.value_or(QStringLiteral(
                "The project failed to build, so the server is not running. The server log has the errors — it "
                "starts again as soon as the project builds.")),
            std::nullopt};
  // A runner is attached or starting here, so this failure is one that did not bring the state
  // back to idle.
  if (_failure)
    return {Kind::stopped, QStringLiteral("Failed"), _failure, std::nullopt};
  if (_previewUrl && _previewFailure)
    return {Kind::stopped, QStringLiteral("Preview failed"), _previewFailure, std::nullopt};

  // An operation becomes the title only once it has lasted for operationDelay, so short ones do
  // not flicker. With a delay of 500 ms, an operation aged 200 ms is passed over and leaves 300 ms
  // as the recheck; the shortest such remainder is kept.
  std::optional<std::chrono::milliseconds> recheck;
  const std::vector<ActiveOperation> operations = _log->activeOperations();
  const RunnerTime time = _timings.now();
  const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(_timings.operationDelay);
  for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
    // An open stream would otherwise keep the status busy for as long as it lasts.
    if (it->label.startsWith(QLatin1StringView("STREAM ")))
      continue;
    const auto age = time - it->startedAt;
    if (age >= delay)
      return {Kind::busy, statusSentence(it->label), std::nullopt, std::nullopt};
    // Rounded up, because a recheck even a fraction of a millisecond early would find the
    // operation still too young: 300.4 ms left becomes 301 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(delay - age);
    if (!recheck || left < *recheck)
      recheck = left;
  }
  auto busy = [&](QString title) { return ServerStatus{Kind::busy, std::move(title), std::nullopt, recheck}; };
  switch (phase()) {
  case PreviewPhase::ready:
    return {Kind::running, QStringLiteral("Running"), std::nullopt, std::nullopt};
  case PreviewPhase::fetchingDependencies:
    return busy(QStringLiteral("Fetching packages"));
  case PreviewPhase::startingBrevix:
    return busy(QStringLiteral("Starting Brevix"));
  case PreviewPhase::loadingApp: {
    const std::optional<FlutterAppLog> app = previewApp();
    if (app && app->status.launchStage)
      return busy(statusSentence(*app->status.launchStage));
    return busy(QStringLiteral("Launching ") + (app ? app->config.name : QStringLiteral("the app")));
  }
  case PreviewPhase::connecting:
    return busy(QStringLiteral("Loading the app"));
  default:
    return busy(QStringLiteral("Starting the server"));
  }
}

// ---- following the session -------------------------------------------------

void BrevixProcessController::onSessionChanged() {
  const std::optional<QString> path = _session->projectPath();
  if (!path) {
    // Forgetting the path makes opening the same project again count as a new one.
    _startedProject.reset();
    disarmWatch();
    detach(stop(), QStringLiteral("Stopping the development server"));
    return;
  }
  // The session also signals changes that leave the path alone, and these must not disturb a
  // running server. An idle controller does start again for the same path, so a change after a
  // failure is a new attempt.
  if (path != _startedProject || state() == ProcessState::idle)
    detach(startForProject(*path), QStringLiteral("Starting the development server"));
}

QCoro::Task<void> BrevixProcessController::startForProject(QString path) {
  QPointer<BrevixProcessController> self(this);
  // Marks the latest request. If the project changes from A to B and then to C while A is still
  // stopping, both requests wait for the same stop, and only the one for C finds its number
  // unchanged and goes on.
  const quint64 generation = ++_projectGeneration;
  // A failed start can leave _launch behind although the state is idle; stop has to clear it
  // before the next launch.
  if (state() != ProcessState::idle || _launch) {
    co_await stop();
    if (!self)
      co_return;
  }
  if (generation == _projectGeneration && _session->projectPath() == path) {
    _startedProject = path;
    co_await start();
  }
}

// ---- start -----------------------------------------------------------------

QCoro::Task<void> BrevixProcessController::start() {
  const std::optional<QString> path = _session->projectPath();
  if (!path || _starting || _client || _stopping)
    co_return;
  QPointer<BrevixProcessController> self(this);
  const quint64 generation = ++_startGeneration;
  // True once a later start or a stop has raised the generation, or the project has changed. The
  // QPointer is tested first, since the other two conditions read members of a controller that may
  // be gone.
  const std::function<bool()> cancelled = [this, self, generation, path] {
    return !self || _startGeneration != generation || _session->projectPath() != path;
  };
  disarmWatch();
  _starting = true;
  // Nothing of an earlier attempt may show through in the new one, such as an old failure, a
  // damage report or a preview address.
  _failure.reset();
  _damagedDatabases.clear();
  _registrationCode.reset();
  _previewLaunchRequested = false;
  _launchedRunner = false;
  _previewLive = false;
  _previewFailure.reset();
  _previewUrl.reset();
  _ownsRunner = false;
  _runnerPid.reset();
  _pidPrinted = false;
  _serverDir.reset();
  _log->clear();
  notify();

  std::exception_ptr error;
  try {
    const std::optional<QString> serverDir = co_await findServerDirectory(*path);
    if (!self)
      co_return;
    if (!serverDir)
      throw RunnerDiscoveryException(QStringLiteral("No Brevix server package was found in this folder."));
    _serverDir = serverDir;
    const RunnerResolution resolution = co_await settle(*serverDir, cancelled);
    if (!cancelled()) {
      if (const auto *incompatible = std::get_if<IncompatibleRunner>(&resolution))
        throw RunnerDiscoveryException(incompatible->message());
      if (const auto *live = std::get_if<LiveRunner>(&resolution)) {
        const std::optional<OwnedRunner> owned = co_await readOwnedRunner();
        if (!self)
          co_return;
        const qint64 pid = live->manifest.pid;
        // The record counts only if both folder and pid match, so a leftover record of another
        // project or of an earlier runner gives no ownership.
        _ownsRunner = owned && owned->matches(*serverDir, pid);
        takeRunnerPid(*live);
        _log->addLocal(_ownsRunner
                           ? QStringLiteral("Reattaching to the Brevix runner Tarnwick started (pid %1).").arg(pid)
                           : QStringLiteral("Attaching to the Brevix runner already running for this project "
                                            "(pid %1). It was started outside Tarnwick; closing the project "
                                            "stops it.")
                                 .arg(pid));
        co_await attach(*live, generation);
      } else {
        // No live runner was found. The packages are fetched before the launch, and the flag makes
        // this step visible in the status.
        _fetchingDependencies = true;
        notify();
        co_await resolveProjectDependencies(*path, cancelled, _log, _toolchains->toolchain());
        if (!cancelled()) {
          _fetchingDependencies = false;
          notify();
          const std::optional<LiveRunner> up = co_await launchRunner(*serverDir, cancelled);
          // launchRunner returns nothing when it was cancelled; a runner that did not start is
          // reported by an exception instead.
          if (up && !cancelled()) {
            _launchedRunner = true;
            co_await attach(*up, generation);
          }
        }
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (!self)
    co_return;
  // The error of an overtaken start is dropped, since the state now belongs to whatever overtook
  // it.
  if (error && !cancelled()) {
    // Copied before fail, whose notification runs listeners. The watch then ignores this pid, so
    // it does not attach again and again to the runner that has just failed.
    const std::optional<qint64> pid = _runnerPid;
    fail(errorTextOf(error));
    watchForRunner(pid);
  }
  // An overtaken start leaves the flags alone; they may already describe its successor.
  if (_startGeneration == generation) {
    _starting = false;
    _fetchingDependencies = false;
    notify();
  }
}

// Waits until a runner that is shutting down has gone, so that start does not attach to it. Past
// the limit the resolution is returned as it is, possibly with a runner still stopping. The limit
// is checked only after a resolution, so the wait can run somewhat over.
QCoro::Task<RunnerResolution> BrevixProcessController::settle(QString serverDir, std::function<bool()> cancelled) {
  QElapsedTimer stopwatch;
  stopwatch.start();
  // Both durations are copied up front because the controller may be gone after an await; the loop
  // then touches no member. For the same reason the pause hangs on the application object.
  const std::chrono::milliseconds poll = _timings.poll;
  const std::chrono::milliseconds limit = _timings.settle;
  while (true) {
    RunnerResolution resolution = co_await resolveRunner(serverDir);
    const auto *live = std::get_if<LiveRunner>(&resolution);
    if (!live || live->manifest.stage != RunnerStage::stopping ||
        std::chrono::milliseconds(stopwatch.elapsed()) > limit || cancelled())
      co_return resolution;
    co_await pause(poll, QCoreApplication::instance());
  }
}

// Launches the command, then polls until the server folder has a live runner. Returns nothing when
// cancelled, and throws when the runner is incompatible or the command ends without one.
QCoro::Task<std::optional<LiveRunner>> BrevixProcessController::launchRunner(QString serverDir,
                                                                          std::function<bool()> cancelled) {
  QPointer<BrevixProcessController> self(this);
  _log->addLocal(QStringLiteral("brevix runner start"));
  const QDateTime began = QDateTime::currentDateTime();
  RunnerLaunchPtr launch = co_await _launcher(_toolchains->toolchain(), serverDir);
  if (!self)
    co_return std::nullopt;
  _launch = std::move(launch);
  // isLaunchedRunner compares this time with a start time read the same way, so the system's own
  // figure is preferred. The clock reading taken before the launch stands in when the process
  // cannot be read.
  const std::optional<ProcessFacts> launched = ProcessIdentity::read(_launch->pid());
  _launchBegan = launched && launched->startedAt.isValid() ? launched->startedAt : began;
  _ownsRunner = true;
  LineProcess *process = _launch.get();
  // Copying the command's output ends once the runner is up.
  auto copying = std::make_shared<bool>(true);
  process->onLine = [this, copying](const QString &raw) {
    static const QRegularExpression pidPattern(QStringLiteral("\\(pid (\\d+)\\)"));
    const QString line = stripAnsi(raw);
    // Only the first pid is taken. "(pid 4321)" gives 4321, while 2147483648 exceeds the int range
    // and is ignored. It gives a stop something to signal before the manifest can be read, and
    // _pidPrinted records that it came from output.
    if (!_runnerPid) {
      const QRegularExpressionMatch match = pidPattern.match(line);
      bool ok = false;
      const qint64 pid = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
      if (ok && pid > 0 && pid <= std::numeric_limits<int>::max()) {
        _runnerPid = pid;
        _pidPrinted = true;
      }
    }
    if (*copying && !line.trimmed().isEmpty())
      _log->addLocal(line);
  };

  const std::chrono::milliseconds poll = _timings.poll;
  while (true) {
    if (cancelled())
      co_return std::nullopt;
    const RunnerResolution resolution = co_await resolveRunner(serverDir);
    if (cancelled())
      co_return std::nullopt;
    // A runner that is stopping is a predecessor on its way out, so the polling goes on.
    if (const auto *live = std::get_if<LiveRunner>(&resolution);
        live && live->manifest.stage != RunnerStage::stopping) {
      *copying = false;
      // From here the manifest's pid, confirmed through the live runner, replaces the one read
      // from the output.
      takeRunnerPid(*live);
      const OwnedRunner record{serverDir, live->manifest.pid};
      // The record lets a later start recognise this runner as one of ours and say that it
      // reattaches.
      co_await recordOwnedRunner(record);
      co_return *live;
    }
    if (const auto *incompatible = std::get_if<IncompatibleRunner>(&resolution))
      throw RunnerDiscoveryException(incompatible->message());
    // Looked at only after a resolution without a live runner, because the command's exit is no
    // failure if the runner is up. A missing exit code shows as -1.
    if (process->hasFinished()) {
      const std::optional<int> code = co_await process->finished();
      if (!self)
        co_return std::nullopt;
      if (_launch.get() == process)
        _launch.reset();
      throwGeneric(QStringLiteral("The Brevix runner did not start (`brevix runner start` exited with code %1). The "
                          "server log has its output.")
               .arg(code.value_or(-1)));
    }
    co_await pause(poll, QCoreApplication::instance());
  }
}

// Connects a client and loads its first snapshot. A generation that no longer matches ends it
// quietly, so a normal return does not prove that a client is attached.
QCoro::Task<void> BrevixProcessController::attach(LiveRunner runner, quint64 generation) {
  QPointer<BrevixProcessController> self(this);
  RunnerClientPtr connected = co_await connectLiveRunner(runner, _timings.client);
  if (!self || _startGeneration != generation)
    co_return; // dropping the new client closes it
  _client = std::move(connected);
  // The raw pointer serves as an identity after each await: if _client no longer holds it, this
  // attachment has been replaced or dropped.
  RunnerClient *client = _client.get();
  // Connected before the snapshot is requested, so that events arriving in between are not missed.
  _events = connect(client, &RunnerClient::eventReceived, this, [this](const RunnerEvent &event) { onEvent(event); });
  // The client goes later than this controller (it is deleted from the event
  // loop), so its answer can come once the controller is gone or has moved on.
  const std::function<void(const RunnerSnapshot &)> apply = [this, self, client](const RunnerSnapshot &snapshot) {
    if (!self || _client.get() != client)
      return;
    _log->applySnapshot(snapshot);
    _stage = snapshot.stage;
    _exitCode = snapshot.exitCode;
    _canLaunchApps = snapshot.canLaunchFlutterApps;
    syncPreviewUrl();
  };
  try {
    co_await client->attach(apply);
  } catch (...) {
    // A client without its snapshot is no attachment: let it go, so that a
    // start, a restart and the watch can try again. The launch, the pid and
    // the ownership stay for a stop.
    if (self && _client.get() == client)
      dropClient();
    throw;
  }
  if (!self || _client.get() != client)
    co_return;
  // The disconnect signal is connected only now, so a failed attach is handled by the catch above
  // alone. A connection closed before this point has already signalled, which is why isClosed is
  // checked below.
  connect(client, &RunnerClient::done, this,
          [this, client] { detach(onDisconnected(client), QStringLiteral("Runner disconnect")); });
  notify();
  launchPreviewAppIfIdle();
  if (client->isClosed())
    co_await onDisconnected(client);
}

// Lets go of the connection only. The stage, pid, launch and ownership stay until resetRunner.
void BrevixProcessController::dropClient() {
  disconnect(_events);
  _client.reset();
}

// Finds out whether only the connection was lost or the runner ended. A live runner is attached
// again; otherwise the state is reset, the watch armed and the end reported. During a stop it
// returns at once, because stop does its own cleanup.
QCoro::Task<void> BrevixProcessController::onDisconnected(RunnerClient *client) {
  if (_client.get() != client || _stopping)
    co_return;
  QPointer<BrevixProcessController> self(this);
  disconnect(_events);
  if (_serverDir) {
    const quint64 generation = _startGeneration;
    RunnerResolution resolution = NoRunner{};
    try {
      resolution = co_await resolveRunner(*_serverDir);
    } catch (...) {
      qCDebug(controllerLog).noquote() << "after a disconnect, no runner could be found: " +
                                              errorText(std::current_exception());
    }
    if (!self || generation != _startGeneration || _client.get() != client)
      co_return;
    if (const auto *live = std::get_if<LiveRunner>(&resolution);
        live && live->manifest.stage != RunnerStage::stopping) {
      // The socket dropped but the runner lives: attach again.
      const LiveRunner again = *live;
      dropClient();
      bool attached = false;
      try {
        co_await attach(again, _startGeneration);
        attached = true;
      } catch (...) {
        qCDebug(controllerLog).noquote() << "attaching again after a disconnect failed: " +
                                                errorText(std::current_exception());
      }
      if (!self)
        co_return;
      // attach can also return normally without a client, hence the second condition.
      if (attached && _client)
        co_return;
    } else if (const auto *none = std::get_if<NoRunner>(&resolution); none && none->manifest &&
                                                                      none->manifest->exitCode) {
      // The manifest left behind can hold an exit code that never arrived as an event.
      _exitCode = none->manifest->exitCode;
    }
  }
  // Copied first, since resetRunner clears all three.
  const std::optional<qint64> exitCode = _exitCode;
  const bool owned = _ownsRunner;
  const std::optional<qint64> pid = _runnerPid;
  resetRunner();
  watchForRunner(pid);
  // Code 0 is an intended end and only logged. A missing code and any other one become failures;
  // an empty optional does not compare equal to 0.
  if (exitCode == 0)
    _log->addLocal(QStringLiteral("The Brevix runner was stopped outside Tarnwick."));
  else if (!exitCode)
    fail(QStringLiteral("The Brevix runner stopped unexpectedly."));
  else
    fail(QStringLiteral("The Brevix runner stopped with exit code %1.").arg(*exitCode));
  notify();
  if (owned)
    co_await clearOwnedRunner();
}

// Forgets all that belongs to one runner. _failure stays for the status to show, and _serverDir
// stays because the watch needs to know where to look.
void BrevixProcessController::resetRunner() {
  dropClient();
  _launch.reset();
  _stage.reset();
  _exitCode.reset();
  _ownsRunner = false;
  _runnerPid.reset();
  _pidPrinted = false;
  _previewUrl.reset();
  _previewLive = false;
  _previewFailure.reset();
  _registrationCode.reset();
  _starting = false;
  _fetchingDependencies = false;
  _log->detach();
}

// ---- the watch -------------------------------------------------------------

void BrevixProcessController::watchForRunner(std::optional<qint64> ignoring) {
  disarmWatch();
  if (_disposed || !_serverDir || !_session->projectPath())
    return;
  _ignoredPid = ignoring;
  _watch.start();
}

void BrevixProcessController::disarmWatch() { _watch.stop(); }

// probe asks this before and after its await. The active timer is part of the test because a start
// or stop in between disarms it, and the probe's finding is then out of date.
bool BrevixProcessController::mayAttachFromWatch() const {
  return _watch.isActive() && state() == ProcessState::idle && !_restarting && !_resettingDatabase && !_launch &&
         _session->projectPath();
}

QCoro::Task<void> BrevixProcessController::probe() {
  // _probing keeps timer ticks from overlapping when a resolution, or the start that follows it,
  // takes longer than the interval.
  if (_probing || !_serverDir || !mayAttachFromWatch())
    co_return;
  QPointer<BrevixProcessController> self(this);
  _probing = true;
  try {
    const RunnerResolution resolution = co_await resolveRunner(*_serverDir);
    const auto *live = std::get_if<LiveRunner>(&resolution);
    if (self && live && live->manifest.stage != RunnerStage::stopping && live->manifest.pid != _ignoredPid &&
        mayAttachFromWatch()) {
      disarmWatch();
      co_await start();
    }
  } catch (...) {
    // The next watch event probes again.
    qCDebug(controllerLog).noquote() << "probe failed: " + errorText(std::current_exception());
  }
  if (self)
    _probing = false;
}

// ---- stop and restart ------------------------------------------------------

QCoro::Task<void> BrevixProcessController::stop() {
  disarmWatch();
  if (_stopping && _stopCompletion) {
    // A second caller joins the stop in progress. It waits on a copy, since the member is reset
    // before the completion settles.
    const OneShot<void> running = *_stopCompletion;
    co_await running;
    co_return;
  }
  if (state() == ProcessState::idle && !_launch)
    co_return;
  QPointer<BrevixProcessController> self(this);
  // Cancels any start under way: its next check sees a different generation and gives up.
  ++_startGeneration;
  _stopping = true;
  const OneShot<void> completion;
  _stopCompletion = completion;
  notify();

  std::exception_ptr error;
  try {
    if (RunnerClient *client = _client.get()) {
      _log->addLocal(QStringLiteral("Stopping the Brevix runner."));
      // Read before the awaits, during which the field may change.
      const bool owned = _ownsRunner;
      bool clean = false;
      try {
        co_await client->stop();
        // The stop counts as clean only if the runner also disconnects within the time allowed;
        // accepting the request is not enough.
        if (self && _client.get() == client)
          clean = co_await client->waitForDone(_timings.stopDisconnect);
      } catch (...) {
        // Not clean: the runner is signalled below.
        qCDebug(controllerLog).noquote() << "the runner's stop failed: " + errorText(std::current_exception());
      }
      if (self) {
#if defined(Q_OS_WIN)
        if (clean && _serverDir) {
          const PidLivenessTest isAlive = [](qint64 pid) { return processKiller().isAlive(pid); };
          co_await stopOrphanedPostgres(*_serverDir, isAlive, &ProcessIdentity::runsExecutable);
        }
#endif
        if (!clean)
          co_await signalRunner();
        if (owned)
          co_await clearOwnedRunner();
      }
    } else if (_launch) {
#if !defined(Q_OS_WIN)
      _launch->terminate();
#endif
      co_await signalRunner();
      co_await clearOwnedRunner();
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (self) {
    // The state is idle again before the completion settles, so a waiting startForProject can
    // start right away.
    resetRunner();
    _failure.reset();
    _damagedDatabases.clear();
    _stopping = false;
    _stopCompletion.reset();
    notify();
  }
  // Settled even if the controller is gone or an error occurred, so joined callers never hang. The
  // error itself goes only to the first caller.
  completion.settle();
  if (error)
    std::rethrow_exception(error);
}

QCoro::Task<void> BrevixProcessController::signalRunner() {
  if (!_runnerPid || *_runnerPid <= 0)
    co_return;
#if defined(Q_OS_WIN)
  _log->addLocal(QStringLiteral("The Brevix runner did not stop when asked and was left running. Stop it with "
                                "`brevix runner stop` in the server folder."),
                 RunnerLogLevel::warning);
#else
  const qint64 pid = *_runnerPid;
  bool ours = false;
  // The proof depends on where the pid came from. One read from the command's output must name a
  // runner no older than the launch; one from a manifest must still be the process verified at
  // that time. If the proof fails, nothing is signalled.
  if (_pidPrinted)
    ours = co_await isLaunchedRunner(pid, _launchBegan);
  else
    ours = co_await isVerifiedRunner(pid, _runnerVerifiedAt);
  if (ours)
    co_await processKiller().requestStop(pid);
#endif
}

// Call it right after the runner was resolved: the time noted here is what isVerifiedRunner later
// holds the process to.
void BrevixProcessController::takeRunnerPid(const LiveRunner &runner) {
  _runnerPid = runner.manifest.pid;
  _pidPrinted = false;
  _runnerVerifiedAt = QDateTime::currentDateTime();
}

QCoro::Task<void> BrevixProcessController::restart() {
  if (!canRestart())
    co_return;
  QPointer<BrevixProcessController> self(this);
  const std::optional<QString> path = _session->projectPath();
  _restarting = true;
  notify();
  std::exception_ptr error;
  try {
    // With a failed build the runner itself is fine, so it is kept and only asked to build again,
    // which avoids a full stop and launch.
    if (RunnerClient *client = _client.get(); client && _stage == RunnerStage::degraded) {
      _failure.reset();
      _log->addLocal(QStringLiteral("Retrying the build."));
      co_await client->retryStart();
    } else {
      if (_client || _launch)
        co_await stop();
      // If the project changed during the stop, the session's own signal takes care of starting
      // the new one.
      if (self && _session->projectPath() == path)
        co_await start();
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (!self)
    co_return;
  if (error)
    fail(errorTextOf(error));
  // Cleared after fail, so the last notification is the one that shows the final state.
  _restarting = false;
  notify();
}

// The session is cut off first, so that its closing cannot start anything. The stop runs up to its
// first suspension before _disposed is set, so its opening notification still goes out and later
// ones do not.
void BrevixProcessController::dispose() {
  disconnect(_sessionConnection);
  disarmWatch();
  if (canStop())
    detach(stop(), QStringLiteral("Stopping the development server"));
  _disposed = true;
}

// ---- failures --------------------------------------------------------------

void BrevixProcessController::fail(const QString &text) {
  _failure = text;
  _log->addLocal(text, RunnerLogLevel::error);
  notify();
  detach(lookForDamage(), QStringLiteral("Database damage check"));
}

QCoro::Task<void> BrevixProcessController::lookForDamage() {
  if (!_serverDir)
    co_return;
  QPointer<BrevixProcessController> self(this);
  const quint64 generation = _startGeneration;
  const QString serverDir = *_serverDir;
  const QStringList damaged = co_await findDamagedDatabases(serverDir);
  // The answer is dropped if the controller has moved on: a new start or stop, another folder, or
  // a failure cleared meanwhile. An unchanged list is not logged a second time.
  if (!self || damaged.isEmpty() || generation != _startGeneration || _serverDir != serverDir || !_failure ||
      damaged == _damagedDatabases)
    co_return;
  _damagedDatabases = damaged;
  _log->addLocal(kDamageText + QStringLiteral(" Resetting it deletes it and creates a new, empty one."),
                 RunnerLogLevel::error, damaged.join(QLatin1Char('\n')));
  notify();
}

// ---- events and the preview ------------------------------------------------

void BrevixProcessController::onEvent(const RunnerEvent &event) {
  _log->applyEvent(event);
  bool change = false;
  if (event.as<FlutterAppStateEvent>() || event.as<FlutterAppsChangedEvent>()) {
    change = true;
  } else if (const auto *stage = event.as<StageChangedEvent>()) {
    change = stage->stage != _stage;
    _stage = stage->stage;
    // Kept for onDisconnected, which needs the code after the connection has closed.
    if (stage->exitCode)
      _exitCode = stage->exitCode;
  } else if (const auto *log = event.as<ServerLogEvent>()) {
    if (std::optional<QString> code = findRegistrationCode(log->record.message)) {
      _registrationCode = std::move(code);
      change = true;
    }
  }
  // syncPreviewUrl stands first because it has to run every time; behind a true `change` the ||
  // would skip it.
  if (syncPreviewUrl() || change)
    notify();
  launchPreviewAppIfIdle();
}

} // namespace tarnwick

#include "moc_brevix_process_controller.cpp"
