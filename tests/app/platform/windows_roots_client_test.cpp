/*
 * Tests an HTTP client that answers a failed TLS handshake by having Windows fetch root
 * certificates and then repeating the request on a new inner client. The recovery tests replace
 * the inner clients and the fetch with scripted ones that record each call, and one test repeats
 * the path over real TLS against a loopback server. The probe tests check when a host's
 * certificate is handed to the chain engine and which lines are logged. The last test covers the
 * warm-up, which must keep its errors to itself.
 */
#include "app/platform/windows_roots_client.h"

#include "core/async/one_shot.h"
#include "tests/support/loopback_server.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <qcorotimer.h>

#include <cstring>
#include <map>
#include <new>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// --- fakes of the inner clients ---------------------------------------------

class FixedResponse final : public HttpResponse {
public:
  FixedResponse(int status, QByteArray body) : _status(status), _body(std::move(body)) {}
  int statusCode() const override { return _status; }
  QByteArray reasonPhrase() const override { return {}; }
  const HttpHeaders &headers() const override { return _headers; }
  QUrl url() const override { return {}; }
  QCoro::Task<std::optional<QByteArray>> read() override {
    // The first read takes the body and leaves nullopt behind, so the next read reports the end.
    co_return std::exchange(_body, std::nullopt);
  }
  void cancel() override { _body.reset(); }

private:
  int _status;
  std::optional<QByteArray> _body;
  HttpHeaders _headers;
};

// What the inner clients saw, in order.
struct InnerLog {
  std::vector<std::pair<int, HttpRequest>> sent; // client number, request
  std::vector<int> closed;
  std::vector<int> aborted;
  // Per client number and host: the failure to answer with.
  std::map<std::pair<int, QString>, HttpErrorKind> failures;
  // Requests to this path wait for `gate` before answering.
  QString heldPath;
  // Settled by hand, not a timer's signal: QCoro's signal awaiter binds the
  // signal's private tag from a null pointer.
  OneShot<void> gate;
};

class ScriptedClient final : public HttpClient {
public:
  ScriptedClient(int number, InnerLog &log) : _number(number), _log(log) {}

  QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request) override {
    // Recorded before the gate and before a scripted failure, so held and failed requests count in
    // sent too.
    _log.sent.emplace_back(_number, request);
    if (request.url.path() == _log.heldPath)
      co_await _log.gate;
    // The key holds the client number, so a host can fail on client 1 and succeed on client 2.
    const auto failure = _log.failures.find({_number, request.url.host()});
    if (failure != _log.failures.end())
      throw HttpError(failure->second, QStringLiteral("scripted failure %1").arg(_number));
    co_return std::make_unique<FixedResponse>(200, "from client " + QByteArray::number(_number));
  }
  void close() override { _log.closed.push_back(_number); }
  void abort() override { _log.aborted.push_back(_number); }

private:
  int _number;
  InnerLog &_log;
};

class RecoveryTest : public ::testing::Test {
protected:
  // The fetch notes its hosts before it waits or throws, so failed fetches are counted as well.
  // The factory numbers clients from 1, which is what the keys in log.failures refer to.
  RecoveryTest()
      : client(
            [this](QStringList hosts) -> QCoro::Task<bool> {
              fetches.push_back(hosts);
              if (fetchWaits)
                co_await QCoro::sleepFor(1ms);
              if (fetchThrows)
                throw std::runtime_error("chain engine broke");
              co_return true;
            },
            [this] { return std::make_unique<ScriptedClient>(++made, log); }) {}

  std::unique_ptr<HttpResponse> send(HttpRequest request) {
    return awaitTask(client.send(std::move(request)));
  }
  // Catches HttpError alone; another exception type leaves the function and fails the test. The
  // final return merely satisfies the signature, as the test is already marked failed by then.
  HttpErrorKind failureOf(HttpRequest request) {
    try {
      send(std::move(request));
    } catch (const HttpError &error) {
      return error.kind();
    }
    ADD_FAILURE() << "the request did not fail";
    return HttpErrorKind::other;
  }

  InnerLog log;
  int made = 0;
  bool fetchThrows = false;
  bool fetchWaits = false;
  std::vector<QStringList> fetches;
  // Declared last because its callbacks use the members above, which therefore exist before it is
  // built and until it is gone.
  WindowsRootsClient client;
};

