/*
 * Runs the cloud publish command in a pseudo-terminal and shows it in a terminal model. The
 * controller holds one run at a time and gives it a resolver for the command; the run's coroutine
 * _run resolves it, starts and attaches the process, waits for the exit, releases the process and
 * ends in a final phase. stop, cancel and dispose can come in during a wait and leave word in
 * _cancelRequested or _disposed, which _run reads when it goes on. Callers of stop and cancel wait
 * on _completion. After exit code 0 the project id in the server folder gives the links.
 */
#include "app/cloud/cloud_publish.h"

#include "app/process/dev_process_pid.h"
#include "app/process/tool_command.h"
#include "app/runner/runner_discovery.h"
#include "app/session/project_session.h"
#include "app/toolchain/toolchain_source.h"
#include "core/async/async.h"
#include "core/async/deadline.h"
#include "core/host/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(lcCloud, "tarnwick.cloud")

const QByteArray kReplacement = QByteArrayLiteral("\xEF\xBF\xBD");

// The bytes of the unfinished sequence that `recent` (the last bytes of
// the output so far) ends with, or none. A sequence the decoder already
// found malformed does not count: it has been replaced.
QByteArray unfinishedTail(const QByteArray &recent) {
  const qsizetype n = recent.size();
  // Walks back over continuation bytes to the lead byte, k being how many bytes of the sequence
  // are there. E2 82 stops at k = 2 with length 3 and is unfinished; E2 82 AC has k = 3 and is
  // complete. After three continuation bytes even the longest sequence is complete, so no fourth
  // step is needed.
  for (qsizetype k = 1; k <= std::min<qsizetype>(3, n); ++k) {
    const auto c = static_cast<unsigned char>(recent[n - k]);
    if (c >= 0x80 && c <= 0xBF)
      continue;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
      length = 3;
    else if (c >= 0xF0 && c <= 0xF4)
      length = 4;
    // The second byte has a narrower range after these leads, which shuts out overlong forms (E0,
    // F0), surrogates (ED) and values above U+10FFFF (F4). E0 80 is thus malformed already, not
    // unfinished.
    if (c == 0xE0)
      low = 0xA0;
    else if (c == 0xED)
      high = 0x9F;
    else if (c == 0xF0)
      low = 0x90;
    else if (c == 0xF4)
      high = 0x8F;
    if (length == 0 || k >= length)
      return {};
    if (k >= 2) {
      const auto second = static_cast<unsigned char>(recent[n - k + 1]);
      if (second < low || second > high)
        return {};
    }
    return recent.right(k);
  }
  return {};
}

// YAML's core schema for a plain scalar: what is null, a boolean or a
// number is no string. yaml-cpp leaves plain scalars untyped.
bool plainScalarIsString(const std::string &value) {
  // Plain 123, true and 1.5e3 count as typed; abc123 and 1.2.3 match nothing here and are strings.
  static const QRegularExpression typed(QStringLiteral(
      "^(?:~|null|Null|NULL|true|True|TRUE|false|False|FALSE"
      "|[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+"
      "|[-+]?(?:\\.[0-9]+|[0-9]+(?:\\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?"
      "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN))$"));
  return !value.empty() && !typed.match(QString::fromStdString(value)).hasMatch();
}

// An unquoted projectId of 123 gives none, "123" in quotes gives 123. What yaml-cpp throws on an
// unfit document is caught by readCloudProjectId.
std::optional<QString> projectIdOf(const YAML::Node &document) {
  if (!document.IsMap())
    return std::nullopt;
  const YAML::Node project = document["project"];
  if (!project.IsMap())
    return std::nullopt;
  const YAML::Node id = project["projectId"];
  if (!id.IsScalar())
    return std::nullopt;
  const std::string value = id.Scalar();
  // A quoted scalar is tagged "!", a plain one "?".
  const bool isString = id.Tag() == "!" ? true : id.Tag() == "?" ? plainScalarIsString(value)
                                                                   : id.Tag() == "tag:yaml.org,2002:str";
  if (!isString || value.empty())
    return std::nullopt;
  return QString::fromStdString(value);
}

