/*
 * Runs the agent's HTTP server as a child process and hands out its address once it answers a
 * health check. start ends any earlier server, picks a port and a fresh password, launches the
 * program and polls _healthy until the server is good, the port turns out to be foreign or time
 * runs out. _process names the server in charge, and _reap ends a process together with its group.
 * stop and each new launch raise _generation, so a start that resumes after a wait can tell that
 * it was overtaken.
 */
#include "app/agent/opencode_serve.h"

#include "app/agent/logging_p.h"
#include "app/process/dev_process_pid.h"
#include "app/process/process_killer.h"
#include "app/process/tool_command.h"
#include "core/async/async.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace tarnwick {

namespace {

using std::chrono::milliseconds;

const QString kPasswordVariable = QStringLiteral("OPENCODE_SERVER_PASSWORD");
const QString kUsernameVariable = QStringLiteral("OPENCODE_SERVER_USERNAME");
const QString kUsername = QStringLiteral("opencode");

// A password of 256 random bits for one server run: the server listens on
// the loopback address, which every local user reaches.
QString freshPassword() {
  // Eight 32-bit words are 32 bytes, which become 43 characters of URL-safe base64 with the
  // padding left out.
  quint32 words[8];
  QRandomGenerator::system()->fillRange(words);
  const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof words);
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

milliseconds remaining(const QDeadlineTimer &deadline) {
  // remainingTime is -1 for a deadline that never expires; the clamp turns that into 0, so such a
  // deadline reads as used up.
  return milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

#ifdef Q_OS_UNIX
// The group first (a launcher's children), the process alone when it leads none.
void signalGroup(qint64 pid, int signal) {
  if (!ProcessKiller::maySignal(pid))
    return;
  // A negative pid makes kill address the process group of that number.
  if (::kill(-pid_t(pid), signal) != 0)
    ::kill(pid_t(pid), signal);
}
#endif

// Answers true once `socket` has more to read or closed, false at the limit.
QCoro::Task<bool> moreOrClosed(QTcpSocket &socket, milliseconds limit) {
  OneShot<bool> outcome;
  // The receiver of all four connections: they end with it when the coroutine returns, so no late
  // signal runs a handler. Only signals from now on count, so the caller must have read the socket
  // and checked its state just before.
  QObject context;
  DeadlineTimer timer;
  QObject::connect(&socket, &QTcpSocket::readyRead, &context, [outcome] { outcome.settle(true); });
  QObject::connect(&socket, &QTcpSocket::disconnected, &context, [outcome] { outcome.settle(true); });
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &context, [outcome] { outcome.settle(true); });
  QObject::connect(&timer, &DeadlineTimer::expired, &context, [outcome] { outcome.settle(false); });
  timer.start(limit);
  co_return co_await outcome;
}

// The uid column of the listeners on `port` in one /proc/net table.
void collectListeners(const QString &table, quint16 port, bool v6, QList<qint64> &uids) {
  QFile file(table);
  if (!file.open(QIODevice::ReadOnly))
    return;
  // The table writes a port as four upper-case hex digits: 8080 is 1F90 and 80 is 0050.
  const QByteArray hexPort = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  static const QList<QByteArray> v4 = {"0100007F", "00000000"};
  static const QList<QByteArray> v6Any = {"00000000000000000000000000000000",
                                          "0000000000000000FFFF00000100007F"};
  const QList<QByteArray> lines = file.readAll().split('\n');
  // Row 0 holds the column headings.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> fields = lines[i].simplified().split(' ');
    // State 0A is a listening socket; open connections on the same port have other states and are
    // skipped.
    if (fields.size() < 8 || fields[3] != "0A")
      continue;
    const QList<QByteArray> local = fields[1].split(':');
    if (local.size() != 2 || local[1] != hexPort)
      continue;
    if (!(v6 ? v6Any : v4).contains(local[0]))
      continue;
    bool ok = false;
    const qint64 uid = fields[7].toLongLong(&ok);
    if (ok)
      uids.append(uid);
  }
}

} // namespace