// Fills method, headers, body and timeout with recognisable values, so that a part lost on the way
// to the retry shows up.
HttpRequest upload(const QString &url) {
  HttpRequest request("PUT", QUrl(url));
  request.setHeader("Authorization", "Bearer t");
  request.setHeader("X-Trace", "7");
  request.body = "payload";
  request.timeout = 3s;
  return request;
}

} // namespace

TEST(WindowsRootHosts, SevenDistinctHosts) {
  const QStringList &hosts = windowsRootHosts();
  EXPECT_EQ(hosts.size(), 7);
  EXPECT_EQ(QSet<QString>(hosts.begin(), hosts.end()).size(), 7);
}

TEST_F(RecoveryTest, RetriesOnceOnAFreshClientAfterFetchingTheRoots) {
  log.failures[{1, "dl.example.test"}] = HttpErrorKind::tlsHandshake;
  auto response = send(upload("https://dl.example.test/sdk.zip"));
  EXPECT_EQ(awaitTask(response->readAll()), "from client 2");

  ASSERT_EQ(fetches.size(), 1u);
  // The failing host leads and the defaults follow, so eight hosts are asked for here.
  EXPECT_EQ(fetches[0], QStringList{"dl.example.test"} + windowsRootHosts());
  ASSERT_EQ(log.sent.size(), 2u);
  EXPECT_EQ(log.sent[1].first, 2);
  const HttpRequest &retry = log.sent[1].second;
  EXPECT_EQ(retry.method, "PUT");
  EXPECT_EQ(retry.url, QUrl("https://dl.example.test/sdk.zip"));
  EXPECT_EQ(retry.headers, log.sent[0].second.headers);
  EXPECT_EQ(retry.body, "payload");
  EXPECT_EQ(retry.timeout, 3s);
  EXPECT_TRUE(retry.persistentConnection);
  // The replaced client is kept, not destroyed, since other requests may still be running on it.
  ASSERT_EQ(client.retired().size(), 1u);
  EXPECT_EQ(client.triedHosts(), QStringList{"dl.example.test"});
}

TEST_F(RecoveryTest, AFailingDefaultHostComesFirstWithoutADuplicate) {
  // Taken from the middle of the list, so it has to be moved to reach the front. The list must
  // stay at seven hosts.
  const QString host = windowsRootHosts().at(3);
  log.failures[{1, host}] = HttpErrorKind::tlsHandshake;
  send(HttpRequest("GET", QUrl("https://" + host + "/asset")));
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].first(), host);
  EXPECT_EQ(fetches[0].size(), 7);
  EXPECT_EQ(QSet<QString>(fetches[0].begin(), fetches[0].end()),
            QSet<QString>(windowsRootHosts().begin(), windowsRootHosts().end()));
}

TEST_F(RecoveryTest, KeepsTheCallersRedirectSettingOnTheRetry) {
  log.failures[{1, "dl.example.test"}] = HttpErrorKind::tlsHandshake;
  HttpRequest request("GET", QUrl("https://dl.example.test/latest"));
  request.followRedirects = false;
  request.maxRedirects = 0;
  request.persistentConnection = false;
  send(request);
  ASSERT_EQ(log.sent.size(), 2u);
  EXPECT_FALSE(log.sent[1].second.followRedirects);
  EXPECT_EQ(log.sent[1].second.maxRedirects, 0);
}

TEST_F(RecoveryTest, EachHostRecoversOnlyOnce) {
  log.failures[{1, "dl.example.test"}] = HttpErrorKind::tlsHandshake;
  log.failures[{2, "dl.example.test"}] = HttpErrorKind::tlsHandshake;
  // The retry fails too: its error passes on, with no further retry.
  EXPECT_EQ(failureOf(upload("https://dl.example.test/a")), HttpErrorKind::tlsHandshake);
  EXPECT_EQ(made, 2);
  // The host was tried: the next failure passes on at once.
  EXPECT_EQ(failureOf(upload("https://dl.example.test/b")), HttpErrorKind::tlsHandshake);
  EXPECT_EQ(fetches.size(), 1u);
  EXPECT_EQ(made, 2);
  // The first request was sent on clients 1 and 2, the second on client 2 alone: three in all.
  EXPECT_EQ(log.sent.size(), 3u);
}