// The process's remaining release, without the run: pid file, then close.
QCoro::Task<void> closeProcess(std::shared_ptr<PtyProcess> process) {
  try {
    QCoro::Task<void> clearing = clearDevSessionPid(DevProcessKind::cloudPublish);
    co_await clearing;
  } catch (...) {
    qCWarning(lcCloud).noquote() << "Cloud publish: could not clear its pid file: " +
                                        errorText(std::current_exception());
  }
  QCoro::Task<void> closing = process->close();
  co_await closing;
}

} // namespace

// Links ----------------------------------------------------------------------

QString cloudDomain() { return QStringLiteral(TARNWICK_CLOUD_DOMAIN); }

bool isCloudProjectId(const QString &id) {
  // A letter or digit at each end with at most 61 letters, digits or hyphens between: 1 + 61 + 1 =
  // 63, the longest DNS label. The id becomes such a label in address.
  static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
  return label.match(id).hasMatch();
}

std::optional<CloudProjectLinks> CloudProjectLinks::forId(const QString &projectId) {
  if (!isCloudProjectId(projectId))
    return std::nullopt;
  return CloudProjectLinks(projectId);
}

// The infix brings both dots: the id shop with .api. gives shop.api. followed by the cloud domain.
QUrl CloudProjectLinks::address(const QString &infix) const {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(_projectId + infix + cloudDomain());
  return url;
}

QUrl CloudProjectLinks::web() const { return address(QStringLiteral(".")); }
QUrl CloudProjectLinks::api() const { return address(QStringLiteral(".api.")); }
QUrl CloudProjectLinks::insights() const { return address(QStringLiteral(".insights.")); }

QCoro::Task<std::optional<QString>> readCloudProjectId(QString serverDirectory) {
  const QDir folder(serverDirectory);
  for (const char *name : {"bcloud.yaml", "bcloud.yml", "bcloud.json"}) {
    const QString path = folder.filePath(QLatin1String(name));
    if (!QFileInfo::exists(path))
      continue;
    // Only the first file that exists is read.
    try {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
      const QByteArray text = file.readAll();
      co_return projectIdOf(YAML::Load(text.toStdString()));
    } catch (...) {
      co_return std::nullopt;
    }
  }
  co_return std::nullopt;
}

// Run ------------------------------------------------------------------------

CloudPublishRun::CloudPublishRun(CommandResolver resolveCommand, PtyStarter starter, QObject *parent)
    : QObject(parent), _resolveCommand(std::move(resolveCommand)), _starter(std::move(starter)) {
  _newTerminal();
}

CloudPublishRun::~CloudPublishRun() {
  if (!_disposed)
    dispose();
}

void CloudPublishRun::_newTerminal() {
  TerminalModel *old = _terminal;
  _terminal = new TerminalModel(kScrollbackLines, this);
  // A view may still show the old one until it hears of the new one.
  if (old)
    old->deleteLater();
}

void CloudPublishRun::start() { detach(_run(), QStringLiteral("Cloud publish")); }

QCoro::Task<void> CloudPublishRun::stop() {
  // A local handle, as the member can be replaced by a retry, or go away with the run, while this
  // waits.
  const OneShot<void> completion = _completion;
  if (!isActive(_phase) || _disposed)
    co_return;
  // Kills at once, where cancel first interrupts. Without a process yet the flag does the work:
  // _run ends before starting one, or _attach kills it right after the start.
  _cancelRequested = true;
  if (_process)
    _process->kill();
  co_await completion;
}

QCoro::Task<void> CloudPublishRun::cancel() {
  const OneShot<void> completion = _completion;
  if (!isActive(_phase) || _disposed)
    co_return;
  // Only the first call interrupts; a repeated one finds another phase and just waits, so it
  // neither interrupts again nor restarts the grace period. A process that outlasts the period is
  // killed.
  if (_phase == CloudPublishPhase::running) {
    _cancelRequested = true;
    _phase = CloudPublishPhase::cancelling;
    emit changed();
    if (_process) {
      _process->interrupt();
      if (!_killTimer) {
        _killTimer = new DeadlineTimer(this);
        connect(_killTimer, &DeadlineTimer::expired, this, [this] {
          if (_process)
            _process->kill();
        });
      }
      _killTimer->start(_killGrace);
    }
  }
  co_await completion;
}