std::optional<bool> loopbackListenerIsOurs(quint16 port) {
#ifdef Q_OS_LINUX
  QList<qint64> uids;
  collectListeners(QStringLiteral("/proc/net/tcp"), port, false, uids);
  collectListeners(QStringLiteral("/proc/net/tcp6"), port, true, uids);
  // No row found means unknown, which callers must keep apart from another user's listener.
  if (uids.isEmpty())
    return std::nullopt;
  // One listener of another user is enough for false, even beside one of ours.
  for (qint64 uid : uids) {
    if (uid != qint64(::geteuid()))
      return false;
  }
  return true;
#else
  Q_UNUSED(port);
  return std::nullopt;
#endif
}

OpenCodeServe::OpenCodeServe(const ToolchainSource &toolchain, OpenCodeServeTimings timings, QObject *parent)
    : QObject(parent), _toolchain(toolchain), _timings(timings) {}

OpenCodeServe::~OpenCodeServe() {
  if (QProcess *process = _process) {
    _process = nullptr;
    // Disconnected first, so that signals sent while the process is killed do not reach the
    // handlers of an object being destroyed.
    process->disconnect(this);
#ifdef Q_OS_UNIX
    if (process->state() != QProcess::NotRunning)
      signalGroup(process->processId(), SIGKILL);
#endif
    // QProcess kills and waits for what is left.
    delete process;
  }
}

void OpenCodeServe::_setState(OpenCodeServeState state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT changed();
}

void OpenCodeServe::_fail(const QString &message) {
  _lastError = message;
  throw OpenCodeServeException(message);
}

void OpenCodeServe::_appendOutput(const QByteArray &bytes) {
  _output.append(bytes);
  // Cuts from the front: with 256 KiB held and 10 more bytes arriving, the oldest 10 go.
  if (_output.size() > kMaxOutputBytes)
    _output.remove(0, _output.size() - kMaxOutputBytes);
}

QCoro::Task<QUrl> OpenCodeServe::start(QString directory) {
  // Asking again for the same folder reuses the running server; another folder goes through stop
  // and gets a new one.
  if (_state == OpenCodeServeState::running && _directory == directory && _baseUrl)
    co_return *_baseUrl;
  co_await stop();
  // Taken after stop, which raises the counter itself; a number taken before it would already be
  // out of date.
  const quint64 generation = ++_generation;
  _setState(OpenCodeServeState::starting);
  _lastError.reset();
  _directory = directory;
  _output.clear();

  const QString found = QStandardPaths::findExecutable(
      QStringLiteral("opencode"), qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts));
  if (found.isEmpty()) {
    _setState(OpenCodeServeState::stopped);
    _fail(QStringLiteral("OpenCode is not installed. Install it and make sure `opencode` is on your PATH."));
  }

  quint16 port = 0;
  {
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe closes at the end of this block, so
    // that the server can bind the port itself.
    if (probe.listen(QHostAddress::LocalHost, 0))
      port = probe.serverPort();
  }
  Environment environment = _toolchain.toolchain().processEnvironment();
  // The server asks every request for this password; never the studio's own.
  const QString password = freshPassword();
  environment.set(kPasswordVariable, password);
  environment.set(kUsernameVariable, kUsername);
  // Built from the same name and password as the environment above, or the server would refuse the
  // health check. It has to follow the stop above, which clears it.
  _authorization = "Basic " + (kUsername + u':' + password).toUtf8().toBase64();

  auto *process = new QProcess(this);
  try {
    const ToolCommand command = resolveToolCommand(
        found, {QStringLiteral("serve"), QStringLiteral("--hostname"), QStringLiteral("127.0.0.1"),
                QStringLiteral("--port"), QString::number(port)});
    process->setProgram(command.executable);
    process->setArguments(command.arguments);
  } catch (const std::exception &error) {
    delete process;
    if (generation == _generation)
      _setState(OpenCodeServeState::stopped);
    _fail(QStringLiteral("Failed to start opencode: ") + errorText(error));
  }
  process->setWorkingDirectory(directory);
  process->setProcessEnvironment(environment.toProcessEnvironment());