TEST_F(RecoveryTest, TwoFailuresAtOnceForOneHostStartOneRecovery) {
  log.failures[{1, "dl.example.test"}] = HttpErrorKind::tlsHandshake;
  // The sleep keeps the first recovery open while the second request fails for the same host. That
  // second request does not wait for the recovery; it gets its own handshake error back.
  fetchWaits = true;
  auto first = client.send(upload("https://dl.example.test/a"));
  auto second = client.send(upload("https://dl.example.test/b"));
  try {
    awaitTask(std::move(second));
    ADD_FAILURE() << "the second request did not fail";
  } catch (const HttpError &error) {
    EXPECT_TRUE(error.isTlsHandshakeFailure());
  }
  EXPECT_EQ(awaitTask(awaitTask(std::move(first))->readAll()), "from client 2");
  EXPECT_EQ(fetches.size(), 1u);
}

TEST_F(RecoveryTest, OtherFailuresPassOnUnchanged) {
  for (HttpErrorKind kind : {HttpErrorKind::connection, HttpErrorKind::timeout,
                             HttpErrorKind::redirect, HttpErrorKind::other}) {
    log.failures[{1, "dl.example.test"}] = kind;
    EXPECT_EQ(failureOf(upload("https://dl.example.test/a")), kind);
  }
  EXPECT_TRUE(fetches.empty());
  // These failures must not use up the host's one recovery, so it is not marked as tried.
  EXPECT_TRUE(client.triedHosts().isEmpty());
  EXPECT_EQ(made, 1);
}

TEST_F(RecoveryTest, AFetchErrorFailsTheRequest) {
  log.failures[{1, "dl.example.test"}] = HttpErrorKind::tlsHandshake;
  fetchThrows = true;
  EXPECT_THROW(send(upload("https://dl.example.test/a")), std::runtime_error);
  // One send means no retry followed: the fetch's own exception reaches the caller in place of the
  // handshake error.
  EXPECT_EQ(log.sent.size(), 1u);
}

TEST_F(RecoveryTest, ARequestOnARetiredClientFinishesAndCloseAndAbortReachEveryClient) {
  log.heldPath = "/slow";
  log.failures[{1, "other.example.test"}] = HttpErrorKind::tlsHandshake;
  // Started first, so it is held at the gate on client 1. The request to the other host then fails
  // there, retires client 1 and is answered by client 2. Once the gate is settled, the held
  // request must still finish on client 1.
  auto slow = client.send(HttpRequest("GET", QUrl("https://dl.example.test/slow")));
  EXPECT_EQ(awaitTask(send(HttpRequest("GET", QUrl("https://other.example.test/")))
                            ->readAll()),
            "from client 2");
  log.gate.settle();
  EXPECT_EQ(awaitTask(awaitTask(std::move(slow))->readAll()), "from client 1");
  client.close();
  EXPECT_EQ(log.closed, (std::vector<int>{1, 2}));
  // ScriptedClient goes on answering after close, so this error comes from WindowsRootsClient
  // itself.
  EXPECT_EQ(failureOf(HttpRequest("GET", QUrl("https://dl.example.test/"))),
            HttpErrorKind::closed);
  client.abort();
  EXPECT_EQ(log.aborted, (std::vector<int>{1, 2}));
}

