// The line channel over Qt's local socket, which on Unix-like hosts is a
// Unix-domain stream socket addressed by its full path.

#include "app/runner/line_channel.h"
#include "core/async/async.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>

#include <QDeadlineTimer>

#include <algorithm>
#include <optional>

#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_MACOS)
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

class LocalSocketLineChannel final : public LineChannel {
public:
  LocalSocketLineChannel(QLocalSocket *socket, std::optional<qint64> peerPid, qsizetype maxLineBytes)
      : _socket(socket), _peerPid(peerPid), _splitter(maxLineBytes), _max(maxLineBytes) {
    _socket->setParent(this);
    QObject::connect(_socket, &QLocalSocket::readyRead, this, [this] { readAvailable(); });
    QObject::connect(_socket, &QLocalSocket::disconnected, this, [this] { endOfStream(); });
    // Socket errors are not errors of the line stream: a broken socket just
    // ends the channel.
    QObject::connect(_socket, &QLocalSocket::errorOccurred, this, [this] {
      if (_socket && _socket->state() != QLocalSocket::ConnectedState)
        endOfStream();
    });
  }

  ~LocalSocketLineChannel() override { close(); }

  void send(const QByteArray &line) override {
    if (!isOpen())
      return;
    QByteArray framed;
    framed.reserve(line.size() + 1);
    framed.append(line).append('\n');
    _socket->write(framed);
  }

  void close() override {
    if (_closed)
      return;
    _closed = true;
    if (_socket) {
      _socket->disconnect(this);
      _socket->abort();
      _socket->deleteLater();
      _socket = nullptr;
    }
    emit closed();
  }

  bool isOpen() const override { return !_closed; }
  std::optional<qint64> peerPid() const override { return _peerPid; }

private:
  bool deliver(LineSplitter::Kind kind, const QByteArray &line) {
    QPointer<LocalSocketLineChannel> self(this);
    switch (kind) {
    case LineSplitter::Kind::line:
      emit lineReceived(line);
      break;
    case LineSplitter::Kind::tooLong:
      emit lineRejected(QStringLiteral("A line longer than %1 bytes was dropped.")
                            .arg(_max));
      break;
    case LineSplitter::Kind::malformed:
      emit failed(QStringLiteral("The incoming text is not valid UTF-8."));
      if (self)
        close();
      return false;
    }
    return self && !_closed;
  }

  void readAvailable() {
    const auto sink = [this](LineSplitter::Kind kind, const QByteArray &line) {
      return deliver(kind, line);
    };
    QPointer<LocalSocketLineChannel> self(this);
    while (self && !_closed && _socket && _socket->bytesAvailable() > 0) {
      const QByteArray chunk = _socket->read(64 * 1024);
      if (chunk.isEmpty() || !_splitter.feed(chunk, sink))
        return;
    }
  }

  void endOfStream() {
    if (_closed)
      return;
    QPointer<LocalSocketLineChannel> self(this);
    readAvailable();
    if (!self || _closed)
      return;
    const auto sink = [this](LineSplitter::Kind kind, const QByteArray &line) {
      return deliver(kind, line);
    };
    if (!_splitter.finish(sink) || !self)
      return;
    close();
  }

  QLocalSocket *_socket;
  std::optional<qint64> _peerPid;
  LineSplitter _splitter;
  qsizetype _max;
  bool _closed = false;
};

struct Peer {
  bool ownUser = false;
  std::optional<qint64> pid;
};

// Who listens at the far end, as the kernel recorded it when the runner
// listened: another user's socket could pose as our runner, and only the
// process that listens may be taken for the one a manifest names.
Peer peerOf(const QLocalSocket &socket) {
  const auto descriptor = int(socket.socketDescriptor());
#if defined(Q_OS_LINUX)
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return {};
  return {peer.uid == ::geteuid(), peer.pid > 0 ? std::optional<qint64>(peer.pid) : std::nullopt};
#elif defined(Q_OS_MACOS)
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(descriptor, &uid, &gid) != 0)
    return {};
  pid_t pid = 0;
  socklen_t size = sizeof pid;
  const bool known = ::getsockopt(descriptor, SOL_LOCAL, LOCAL_PEERPID, &pid, &size) == 0 && pid > 0;
  return {uid == ::geteuid(), known ? std::optional<qint64>(pid) : std::nullopt};
#else
  Q_UNUSED(descriptor);
  return {true, std::nullopt};
#endif
}

} // namespace

QCoro::Task<LineChannelPtr> connectLineChannel(QString path, std::chrono::milliseconds timeout,
                                               qsizetype maxLineBytes) {
  // Qt would look for a relative name in the temporary folder; a relative
  // socket path names a file below the current folder.
  const QString fullPath = QDir::isRelativePath(path) ? QDir::current().absoluteFilePath(path) : path;
  auto socket = std::make_unique<QLocalSocket>();
  socket->setReadBufferSize(0);
  // A missing or refusing socket fails inside connectToServer; only a
  // connection still under way is waited for, until the deadline has passed.
  socket->connectToServer(fullPath, QIODevice::ReadWrite);
  const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
  while (socket->state() == QLocalSocket::ConnectingState && !deadline.hasExpired()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    co_await waitForSignal(socket.get(), &QLocalSocket::stateChanged, left);
  }
  switch (socket->state()) {
  case QLocalSocket::ConnectedState: {
    const Peer peer = peerOf(*socket);
    if (!peer.ownUser) {
      socket->abort();
      throw SocketException(QStringLiteral("The runner socket belongs to another user."));
    }
    co_return LineChannelPtr(new LocalSocketLineChannel(socket.release(), peer.pid, maxLineBytes));
  }
  case QLocalSocket::ConnectingState:
    socket->abort();
    throw TimeoutException(
        QStringLiteral("The socket %1 did not connect within %2 ms.").arg(path).arg(timeout.count()));
  default:
    break;
  }
  // Qt calls a missing file an invalid name.
  const QString reason = socket->error() == QLocalSocket::ServerNotFoundError && !QFileInfo::exists(fullPath)
                             ? QStringLiteral("the socket does not exist.")
                             : socket->errorString();
  socket->abort();
  throw SocketException(QStringLiteral("Cannot connect to %1: %2").arg(path, reason));
}

} // namespace tarnwick