void CloudPublishRun::retry() {
  if (isActive(_phase) || _disposed)
    return;
  _newTerminal();
  // Old results go before changed is emitted, so a listener does not see them next to the running
  // phase.
  _phase = CloudPublishPhase::running;
  _exitCode.reset();
  _failure.reset();
  _links.reset();
  emit changed();
  detach(_run(), QStringLiteral("Cloud publish"));
}

void CloudPublishRun::dispose() {
  if (_disposed)
    return;
  // Set first: from here on a waiting _run finds itself inert and returns without calling _end.
  _disposed = true;
  if (_killTimer) {
    delete _killTimer;
    _killTimer = nullptr;
  }
  if (std::shared_ptr<PtyProcess> process = _process) {
    process->kill();
    detach(_release(process), QStringLiteral("Cloud publish release"));
  }
  // _run no longer settles this, so callers waiting in stop or cancel are let go here.
  _completion.settle();
}

void CloudPublishRun::_end(CloudPublishPhase phase) {
  _phase = phase;
  _completion.settle();
  if (!_disposed)
    emit changed();
}

void CloudPublishRun::_decode(const QByteArray &bytes) {
  const QString text = _decoder.decode(bytes);
  // The decoder keeps the unfinished bytes itself; _tail mirrors them for _flushDecoder. The old
  // tail is joined on because a character can come in several pieces: E2, then 82, then AC give
  // the tails E2, E2 82 and none.
  _tail = unfinishedTail((_tail + bytes).right(4));
  if (_attachedTerminal && !text.isEmpty())
    _attachedTerminal->write(text);
}

void CloudPublishRun::_flushDecoder() {
  // QStringDecoder keeps an unfinished sequence to itself: the end of the
  // output shows it as one replacement character.
  if (!_tail.isEmpty() && _attachedTerminal)
    _attachedTerminal->write(QString(QChar::ReplacementCharacter));
  _tail.clear();
}