TEST(WindowsRootsClient, ARunningSendOutlivesItsClient) {
  InnerLog log;
  log.heldPath = "/slow";
  log.failures[{1, "dl.example.test"}] = HttpErrorKind::tlsHandshake;
  int made = 0;
  int fetches = 0;
  // Placement, so that the client's memory can be spoilt once it is gone.
  alignas(WindowsRootsClient) std::byte storage[sizeof(WindowsRootsClient)];
  // The callbacks capture locals of the test, which outlive the client; nothing they touch lies in
  // the storage that is overwritten below.
  auto *client = new (storage) WindowsRootsClient(
      [&fetches, &log](QStringList) -> QCoro::Task<bool> {
        co_await QCoro::sleepFor(1ms);
        ++fetches;
        // The retry asks for the same path, so without this it would meet the gate again on client
        // 2.
        log.heldPath.clear();
        co_return true;
      },
      [&] { return std::make_unique<ScriptedClient>(++made, log); });
  auto sending = client->send(HttpRequest("GET", QUrl("https://dl.example.test/slow")));
  client->~WindowsRootsClient();
  std::memset(storage, 0xA5, sizeof storage);
  // Client 1 can reach its scripted failure only now, so the fetch and the retry both run after
  // the client was destroyed and its memory overwritten.
  log.gate.settle();
  EXPECT_EQ(awaitTask(awaitTask(std::move(sending))->readAll()), "from client 2");
  EXPECT_EQ(fetches, 1);
}

TEST(WindowsRootsClient, RecoversAgainstALoopbackServer) {
  LoopbackServer server(true);
  int made = 0;
  QStringList fetched;
  WindowsRootsClient client(
      [&](QStringList hosts) -> QCoro::Task<bool> {
        fetched = hosts;
        co_return true;
      },
      [&]() -> std::unique_ptr<HttpClient> {
        // The second client's TLS context sees the root "Windows fetched".
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The first client keeps the default roots and rejects the loopback certificate; from the
        // second on, that certificate is the one accepted root.
        if (++made > 1)
          tls.setCaCertificates({loopbackCertificate().certificate});
        return std::make_unique<DefaultHttpClient>(tls);
      });
  auto response = awaitTask(client.send(HttpRequest("GET", QUrl(server.url("/manifest")))));
  EXPECT_EQ(response->statusCode(), 200);
  EXPECT_EQ(awaitTask(response->readAll()), "ok");
  EXPECT_EQ(fetched.value(0), "127.0.0.1");
  // The handshake count is a lower bound, but exactly one request may arrive, because the rejected
  // attempt never got as far as HTTP.
  EXPECT_GE(server.failedHandshakes(), 1);
  EXPECT_EQ(server.requests().size(), 1);
  client.close();
}

TEST(StudioHttpClient, WindowsHostsGetTheRecoveringClient) {
  EXPECT_NE(dynamic_cast<WindowsRootsClient *>(studioHttpClient(HostPlatform(HostOs::windows)).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<DefaultHttpClient *>(studioHttpClient(HostPlatform(HostOs::linux)).get()),
            nullptr);
}

// --- the probe ----------------------------------------------------------------

namespace {

class ChainSystem final : public NoWindowsSystem {
public:
  QCoro::Task<bool> buildCertificateChain(QByteArray der) override {
    // Noted before the throw, so builds that fail are counted too.
    built.append(der);
    if (throws)
      throw std::runtime_error("chain engine broke");
    co_return answer;
  }
  QList<QByteArray> built;
  bool answer = true;
  bool throws = false;
};

// Collects the lines logged under the trust-root category.
class LogCapture {
public:
  LogCapture() {
    // The list is static and outlives each capture, so lines from an earlier test have to be
    // dropped.
    lines().clear();
    // Qt takes a plain function pointer here, so the lambda can capture nothing and reaches the
    // list through the static lines().
    _previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &context, const QString &message) {
          if (QByteArray(context.category) == "tarnwick.platform")
            lines().append(message);
        });
  }
  ~LogCapture() { qInstallMessageHandler(_previous); }
  static QStringList &lines() {
    static QStringList captured;
    return captured;
  }

private:
  QtMessageHandler _previous;
};

// Unset roots stay unset in the probe. That differs from an empty list, which names no trusted
// root at all.
WindowsRootProbe probeOf(quint16 port, std::optional<QList<QSslCertificate>> roots = std::nullopt) {
  WindowsRootProbe probe;
  probe.port = port;
  probe.timeout = 5s;
  probe.trustedRoots = std::move(roots);
  return probe;
}

// Port 0 lets the system pick a free port. The server closes when the function returns, so a
// connection to that port is refused unless something else has taken it meanwhile.
quint16 closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

} // namespace

