#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

namespace tarnwick::test {

// A self-signed certificate for 127.0.0.1 made with the openssl tool once
// per test program.
struct TestCertificate {
  QSslCertificate certificate;
  QSslKey key;
};
const TestCertificate &loopbackCertificate();

// One request as the loopback server read it.
struct ReceivedRequest {
  QByteArray method;
  QByteArray target;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  std::optional<QByteArray> header(const QByteArray &name) const;
};

// An HTTP/1.1 server on 127.0.0.1 with an ephemeral port, plain or TLS.
// The handler answers each request by writing to the socket; it may keep
// the socket to answer later.
class LoopbackServer : public QTcpServer {
public:
  using Handler = std::function<void(const ReceivedRequest &, QTcpSocket *)>;

  explicit LoopbackServer(bool tls = false);
  ~LoopbackServer() override;

  quint16 port() const { return serverPort(); }
  QString url(const QString &path) const;
  void setHandler(Handler handler) { _handler = std::move(handler); }
  const QList<ReceivedRequest> &requests() const { return _requests; }
  int connections() const { return _connections; }
  // TLS connections whose handshake failed.
  int failedHandshakes() const { return _failedHandshakes; }

  static QByteArray response(int status, const QByteArray &body,
                             const QList<std::pair<QByteArray, QByteArray>> &headers = {});

protected:
  void incomingConnection(qintptr descriptor) override;

private:
  bool _tls;
  Handler _handler;
  QList<ReceivedRequest> _requests;
  QList<QPointer<QTcpSocket>> _sockets;
  int _connections = 0;
  int _failedHandshakes = 0;
};

} // namespace tarnwick::test
