#include "tests/support/loopback_server.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>

#include <stdexcept>

namespace tarnwick::test {

// Made once per process by the openssl program and shared by all TLS servers. The files live in a
// temporary folder that goes when the lambda returns, so both are read into memory first.
const TestCertificate &loopbackCertificate() {
  static const TestCertificate made = [] {
    QTemporaryDir dir;
    const QString key = dir.filePath("key.pem");
    const QString cert = dir.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", key, "-out", cert});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
      throw std::runtime_error("openssl could not make a test certificate");
    QFile keyFile(key), certFile(cert);
    keyFile.open(QIODevice::ReadOnly);
    certFile.open(QIODevice::ReadOnly);
    return TestCertificate{QSslCertificate(certFile.readAll(), QSsl::Pem),
                           QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
  }();
  return made;
}

// Names are compared without regard to case, and the first match wins if a header was sent twice.
std::optional<QByteArray> ReceivedRequest::header(const QByteArray &name) const {
  for (const auto &[key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  return std::nullopt;
}

LoopbackServer::LoopbackServer(bool tls) : _tls(tls) {
  // Port 0 lets the system pick a free one, so servers can run side by side; url() carries the
  // port it chose.
  if (!listen(QHostAddress::LocalHost, 0))
    throw std::runtime_error("cannot listen on 127.0.0.1");
}

LoopbackServer::~LoopbackServer() {
  // Deleted here and not left to the QObject base, which would do it after the members their
  // signal handlers use are gone.
  for (const auto &socket : _sockets)
    delete socket.data();
}

QString LoopbackServer::url(const QString &path) const {
  return QStringLiteral("%1://127.0.0.1:%2%3")
      .arg(_tls ? "https" : "http")
      .arg(port())
      .arg(path);
}

QByteArray LoopbackServer::response(int status, const QByteArray &body,
                                    const QList<std::pair<QByteArray, QByteArray>> &headers) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
  for (const auto &[name, value] : headers)
    out += name + ": " + value + "\r\n";
  // The length tells the client where the body ends, so the connection needn't be closed after it.
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  return out;
}

void LoopbackServer::incomingConnection(qintptr descriptor) {
  ++_connections;
  QTcpSocket *socket;
  if (_tls) {
    auto *ssl = new QSslSocket(this);
    ssl->setSocketDescriptor(descriptor);
    ssl->setLocalCertificate(loopbackCertificate().certificate);
    ssl->setPrivateKey(loopbackCertificate().key);
    ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(ssl, &QSslSocket::errorOccurred, this, [this, ssl] {
      // Errors after the handshake, such as a peer hanging up, are not counted.
      if (!ssl->isEncrypted())
        ++_failedHandshakes;
    });
    ssl->startServerEncryption();
    socket = ssl;
  } else {
    socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
  }
  _sockets.append(socket);
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
    *buffer += socket->readAll();
    // One read may bring part of a request or several at once. The loop takes out complete ones
    // and leaves the rest for the next read.
    while (true) {
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0)
        return;
      ReceivedRequest request;
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.target = first.value(1);
      qsizetype length = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
          continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
          length = value.toLongLong();
      }
      // With the blank line found at 50 and a length of 10, 50 + 4 + 10 = 64 bytes are needed;
      // until then nothing is removed and the head is parsed again.
      if (buffer->size() < end + 4 + length)
        return;
      request.body = buffer->mid(end + 4, length);
      buffer->remove(0, end + 4 + length);
      // Recorded before the handler runs, so a request it leaves unanswered still shows.
      _requests.append(request);
      if (_handler)
        _handler(request, socket);
      else
        socket->write(response(200, "ok"));
    }
  });
}

} // namespace tarnwick::test
