/*
 * Decides which start is the running studio and passes later starts' arguments to it. The
 * constructor settles the role with a non-blocking lock. The first start then calls listen, and
 * each connection goes through accept, which checks the peer's user, gathers bytes up to a
 * newline, acknowledges and emits secondStart. A second start calls sendToFirst, which encodes the
 * arguments, connects and waits for that acknowledgement. Both ends rely on a message being one
 * line of at most kMaxMessageBytes.
 */
#include "windows_host/single_instance.h"

#include "core/async/deadline.h"
#include "windows_host/logging_p.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tarnwick::host {

namespace {

constexpr auto kSendLimit = std::chrono::milliseconds(2000);
// A peer that connects and says nothing is dropped after this.
constexpr auto kReceiveLimit = std::chrono::milliseconds(5000);
const QByteArray kAcknowledgement = QByteArrayLiteral("ok\n");

QString lockPath(const QString &folder) { return folder + QStringLiteral("/tarnwick-instance.lock"); }
QString socketPath(const QString &folder) { return folder + QStringLiteral("/tarnwick-instance.sock"); }

std::optional<uid_t> peerUid(qintptr descriptor) {
  struct ucred credentials {};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
    return std::nullopt;
  return credentials.uid;
}

} // namespace

SingleInstance::SingleInstance(std::optional<QString> folder, QObject *parent)
    : QObject(parent), _folder(std::move(folder)) {
  if (!_folder)
    return;
  const QByteArray path = QFile::encodeName(lockPath(*_folder));
  // A flock lasts as long as any copy of its descriptor, so O_CLOEXEC keeps programs started by
  // the studio from holding the lock after it ends. With O_NOFOLLOW a symbolic link at this path
  // makes the open fail.
  _lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (_lockFd < 0) {
    qCWarning(windowsHostLog) << "Cannot open the instance lock:" << strerror(errno);
    return;
  }
  int result = 0;
  do
    result = ::flock(_lockFd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result == 0)
    return;
  // EWOULDBLOCK is the one result that proves another holder; other errors leave the role at
  // first.
  if (errno == EWOULDBLOCK)
    _role = Role::second;
  else
    qCWarning(windowsHostLog) << "Cannot take the instance lock:" << strerror(errno);
  ::close(_lockFd);
  _lockFd = -1;
}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::listen() {
  if (_role != Role::first || !_folder || _server)
    return false;
  const QString path = socketPath(*_folder);
  // Holding the lock, any socket file there is a dead holder's.
  QLocalServer::removeServer(path);
  _server = new QLocalServer(this);
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!_server->listen(path)) {
    qCWarning(windowsHostLog) << "Cannot listen for later starts:" << _server->errorString();
    delete std::exchange(_server, nullptr);
    return false;
  }
  connect(_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *socket = _server->nextPendingConnection())
      accept(socket);
  });
  if (auto *app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &SingleInstance::release);
  return true;
}

// Runs from aboutToQuit, from the destructor and by direct call; each member is reset as it goes,
// so a repeat does nothing. The socket file goes before the lock: in the other order a new start
// could take the lock and listen, and this remove would delete its socket.
void SingleInstance::release() {
  if (_server) {
    _server->close();
    delete std::exchange(_server, nullptr);
    if (_folder)
      QFile::remove(socketPath(*_folder));
  }
  if (_lockFd >= 0) {
    ::flock(_lockFd, LOCK_UN);
    ::close(std::exchange(_lockFd, -1));
  }
}

void SingleInstance::accept(QLocalSocket *socket) {
  // Pending sockets are children of the server; the new parent lets this one outlive the server's
  // deletion in release.
  socket->setParent(this);
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  const std::optional<uid_t> uid = peerUid(socket->socketDescriptor());
  if (!uid || *uid != ::geteuid()) {
    qCWarning(windowsHostLog) << "Refused a start of another user.";
    socket->abort();
    socket->deleteLater();
    return;
  }
  singleShotAfter(kReceiveLimit, socket, [socket] { socket->abort(); });
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
    buffer->append(socket->readAll());
    const qsizetype end = buffer->indexOf('\n');
    if (end < 0) {
      if (buffer->size() > kMaxMessageBytes)
        socket->abort();
      return;
    }
    const std::optional<QStringList> arguments = decodeArguments(buffer->left(end));
    if (!arguments) {
      socket->abort();
      return;
    }
    // The finished line stays in the buffer, so further bytes would run this handler again and
    // emit secondStart twice.
    QObject::disconnect(socket, &QLocalSocket::readyRead, socket, nullptr);
    socket->write(kAcknowledgement);
    socket->disconnectFromServer();
    emit secondStart(*arguments);
  });
}

// One deadline covers connecting and waiting for the reply. A failed connect is retried, but once
// connected the outcome is final, so the arguments are not delivered twice.
bool SingleInstance::sendToFirst(const QStringList &arguments) {
  if (!_folder)
    return false;
  const QByteArray message = encodeArguments(arguments);
  const QDeadlineTimer deadline(kSendLimit);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(socketPath(*_folder));
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      // The first may not be listening yet.
      QThread::msleep(50);
      continue;
    }
    socket.write(message);
    QByteArray reply;
    while (!reply.contains('\n') && socket.state() == QLocalSocket::ConnectedState &&
           socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))))
      reply += socket.readAll();
    // The peer closes right after its reply, which can end the loop with bytes still unread.
    reply += socket.readAll();
    return reply.startsWith(kAcknowledgement);
  }
  return false;
}

// For a and b the result is {"arguments":["a","b"]} and a newline; an empty list still gives a
// valid message. JSON escapes line breaks inside strings, so the closing newline is the only one.
QByteArray SingleInstance::encodeArguments(const QStringList &arguments) {
  const QByteArray head = QByteArrayLiteral("{\"arguments\":[");
  const QByteArray tail = QByteArrayLiteral("]}\n");
  QByteArray message = head;
  bool first = true;
  for (const QString &argument : arguments) {
    // One argument as a JSON string: its one-element array without brackets.
    const QByteArray item = QJsonDocument(QJsonArray{argument}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    // Counts the tail and the comma before every item but the first, so the finished message stays
    // within the limit. Stopping at the first misfit keeps the sent arguments an unbroken prefix.
    if (message.size() + (first ? 0 : 1) + item.size() + tail.size() > kMaxMessageBytes)
      break;
    if (!first)
      message += ',';
    message += item;
    first = false;
  }
  return message + tail;
}

std::optional<QStringList> SingleInstance::decodeArguments(const QByteArray &line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return std::nullopt;
  const QJsonValue list = document.object().value(QStringLiteral("arguments"));
  if (!list.isArray())
    return std::nullopt;
  QStringList arguments;
  for (const QJsonValue &argument : list.toArray()) {
    if (!argument.isString())
      return std::nullopt;
    arguments.append(argument.toString());
  }
  return arguments;
}

} // namespace tarnwick::host

#include "moc_single_instance.cpp"