#ifdef Q_OS_UNIX
  // Read before the fork: in the child, getppid gives this value only as long as the studio lives.
  const pid_t studio = ::getpid();
  // Runs in the child between fork and exec, so it keeps to plain system calls. setpgid makes the
  // child the leader of a new group whose number is its own pid, which is what signalGroup relies
  // on.
  process->setChildProcessModifier([studio] {
    ::setpgid(0, 0);
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    // The studio died before the line above: nobody would stop this server.
    if (::getppid() != studio)
      ::_exit(127);
  });
#endif
  // Settled with no text for a launch and with the error text for a failed one. Other process
  // errors, such as a crash, do not settle it.
  OneShot<std::optional<QString>> started;
  connect(process, &QProcess::started, this, [started] { started.settle(std::optional<QString>()); });
  connect(process, &QProcess::errorOccurred, this, [started, process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      started.settle(std::optional<QString>(process->errorString()));
  });
  process->start();
  const std::optional<QString> startError = co_await started;
  if (startError) {
    process->deleteLater();
    if (generation != _generation)
      throw OpenCodeServeException(QStringLiteral("opencode start was superseded"));
    _setState(OpenCodeServeState::stopped);
    _fail(QStringLiteral("Failed to start opencode: ") + *startError);
  }
  // The process runs but was not yet in _process, so the stop that overtook this start could not
  // see it; it has to be ended here.
  if (generation != _generation) {
    co_await _reap(process);
    throw OpenCodeServeException(QStringLiteral("opencode start was superseded"));
  }

  _process = process;
  connect(process, &QProcess::readyReadStandardOutput, this,
          [this, process] { _appendOutput(process->readAllStandardOutput()); });
  connect(process, &QProcess::readyReadStandardError, this,
          [this, process] { _appendOutput(process->readAllStandardError()); });
  connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus) {
    // stop clears _process before it ends the process, so a wanted end returns here. The rest is
    // for a server that quit by itself.
    if (_process != process)
      return;
    _process = nullptr;
    _baseUrl.reset();
    if (!_lastError)
      _lastError = QStringLiteral("opencode exited with code %1").arg(code);
    process->deleteLater();
    detach(clearDevSessionPid(DevProcessKind::agent), QStringLiteral("OpenCodeServe"));
    _setState(OpenCodeServeState::stopped);
  });
  co_await registerDevSessionPid(DevProcessKind::agent, process->processId());

  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(QStringLiteral("127.0.0.1"));
  url.setPort(port);
  // The finished handler may have the process deleted during one of the waits below, so it is held
  // by a QPointer.
  const QPointer<QProcess> watched(process);
  const QDeadlineTimer deadline(_timings.healthDeadline);
  for (;;) {
    if (generation != _generation || _process != watched || !watched) {
      // The process is no longer the one in charge but still exists. If it has already ended,
      // _reap only schedules its deletion.
      if (watched && _process != watched)
        co_await _reap(watched);
      throw OpenCodeServeException(_lastError.value_or(QStringLiteral("opencode stopped while starting")));
    }
    const Health health = co_await _healthy(port);
    // When this fails, the loop goes round without a pause and the test at its top ends the start.
    if (generation == _generation && watched && _process == watched) {
      if (health == Health::healthy) {
        _baseUrl = url;
        _setState(OpenCodeServeState::running);
        co_return url;
      }
      if (health == Health::foreignListener) {
        co_await stop();
        _fail(QStringLiteral("Another user's program is listening on the agent's port %1").arg(port));
      }
      // Tested after the check, so even a deadline of zero gets one check.
      if (deadline.hasExpired())
        break;
      co_await pause(_timings.healthRetry, this);
    }
  }
  co_await stop();
  _fail(QStringLiteral("Timed out waiting for opencode serve"));
}

