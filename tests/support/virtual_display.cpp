/*
 * Runs a private Xvfb server, and a window manager on a display, for tests that need a real X
 * screen. The VirtualDisplay constructor starts servers in turn until one has named its display
 * and completed a client's connection setup; a server that fails is stopped and its reason kept.
 * The waits go through waitUntil, so the caller's event loop turns meanwhile. Both destructors ask
 * their process to end before they kill it.
 */
#include "tests/support/virtual_display.h"

#include "tests/support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QtEndian>

#include <cstdio>

namespace tarnwick::test {

using namespace std::chrono_literals;

namespace {

constexpr int kServers = 3;
constexpr auto kNumberBound = 60s;
constexpr auto kClientBound = 30s;

// The setup request of a little-endian client without authorization:
// byte order, pad, protocol 11.0, empty name and data of the authorization.
QByteArray setupRequest() {
  // The bytes come out as 'l', 0, 11, 0 and eight zeros, which serve as the minor version, the two
  // lengths and the padding.
  QByteArray request(12, '\0');
  request[0] = 'l';
  qToLittleEndian<quint16>(11, request.data() + 2);
  return request;
}

// What the server answered a connection's setup with: "" for success,
// else why not.
QString setupAnswer(QLocalSocket &socket, std::chrono::milliseconds bound) {
  socket.write(setupRequest());
  QByteArray answer;
  waitUntil(
      [&] {
        answer += socket.readAll();
        // The answer may come in pieces; its first 8 bytes are the fixed head that tells the
        // outcome. A closed connection ends the wait early, as nothing more can come.
        return answer.size() >= 8 || socket.state() == QLocalSocket::UnconnectedState;
      },
      bound);
  answer += socket.readAll();
  if (answer.size() < 8)
    return socket.state() == QLocalSocket::UnconnectedState
               ? QStringLiteral("the server closed the connection before its answer (%1)").arg(socket.errorString())
               : QStringLiteral("the server did not answer the setup in %1 ms").arg(bound.count());
  // The first byte is the status. For a refusal the second is the length of the reason, which
  // starts at byte 8; read as quint8, a length above 127 does not turn negative. If the reason has
  // not fully arrived, mid gives what is there.
  switch (answer[0]) {
  case 1:
    return QString();
  case 0:
    return QStringLiteral("the server refused the connection: %1")
        .arg(QString::fromLatin1(answer.mid(8, quint8(answer[1]))));
  default:
    return QStringLiteral("the server asks for authentication");
  }
}

} // namespace

VirtualDisplay::VirtualDisplay(QSize screen, QStringList serverArguments) {
  for (int server = 1; server <= kServers; ++server) {
    QString why;
    if (start(screen, serverArguments, why))
      return;
    // Each failed server adds its line, so the final text has "server 1: " to "server 3: " in
    // order.
    _failure += QStringLiteral("server %1: %2\n").arg(server).arg(why);
    if (server < kServers)
      std::fprintf(stderr, "virtual display: %s; starting another\n", qPrintable(why));
  }
  _failure = QStringLiteral("no virtual display took clients:\n") + _failure;
}

VirtualDisplay::~VirtualDisplay() { stop(); }

QByteArray VirtualDisplay::serverOutput() {
  // A read hands out each byte once, so the text is gathered in _output; it can then be asked for
  // repeatedly, and still after stop has dropped the process.
  if (_server)
    _output += _server->readAllStandardError();
  return _output;
}

bool VirtualDisplay::start(QSize screen, const QStringList &serverArguments, QString &why) {
  _server = std::make_unique<QProcess>();
  // Emptied so that a failure quotes this server and not the one before it.
  _output.clear();
  // With -displayfd 1 the server picks a free number itself and writes it to its standard output.
  // -noreset keeps it from resetting when its last client leaves, as the probe in acceptsClients
  // does. The caller's arguments come last, so that a second "-screen 0" can take the place of the
  // default one.
  const QStringList arguments =
      QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                  QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")} +
      serverArguments;
  _server->start(QStringLiteral("Xvfb"), arguments);
  QByteArray number;
  waitUntil(
      [&] {
        number += _server->readAllStandardOutput();
        // The newline marks the number as whole: "1" alone could be the start of "12".
        return number.endsWith('\n') || _server->state() == QProcess::NotRunning;
      },
      kNumberBound);
  const auto stderrText = [&] { return QString::fromLocal8Bit(serverOutput().trimmed()); };
  if (!number.endsWith('\n')) {
    why = _server->state() == QProcess::NotRunning
              ? QStringLiteral("Xvfb ended before it named its display (%1); it said: %2")
                    .arg(_server->error() == QProcess::FailedToStart ? _server->errorString()
                                                                   : QStringLiteral("exit %1").arg(_server->exitCode()),
                         stderrText())
              : QStringLiteral("Xvfb named no display in %1 s; it said: %2").arg(kNumberBound.count()).arg(stderrText());
    stop();
    return false;
  }
  const QString name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  QString refused;
  // A named display is not yet proof of a working one, so a client's setup must succeed before the
  // name is published.
  if (!acceptsClients(name, kClientBound, &refused)) {
    why = QStringLiteral("Xvfb on %1 %2; it said: %3")
              .arg(name,
                   _server->state() == QProcess::NotRunning
                       ? QStringLiteral("ended (exit %1) before a client could connect").arg(_server->exitCode())
                       : QStringLiteral("took no client: ") + refused,
                   stderrText());
    stop();
    return false;
  }
  _name = name;
  return true;
}

void VirtualDisplay::stop() {
  if (!_server)
    return;
  // Takes what the server has said so far, as the process object and its unread output go below.
  serverOutput();
  if (_server->state() != QProcess::NotRunning) {
    // A server asked to end can remove its socket and lock file; a killed one cannot, so kill
    // comes only after five seconds.
    _server->terminate();
    if (!_server->waitForFinished(5000))
      _server->kill();
    _server->waitForFinished();
  }
  _server.reset();
}

bool VirtualDisplay::acceptsClients(const QString &display, std::chrono::milliseconds bound, QString *why) {
  // Clients try the abstract socket first, as libxcb does; the file is
  // the fallback.
  const QString path = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
  QString last;
  // A refused try is tried again a moment later, not at once.
  QDeadlineTimer nextTry(0);
  const bool accepted = waitUntil(
      [&] {
        if (!nextTry.hasExpired())
          return false;
        // Set before the try, so the 50 ms count from its start. Between tries the condition
        // answers false at once and waitUntil keeps the event loop turning.
        nextTry.setRemainingTime(50ms);
        for (const bool abstract : {true, false}) {
          QLocalSocket socket;
          socket.setSocketOptions(abstract ? QLocalSocket::AbstractNamespaceOption : QLocalSocket::NoOptions);
          socket.connectToServer(path);
          if (!socket.waitForConnected(1000)) {
            last = QStringLiteral("cannot connect to %1 (%2)").arg(path, socket.errorString());
            continue;
          }
          // One silent server must not use up a long bound: 30 s allows this answer 5 s, while 200
          // ms allows it 200 ms.
          last = setupAnswer(socket, std::min<std::chrono::milliseconds>(bound, 5s));
          if (last.isEmpty())
            return true;
        }
        return false;
      },
      bound);
  if (!accepted && why)
    *why = last;
  return accepted;
}

WindowManager::WindowManager(const QString &display) {
  _process = std::make_unique<QProcess>();
  // A folder of its own for what it reads and writes, none of the user's.
  const QString home = testRoot() + QStringLiteral("/window-manager");
  QDir().mkpath(home);
  const QString ready = home + QStringLiteral("/ready");
  // A file left by an earlier window manager in the same test root would end the wait below at
  // once.
  QFile::remove(ready);
  // Starts out empty, so the window manager gets these three variables and nothing from the test's
  // own environment.
  QProcessEnvironment env;
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  _process->setProcessEnvironment(env);
  _process->setProcessChannelMode(QProcess::MergedChannels);
  // Its start-up command runs once it manages the screen.
  _process->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                              QStringLiteral("/bin/touch ") + ready});
  // Ends early if the process exits; the file, not the process's state, then decides whether it
  // succeeded.
  waitUntil([&] { return QFile::exists(ready) || _process->state() == QProcess::NotRunning; }, kClientBound);
  if (!QFile::exists(ready))
    _failure = QStringLiteral("openbox did not take the display %1: %2")
                   .arg(display, QString::fromLocal8Bit(_process->readAll().trimmed()));
}

WindowManager::~WindowManager() {
  if (_process->state() != QProcess::NotRunning) {
    _process->terminate();
    if (!_process->waitForFinished(5000))
      _process->kill();
    _process->waitForFinished();
  }
}

} // namespace tarnwick::test