TEST(FetchWindowsRootFor, AnUntrustedHostGoesToTheChainEngine) {
  LoopbackServer server(true);
  LogCapture log;
  ChainSystem system;
  EXPECT_TRUE(awaitTask(fetchWindowsRootFor("127.0.0.1", system, probeOf(server.port()))));
  ASSERT_EQ(system.built.size(), 1);
  EXPECT_EQ(system.built[0], loopbackCertificate().certificate.toDer());

  system.answer = false;
  EXPECT_FALSE(awaitTask(
      fetchWindowsRootFor("127.0.0.1", system, probeOf(server.port(), QList<QSslCertificate>{}))));
  // The capture spans both probes, so the line for each answer of the engine is expected, in call
  // order.
  EXPECT_EQ(log.lines(),
            (QStringList{"windows_roots: 127.0.0.1 was untrusted; Windows fetched its root.",
                         "windows_roots: 127.0.0.1 was untrusted; Windows does not trust it "
                         "either."}));
}

TEST(FetchWindowsRootFor, NoChainBuildWithoutARejectedCertificate) {
  LoopbackServer trusted(true);
  QTcpServer silent; // accepts, never speaks TLS
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  QTcpServer plain; // answers the TLS hello with plain HTTP
  ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&] {
    QTcpSocket *socket = plain.nextPendingConnection();
    socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    socket->disconnectFromHost();
  });
  LogCapture log;
  ChainSystem system;

  struct Case {
    const char *name;
    WindowsRootProbe probe;
  };
  WindowsRootProbe timingOut = probeOf(silent.serverPort());
  // The silent server never replies, so this row lasts the full timeout; 200 ms replaces the usual
  // 5 s.
  timingOut.timeout = 200ms;
  const Case cases[] = {
      {"trusted already", probeOf(trusted.port(), QList{loopbackCertificate().certificate})},
      {"refused", probeOf(closedPort())},
      {"no certificate in the failed handshake", probeOf(plain.serverPort())},
      {"timed out", timingOut},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(awaitTask(fetchWindowsRootFor("127.0.0.1", system, c.probe)));
  }
  EXPECT_TRUE(system.built.isEmpty());
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST(FetchWindowsRoots, ProbesEveryHostAndAnswersWhetherAnyWasFetched) {
  LoopbackServer server(true);
  ChainSystem system;
  const QStringList hosts{"127.0.0.1", "127.0.0.1", "127.0.0.1"};
  const WindowsRootProbe probe = probeOf(server.port(), QList<QSslCertificate>{});
  EXPECT_TRUE(awaitTask(fetchWindowsRoots(system, hosts, probe)));
  EXPECT_EQ(system.built.size(), 3);
  system.answer = false;
  EXPECT_FALSE(awaitTask(fetchWindowsRoots(system, hosts, probe)));
  system.throws = true;
  EXPECT_THROW(awaitTask(fetchWindowsRoots(system, hosts, probe)), std::runtime_error);
  // Three calls with three hosts each make nine builds. The throwing call adds its full three, so
  // an error at one host does not keep the others from being probed. Repeated hosts are not merged
  // either.
  EXPECT_EQ(system.built.size(), 9);
}

TEST(WindowsRootsWarmUp, CatchesItsOwnErrors) {
  LogCapture log;
  QStringList asked;
  EXPECT_NO_THROW(awaitTask(warmWindowsRoots([&](QStringList hosts) -> QCoro::Task<bool> {
    asked = hosts;
    co_await QCoro::sleepFor(1ms);
    throw std::runtime_error("chain engine broke");
  })));
  EXPECT_EQ(asked, windowsRootHosts());
  EXPECT_EQ(log.lines(), QStringList{"windows_roots: warm-up failed: chain engine broke"});

  bool started = false;
  startWindowsRootsWarmUp([&](QStringList) -> QCoro::Task<bool> {
    co_await QCoro::sleepFor(1ms);
    started = true;
    throw std::runtime_error("later");
  });
  // The start returns without waiting: the callback is still in its sleep, which ends only once
  // the event loop runs.
  EXPECT_FALSE(started);
  // The first line came from the awaited warm-up, the second comes from this one. Waiting for it
  // also keeps the captured locals and the log handler alive until the background run has failed.
  EXPECT_TRUE(waitUntil([&] { return log.lines().size() == 2; }));
  EXPECT_TRUE(started);
}