QCoro::Task<OpenCodeServe::Health> OpenCodeServe::_healthy(quint16 port) {
  // One budget for connecting and reading: with the defaults, connecting may take 400 ms of the
  // 1200 ms and the answer gets what is left.
  const QDeadlineTimer total(_timings.healthTotal);
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  const auto connectLimit = std::min(_timings.healthConnect, remaining(total));
  if (socket.state() != QAbstractSocket::ConnectedState &&
      !co_await waitForSignal(&socket, &QTcpSocket::connected, connectLimit))
    co_return Health::notYet;
  // After the port was given up, any local program could have taken it.
  const std::optional<bool> ours = loopbackListenerIsOurs(port);
  // An empty value does not equal false, so an unknown owner is not reported as a foreign one.
  if (ours == false)
    co_return Health::foreignListener;
#ifdef Q_OS_LINUX
  if (!ours)
    co_return Health::notYet;
#endif
  // The header carries the password, so on Linux it is written only after the owner check; sent
  // earlier, it would reach whoever holds the port.
  socket.write("GET /global/health HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
               "\r\nAccept: application/json\r\nAuthorization: " + _authorization +
               "\r\nConnection: close\r\n\r\n");
  QByteArray response;
  for (;;) {
    // Reading comes before the state test, so bytes that arrived just ahead of the close are kept.
    // Asking only for the room left keeps the response within kMaxHealthBytes.
    response += socket.read(kMaxHealthBytes - response.size());
    if (response.size() >= kMaxHealthBytes || socket.state() != QAbstractSocket::ConnectedState ||
        total.hasExpired())
      break;
    if (!co_await moreOrClosed(socket, remaining(total)))
      break;
  }
  socket.abort();
  const qsizetype headEnd = response.indexOf("\r\n\r\n");
  // "HTTP/1.1 200 OK" splits into three parts, the second being the status.
  const QList<QByteArray> statusLine = response.left(response.indexOf("\r\n")).split(' ');
  if (headEnd < 0 || statusLine.size() < 2 || statusLine[1] != "200")
    co_return Health::notYet;
  // Adding 4 steps over the blank line, so the word is looked for in the body alone.
  co_return response.mid(headEnd + 4).contains("healthy") ? Health::healthy : Health::notYet;
}

QCoro::Task<void> OpenCodeServe::_reap(QProcess *process) {
  const QPointer<QProcess> watched(process);
  try {
    if (watched && watched->state() != QProcess::NotRunning) {
      // Kept in a local because processId is 0 once the process has ended, and the last signal to
      // the group still needs the number.
      const qint64 pid = watched->processId();
#ifdef Q_OS_WIN
      co_await processKiller().stopTree(pid, _timings.termWait);
      if (watched && watched->state() != QProcess::NotRunning)
        co_await waitForSignal(watched.data(), &QProcess::finished, _timings.killWait);
#else
      signalGroup(pid, SIGTERM);
      bool ended = co_await waitForSignal(watched.data(), &QProcess::finished, _timings.termWait);
      if (!ended && watched && watched->state() != QProcess::NotRunning) {
        signalGroup(pid, SIGKILL);
        co_await waitForSignal(watched.data(), &QProcess::finished, _timings.killWait);
      }
      // What the server left in its group (a launcher's child ignoring SIGTERM).
      signalGroup(pid, SIGKILL);
#endif
    }
  } catch (const std::exception &error) {
    // Logged and not passed on, so that stop still resets its state afterwards.
    qCDebug(agentLog).noquote() << "Stopping opencode failed:" << errorText(error);
  }
  if (watched)
    watched->deleteLater();
}

QCoro::Task<void> OpenCodeServe::stop() {
  // Raised even when no process is held, since a start may still be waiting for its launch.
  ++_generation;
  if (QProcess *process = _process) {
    _setState(OpenCodeServeState::stopping);
    // Cleared before the wait, so the finished handler ignores this end and a second stop does not
    // reap the same process.
    _process = nullptr;
    co_await _reap(process);
  }
  _baseUrl.reset();
  _authorization.clear();
  _setState(OpenCodeServeState::stopped);
  co_await clearDevSessionPid(DevProcessKind::agent);
}

} // namespace tarnwick

#include "moc_opencode_serve.cpp"