void CloudPublishRun::_writeInput(const QByteArray &bytes) {
  // The pseudo-terminal takes at most 64 KiB a write: a large paste goes in
  // pieces cut between characters.
  qsizetype at = 0;
  while (at < bytes.size() && _process) {
    qsizetype end = std::min(bytes.size(), at + kMaxWriteBytes);
    // bytes[end] would open the next piece, so the cut moves back while that is a continuation
    // byte. If a three-byte character starts one byte before the cut, the cut moves back by one.
    // Stopping at at + 1 keeps the loop moving on input that is no UTF-8.
    if (end < bytes.size())
      while (end > at + 1 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    try {
      _process->write(bytes.mid(at, end - at));
    } catch (const std::exception &error) {
      qCWarning(lcCloud) << "Cloud publish: input dropped:" << errorText(error);
      return;
    }
    at = end;
  }
}

void CloudPublishRun::_attach(const std::shared_ptr<PtyProcess> &process) {
  _process = process;
  if (_cancelRequested)
    process->kill(); // the attempt still runs to its end
  // A new decoder, so half a character from an earlier attempt does not run into this output.
  _decoder = QStringDecoder(QStringDecoder::Utf8);
  _tail.clear();
  _attachedTerminal = _terminal;
  _subscription = process->output().listen([this](const QByteArray &bytes) { _decode(bytes); });
  // These callbacks and the subscription hold a bare this; _release has to take them down before
  // the run goes away.
  _terminal->onOutput = [this](const QByteArray &bytes) { _writeInput(bytes); };
  _terminal->onResize = [this](int columns, int rows, int, int) {
    if (!_process)
      return;
    try {
      _process->resize(columns, rows);
    } catch (const std::exception &error) {
      qCWarning(lcCloud) << "Cloud publish: resize refused:" << errorText(error);
    }
  };
}

// Not a coroutine: the run's part is done before this returns, and the task it hands back uses the
// process alone. dispose can therefore detach that task even when called from the destructor.
QCoro::Task<void> CloudPublishRun::_release(std::shared_ptr<PtyProcess> process) {
  if (_killTimer) {
    delete _killTimer;
    _killTimer = nullptr;
  }
  _subscription.cancel();
  _subscription = {};
  if (_attachedTerminal) {
    _attachedTerminal->onOutput = nullptr;
    _attachedTerminal->onResize = nullptr;
  }
  _attachedTerminal = nullptr;
  if (_process == process)
    _process.reset();
  return closeProcess(std::move(process));
}

QCoro::Task<void> CloudPublishRun::_run() {
  QPointer<CloudPublishRun> self(this);
  const quint64 generation = ++_generation;
  _cancelRequested = false;
  // A handle not yet settled is kept, as callers may already wait on it.
  if (_completion.settled())
    _completion = OneShot<void>();
  _terminal->write(QStringLiteral("\x1b[2m$ ") + displayCommand + QStringLiteral("\x1b[0m\r\n"));
  // A superseded or disposed attempt leaves everything alone.
  auto inert = [&] { return !self || _disposed || _generation != generation; };

  std::shared_ptr<PtyProcess> process;
  std::exception_ptr error;
  try {
    QCoro::Task<CloudPublishCommand> resolving = _resolveCommand();
    const CloudPublishCommand command = co_await resolving;
    if (inert())
      co_return;
    if (_cancelRequested) {
      _end(CloudPublishPhase::cancelled);
      co_return;
    }
    PtyStart start{command.executable, command.arguments, command.workingDirectory,
                   command.environment, _terminal->columns(),       _terminal->rows()};
    QCoro::Task<std::shared_ptr<PtyProcess>> starting = _starter(std::move(start));
    std::shared_ptr<PtyProcess> started = co_await starting;
    // Not attached yet, so dispose could not see this process; it has to be killed and closed
    // here.
    if (inert()) {
      started->kill();
      detach(started->close(), QStringLiteral("Cloud publish close"));
      co_return;
    }
    process = started;
    _attach(process);
    try {
      QCoro::Task<void> registering = registerDevSessionPid(DevProcessKind::cloudPublish, process->pid());
      co_await registering;
    } catch (...) {
      qCWarning(lcCloud).noquote() << "Cloud publish: could not record its pid: " +
                                          errorText(std::current_exception());
    }
    if (inert())
      co_return; // dispose released it
    QCoro::Task<int> exiting = process->done();
    const int code = co_await exiting;
    if (inert())
      co_return;
    // Before _release, which clears _attachedTerminal and would leave the cut-off last character
    // unseen.
    _flushDecoder();
    _exitCode = code;
    QCoro::Task<void> releasing = _release(process);
    // Already released: with this empty, a throw from the next wait does not release it a second
    // time below.
    process.reset();
    co_await releasing;
    if (inert())
      co_return;
    // The request outweighs the exit code: a process that ends with 0 after a cancel still counts
    // as cancelled.
    if (_cancelRequested) {
      _end(CloudPublishPhase::cancelled);
    } else if (code != 0) {
      _end(CloudPublishPhase::failed);
    } else {
      QCoro::Task<std::optional<QString>> reading = readCloudProjectId(command.workingDirectory);
      const std::optional<QString> id = co_await reading;
      if (inert())
        co_return;
      // No id, or one that forId refuses, still means success, just without links.
      _links = id ? CloudProjectLinks::forId(*id) : std::nullopt;
      _end(CloudPublishPhase::succeeded);
    }
    co_return;
  } catch (...) {
    // Kept for later, as C++ allows no co_await inside a catch block and the release below has to
    // wait.
    error = std::current_exception();
  }
  if (process && self && _process == process) {
    QCoro::Task<void> releasing = _release(process);
    co_await releasing;
  }
  if (inert())
    co_return;
  try {
    std::rethrow_exception(error);
  } catch (const CloudPublishUnavailable &unavailable) {
    _failure = unavailable.message();
  } catch (...) {
    _failure = QStringLiteral("Could not start ") + displayCommand + QStringLiteral(": ") +
               errorText(std::current_exception());
  }
  _end(CloudPublishPhase::failed);
}

// Controller -----------------------------------------------------------------

CloudPublishController::CloudPublishController(ProjectSession *session, const ToolchainSource *toolchains,
                                               PtyStarter starter, QObject *parent)
    : QObject(parent), _session(session), _toolchains(toolchains), _starter(std::move(starter)) {
  if (_session) {
    _lastProjectPath = _session->projectPath();
    connect(_session, &ProjectSession::changed, this, &CloudPublishController::_onSessionChanged);
  }
}

CloudPublishController::~CloudPublishController() { dispose(); }

void CloudPublishController::_disposeRun() {
  if (CloudPublishRun *run = _run) {
    run->dispose();
    run->deleteLater();
  }
  _run = nullptr;
}

// A call during an active run gets that run back, so the controller does not run two publishes
// side by side.
CloudPublishRun *CloudPublishController::start() {
  if (_run && isActive(_run->phase()))
    return _run;
  _disposeRun();
  auto *run = new CloudPublishRun([this] { return _resolveCommand(); }, _starter, this);
  if (_killGrace)
    run->setKillGrace(*_killGrace);
  // Stored before start, which runs _run at once up to its first wait; code reached from there
  // already finds this run.
  _run = run;
  run->start();
  return run;
}

QCoro::Task<void> CloudPublishController::stop() {
  if (!_run)
    return []() -> QCoro::Task<void> { co_return; }();
  return _run->stop();
}

void CloudPublishController::dispose() {
  if (_disposed)
    return;
  _disposed = true;
  if (_session)
    disconnect(_session, nullptr, this, nullptr);
  _disposeRun();
}

void CloudPublishController::_onSessionChanged() {
  // Acts only on a different path. The run is stopped, not disposed, so it and its terminal stay.
  if (!_session || _session->projectPath() == _lastProjectPath)
    return;
  _lastProjectPath = _session->projectPath();
  detach(stop(), QStringLiteral("Cloud publish stop"));
}

// What this throws as CloudPublishUnavailable ends up as the run's failure text.
QCoro::Task<CloudPublishCommand> CloudPublishController::_resolveCommand() {
  // Taken once: the lookup and its error text use this path even if the session moves on during
  // the wait.
  const std::optional<QString> projectPath = _session ? _session->projectPath() : std::nullopt;
  if (!projectPath)
    throw CloudPublishUnavailable(QStringLiteral("Open a project first."));
  QPointer<CloudPublishController> self(this);
  std::optional<QString> serverDirectory;
  try {
    QCoro::Task<std::optional<QString>> finding = findServerDirectory(*projectPath);
    serverDirectory = co_await finding;
  } catch (const RunnerDiscoveryException &ambiguous) {
    throw CloudPublishUnavailable(ambiguous.message());
  }
  // Gone meanwhile: its run was disposed with it and ignores the answer.
  if (!self)
    throw CloudPublishUnavailable(QStringLiteral("The publish was closed."));
  if (!serverDirectory)
    throw CloudPublishUnavailable(QStringLiteral("No Brevix server package was found in ") + *projectPath +
                                  QStringLiteral("."));
  // Read afresh: the tools may have changed since the last publish.
  const Toolchain toolchain = _toolchains->toolchain();
  const std::optional<QString> executable = toolchain.brevixExecutable();
  if (!executable)
    throw CloudPublishUnavailable(toolchain.unavailableReason(ToolId::brevixCli)
                                      .value_or(QStringLiteral("The Brevix CLI is not installed.")));
  const ToolCommand command =
      resolveToolCommand(*executable, {QStringLiteral("cloud"), QStringLiteral("launch")}, toolchain.host());
  CloudPublishCommand result{command.executable, command.arguments, *serverDirectory, {}};
  const Environment environment = toolchain.processEnvironment();
  for (const auto &entry : environment.entries())
    result.environment.append(entry);
  co_return result;
}

} // namespace tarnwick

#include "moc_cloud_publish.cpp"
