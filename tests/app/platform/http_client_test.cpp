/*
 * Runs the HTTP client against a server on the loopback interface and checks what callers can
 * observe: responses, failure kinds, timeouts, shutdown and how much of a body is held in memory.
 * The cases built on EitherTransport run twice, with HttpRequest::once off and on, so both ways
 * must behave alike. A test gives the server a handler, sends through sendNow() or failureOf(),
 * and compares the result with what the server saw or sent. Some handlers leave a response
 * unfinished and keep its socket, which lets the test body decide when the rest arrives. The
 * remaining tests cover the readInto() built on read() and the scoped override of the client
 * factory.
 */
#include "app/platform/http_client.h"

#include "tests/support/loopback_server.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QElapsedTimer>

#include <netinet/in.h>
#include <linux/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <qcorotask.h>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Blocks until the response head is there; the body may still be on its way. An exception from the
// request leaves through this call, which is what failureOf() builds on.
std::unique_ptr<HttpResponse> sendNow(HttpClient &client, HttpRequest request) {
  return awaitTask(client.send(std::move(request)));
}

// Sends a request that is meant to fail and gives the kind of its HttpError. If the request
// succeeds, the failure is recorded before `other` is returned, so a test that expects `other`
// cannot pass by accident. Only HttpError is caught; a different exception goes on to the test.
HttpErrorKind failureOf(HttpClient &client, HttpRequest request) {
  try {
    sendNow(client, std::move(request));
  } catch (const HttpError &error) {
    return error.kind();
  }
  ADD_FAILURE() << "the request did not fail";
  return HttpErrorKind::other;
}

// setCaCertificates() replaces the whole list, so a client with this configuration accepts the
// loopback certificate and no longer knows the system's authorities.
QSslConfiguration trustingLoopback() {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates({loopbackCertificate().certificate});
  return tls;
}

// The tests of both ways a request goes: through Qt's client, or sent once
// on a connection of its own (HttpRequest::once).
class EitherTransport : public ::testing::TestWithParam<bool> {
protected:
  // The test parameter decides the transport here, so tests must build their requests with this
  // method; a plain HttpRequest would run the same way in both rounds.
  HttpRequest sent(const QByteArray &method, const QUrl &url) const {
    HttpRequest request(method, url);
    request.once = GetParam();
    return request;
  }
};
// The name function makes the two rounds end in "qt" and "once" instead of 0 and 1, so a failing
// test tells which transport broke.
INSTANTIATE_TEST_SUITE_P(DefaultHttpClient, EitherTransport, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "once" : "qt"; });

} // namespace

TEST_P(EitherTransport, SendsMethodHeadersAndBodyAndReadsTheResponse) {
  LoopbackServer server;
  server.setHandler([](const ReceivedRequest &, QTcpSocket *socket) {
    socket->write(LoopbackServer::response(201, "created", {{"X-Answer", "42"}}));
  });
  DefaultHttpClient client;
  HttpRequest request = sent("PATCH", QUrl(server.url("/config")));
  request.setHeader("Content-Type", "application/json");
  request.body = R"({"model":"a/b"})";
  auto response = sendNow(client, request);
  EXPECT_EQ(response->statusCode(), 201);
  // Sent as X-Answer and asked for as x-answer: header names must match without regard to case,
  // here and in the server's view of the request below.
  EXPECT_EQ(response->header("x-answer"), QByteArray("42"));
  EXPECT_EQ(awaitTask(response->readAll()), "created");
  ASSERT_EQ(server.requests().size(), 1);
  const ReceivedRequest &received = server.requests()[0];
  EXPECT_EQ(received.method, "PATCH");
  EXPECT_EQ(received.target, "/config");
  EXPECT_EQ(received.header("content-type"), QByteArray("application/json"));
  EXPECT_EQ(received.body, R"({"model":"a/b"})");
}

TEST_P(EitherTransport, AnswersTheHeadBeforeTheBodyArrives) {
  LoopbackServer server;
  // Kept outside the handler so that the test body can send the second chunk after it has read the
  // first.
  QPointer<QTcpSocket> held;
  server.setHandler([&](const ReceivedRequest &, QTcpSocket *socket) {
    // The head comes with one complete chunk of 5 bytes but without the closing chunk, so the body
    // stays open. A client that waited for the whole body would never answer here.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
    held = socket;
  });
  DefaultHttpClient client;
  auto response = sendNow(client, sent("GET", QUrl(server.url("/event"))));
  EXPECT_EQ(response->statusCode(), 200);
  EXPECT_EQ(awaitTask(response->read()), QByteArray("first"));
  // A chunk of 6 bytes, "second", followed by the empty chunk that ends the body.
  held->write("6\r\nsecond\r\n0\r\n\r\n");
  EXPECT_EQ(awaitTask(response->readAll()), "second");
  // Reading past the end keeps giving nullopt rather than an error or an empty piece.
  EXPECT_EQ(awaitTask(response->read()), std::nullopt);
}

TEST_P(EitherTransport, AnErrorStatusIsAResponse) {
  // Qt files these statuses under several error groups; none is a failure.
  for (const int status : {400, 401, 404, 407, 418, 500, 501, 503, 599}) {
    SCOPED_TRACE(status);
    LoopbackServer server;
    server.setHandler([status](const ReceivedRequest &, QTcpSocket *socket) {
      socket->write(LoopbackServer::response(status, "no such thing"));
    });
    DefaultHttpClient client;
    auto response = sendNow(client, sent("GET", QUrl(server.url("/x"))));
    EXPECT_EQ(response->statusCode(), status);
    EXPECT_EQ(awaitTask(response->readAll()), "no such thing");
  }
}

TEST_P(EitherTransport, RedirectSettings) {
  LoopbackServer server;
  // A chain of two redirects, /a to /b to /c, where /c answers 200. The limits further down are
  // chosen around that length.
  server.setHandler([&](const ReceivedRequest &request, QTcpSocket *socket) {
    if (request.target == "/a")
      socket->write(LoopbackServer::response(302, "", {{"Location", "/b"}}));
    else if (request.target == "/b")
      socket->write(LoopbackServer::response(302, "", {{"Location", "/c"}}));
    else
      socket->write(LoopbackServer::response(200, "end"));
  });
  DefaultHttpClient client;
  HttpRequest request = sent("GET", QUrl(server.url("/a")));

  auto followed = sendNow(client, request);
  EXPECT_EQ(followed->statusCode(), 200);
  // url() names the address that answered in the end, not the one that was asked for.
  EXPECT_EQ(followed->url().path(), "/c");
  EXPECT_EQ(awaitTask(followed->readAll()), "end");

  // With following switched off the first 302 is itself the response, and its Location header
  // stays readable for the caller.
  request.followRedirects = false;
  auto manual = sendNow(client, request);
  EXPECT_EQ(manual->statusCode(), 302);
  EXPECT_EQ(manual->header("location"), QByteArray("/b"));

  request.followRedirects = true;
  // The chain needs exactly two redirects, so a limit of 2 still reaches /c, while a limit of 1
  // fails at the second redirect instead of returning that 302.
  request.maxRedirects = 2;
  EXPECT_EQ(sendNow(client, request)->statusCode(), 200);
  request.maxRedirects = 1;
  EXPECT_EQ(failureOf(client, request), HttpErrorKind::redirect);
}

TEST_P(EitherTransport, TimesOutWithoutProgress) {
  LoopbackServer server;
  // The handler writes nothing, so the connection is made and the request arrives, but no head
  // ever comes back.
  server.setHandler([](const ReceivedRequest &, QTcpSocket *) {});
  DefaultHttpClient client;
  HttpRequest request = sent("GET", QUrl(server.url("/silent")));
  // Started across a spread of clock phases, none may end early: Qt's
  // transfer timer is a coarse one.
  for (int phase = 0; phase < 6; ++phase) {
    // Gives limits of 100, 137, 174, 211, 248 and 285 ms. The odd step keeps the starts and ends
    // from falling on the same point of a coarse timer.
    const auto limit = std::chrono::milliseconds(100 + 37 * phase);
    request.timeout = limit;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(client, request), HttpErrorKind::timeout);
    // Only the lower bound is checked; a request that ends late on a busy machine still passes.
    EXPECT_GE(clock.elapsed(), limit.count()) << "phase " << phase;
  }
}

TEST_P(EitherTransport, RefusedConnection) {
  // Port 0 lets the system pick a free port. The probe stops listening at the end of its block, so
  // the number is valid but nobody answers there.
  quint16 port;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  DefaultHttpClient client;
  EXPECT_EQ(failureOf(client, sent("GET", QUrl(QString("http://127.0.0.1:%1/").arg(port)))),
            HttpErrorKind::connection);
}

TEST_P(EitherTransport, UntrustedCertificateIsAHandshakeFailure) {
  LoopbackServer server(true);
  HttpRequest request = sent("GET", QUrl(server.url("/secure")));
  // The default configuration does not know the loopback certificate. The same request then
  // succeeds with the trusting client, which shows that the certificate was the reason for the
  // failure and not the server.
  DefaultHttpClient untrusting;
  EXPECT_EQ(failureOf(untrusting, request), HttpErrorKind::tlsHandshake);

  DefaultHttpClient trusting(trustingLoopback());
  auto response = sendNow(trusting, request);
  EXPECT_EQ(response->statusCode(), 200);
  EXPECT_EQ(awaitTask(response->readAll()), "ok");
}

TEST_P(EitherTransport, CloseRefusesNewRequestsAndLetsRunningOnesFinish) {
  LoopbackServer server;
  QPointer<QTcpSocket> held;
  server.setHandler([&](const ReceivedRequest &, QTcpSocket *socket) {
    // Announces 8 bytes and sends 4, which keeps the response running while the client is closed.
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nhalf");
    held = socket;
  });
  DefaultHttpClient client;
  auto running = sendNow(client, sent("GET", QUrl(server.url("/"))));
  // close() only bars new requests: the next one fails with `closed`, while the running body still
  // receives its last 4 bytes.
  client.close();
  EXPECT_EQ(failureOf(client, sent("GET", QUrl(server.url("/")))), HttpErrorKind::closed);
  held->write("done");
  EXPECT_EQ(awaitTask(running->readAll()), "halfdone");
}

TEST_P(EitherTransport, AbortEndsTheRunningRequestsAndTheNetworkThreadAtOnce) {
  LoopbackServer server;
  server.setHandler([](const ReceivedRequest &request, QTcpSocket *socket) {
    // Half of the body for one; nothing ever for the other.
    if (request.target == "/half")
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nhalf");
  });
  // Awaits a task and gives the kind of its HttpError. A task that ends without an error gives
  // nullopt, and so does one that times out, but the latter is recorded as a failure too. Either
  // way the comparison with `cancelled` fails.
  const auto failure = [](auto task) -> std::optional<HttpErrorKind> {
    try {
      awaitTask(std::move(task));
    } catch (const HttpError &error) {
      return error.kind();
    } catch (const TaskTimedOut &) {
      ADD_FAILURE() << "the request never ended";
    }
    return std::nullopt;
  };
  // Qt's client runs a network thread; the clients of earlier tests end
  // theirs as the event loop turns.
  const bool qt = !GetParam();
  // The thread count covers the whole process, so threads left by earlier tests must be gone
  // before the counts below say anything about this client.
  if (qt) {
    EXPECT_TRUE(waitUntil([] { return networkThreads() == 0; }, 120s)) << "an earlier network thread still runs";
  }
  DefaultHttpClient client;
  HttpRequest request = sent("GET", QUrl(server.url("/half")));
  // Limits far beyond the waits here: only the abort can end these.
  request.timeout = std::chrono::hours(1);
  auto half = sendNow(client, request);
  // Takes the 4 bytes that were sent, so the next read() has nothing to return and must wait until
  // the abort ends it.
  EXPECT_EQ(awaitTask(half->read()), QByteArray("half"));
  request.url = QUrl(server.url("/silent"));
  // The task is kept and not awaited yet. QCoro tasks start running when they are created, so the
  // request goes out while the test carries on.
  auto silent = client.send(request);
  // Both requests must have reached the server before the abort; otherwise it might hit one that
  // had not started.
  EXPECT_TRUE(waitUntil([&] { return server.requests().size() == 2; }, 120s)) << "a request never reached the server";
  if (qt) {
    EXPECT_GT(networkThreads(), 0);
  }

  client.abort();
  if (qt) {
    // Checked before the test awaits anything again, so the thread must end through abort() itself
    // and not through later turns of the event loop.
    EXPECT_TRUE(networkThreadsEndWithoutTheLoop()) << "the network thread still runs";
  }
  // Requests that were running end as `cancelled`, whether they waited for the head or for more
  // body; one sent after the abort fails as `closed`.
  EXPECT_EQ(failure(std::move(silent)), HttpErrorKind::cancelled);
  EXPECT_EQ(failure(half->read()), HttpErrorKind::cancelled);
  EXPECT_EQ(failureOf(client, request), HttpErrorKind::closed);
}

TEST_P(EitherTransport, CancelEndsTheBody) {
  LoopbackServer server;
  server.setHandler([&](const ReceivedRequest &, QTcpSocket *socket) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
  });
  DefaultHttpClient client;
  auto response = sendNow(client, sent("GET", QUrl(server.url("/"))));
  // Cancelling a response is the caller's own choice, so later reads report the end of the body,
  // though none of the 100 announced bytes came. An abort of the client ends reads with an error
  // instead.
  response->cancel();
  EXPECT_EQ(awaitTask(response->read()), std::nullopt);
  char byte = 0;
  EXPECT_EQ(awaitTask(response->readInto(&byte, 1)), std::nullopt);
}

// Reads the rest of `response` through readInto() with `room` bytes at a time.
QByteArray readAllInto(HttpResponse &response, qint64 room, qint64 *largest = nullptr) {
  QByteArray all;
  QByteArray buffer(room, Qt::Uninitialized);
  // Only nullopt ends this loop. A result of 0 would make it spin without progress, so each count
  // must be at least 1 and at most the room given.
  while (const std::optional<qint64> n = awaitTask(response.readInto(buffer.data(), room))) {
    EXPECT_GT(*n, 0);
    EXPECT_LE(*n, room);
    if (largest)
      *largest = std::max(*largest, *n);
    all.append(buffer.constData(), *n);
  }
  return all;
}

TEST_P(EitherTransport, ReadIntoFillsTheGivenRoomAcrossTheReadBuffer) {
  // More than the read buffer, sent at once, taken in rooms that split Qt's pieces.
  QByteArray body(3 * kHttpReadBufferBytes + 12345, Qt::Uninitialized);
  // The pattern repeats every 251 bytes, starting 0, 131, 11. Lost, doubled or swapped pieces
  // therefore change the content unless they shift it by a multiple of 251.
  for (qsizetype i = 0; i < body.size(); ++i)
    body[i] = char(i * 131 % 251);
  LoopbackServer server;
  server.setHandler([&](const ReceivedRequest &, QTcpSocket *socket) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    socket->write(body);
  });
  DefaultHttpClient client;
  // The first room does not line up with the read buffer, and the second is larger than it.
  for (const qint64 room : {qint64(99991), 2 * kHttpReadBufferBytes}) {
    SCOPED_TRACE(room);
    auto response = sendNow(client, sent("GET", QUrl(server.url("/body"))));
    qint64 largest = 0;
    EXPECT_EQ(readAllInto(*response, room, &largest), body);
    EXPECT_LE(largest, std::min(room, 2 * kHttpReadBufferBytes));
  }
}

namespace {

// Hands out fixed pieces through read() alone, as a client without a
// readInto() of its own does.
class PiecesResponse final : public HttpResponse {
public:
  explicit PiecesResponse(QList<QByteArray> pieces) : _pieces(std::move(pieces)) {}
  int statusCode() const override { return 200; }
  QByteArray reasonPhrase() const override { return "OK"; }
  const HttpHeaders &headers() const override { return _headers; }
  QUrl url() const override { return {}; }
  // Gives one piece per call, in order, and nullopt once the list is empty. An empty piece is
  // handed out as it is, so it must not be mistaken for the end.
  QCoro::Task<std::optional<QByteArray>> read() override {
    if (_pieces.isEmpty())
      co_return std::nullopt;
    co_return _pieces.takeFirst();
  }
  void cancel() override { _pieces.clear(); }

private:
  QList<QByteArray> _pieces;
  HttpHeaders _headers;
};

} // namespace

TEST(HttpResponse, ReadIntoOverReadSplitsAndSkipsEmptyPieces) {
  const QList<QByteArray> pieces{"abc", "", "defgh", "i"};
  for (const qint64 room : {1, 2, 4, 64}) {
    SCOPED_TRACE(room);
    PiecesResponse response(pieces);
    qint64 largest = 0;
    EXPECT_EQ(readAllInto(response, room, &largest), "abcdefghi");
    // One call never joins two pieces, so the longest piece, "defgh", caps the result at 5. Room 4
    // splits it into 4 and 1, and room 64 gets 5. The empty piece must be skipped, as
    // readAllInto() rejects a count of 0.
    EXPECT_EQ(largest, std::min<qint64>(room, 5));
  }
}

namespace {

// Whether the peer of `socket` advertises a closed receive window: its
// program has stopped taking the body in.
bool peerWindowClosed(QTcpSocket *socket) {
  struct tcp_info info {};
  socklen_t length = sizeof(info);
  // If the kernel gives no answer the window counts as open, so the caller goes on waiting.
  if (::getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
    return false;
  return info.tcpi_snd_wnd == 0;
}

} // namespace

TEST_P(EitherTransport, ASlowConsumerHoldsTheBodyBackInsteadOfBufferingIt) {
  // Eight read buffers, far above the two that a single piece may hold at the end of the test. A
  // client that took in the whole body would exceed that limit.
  constexpr qint64 kBody = 8 * kHttpReadBufferBytes;
  constexpr qint64 kPiece = 256 * 1024;
  LoopbackServer server;
  QPointer<QTcpSocket> sender;
  qint64 queued = 0;
  qint64 sent = 0;
  const QByteArray piece(kPiece, 'b');
  server.setHandler([&](const ReceivedRequest &, QTcpSocket *socket) {
    sender = socket;
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kBody) + "\r\n\r\n");
    // Tops up the socket while less than 512 KiB waits in it, so the server does not queue the
    // whole body at once. It captures the socket by value, as the handler's parameter is gone when
    // bytesWritten calls it later.
    const auto more = [&, socket] {
      while (queued < kBody && socket->bytesToWrite() < 2 * kPiece) {
        socket->write(piece);
        queued += kPiece;
      }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [&, more](qint64 n) {
      sent += n;
      more();
    });
    more();
  });
  DefaultHttpClient client;
  // The local counter `sent` hides the fixture's method of the same name, hence the `this->`.
  auto response = sendNow(client, this->sent("GET", QUrl(server.url("/large"))));
  qint64 received = 0;
  qsizetype largest = 0;
  while (true) {
    // The consumer takes the next piece only once the sender is held back
    // (or has sent everything): what piled up meanwhile comes in one piece.
    ASSERT_TRUE(waitUntil([&] { return (sender && peerWindowClosed(sender)) || sent >= kBody; }));
    const std::optional<QByteArray> next = awaitTask(response->read());
    if (!next)
      break;
    received += next->size();
    largest = std::max(largest, next->size());
  }
  EXPECT_EQ(received, kBody);
  EXPECT_LE(largest, 2 * kHttpReadBufferBytes);
}

namespace {

class NamedClient final : public HttpClient {
public:
  // Not a coroutine, so the error is thrown by the call itself and not by awaiting a task. The
  // tests here only look at the client's type and never send.
  QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest) override {
    throw HttpError(HttpErrorKind::other, "named");
  }
  void close() override {}
  void abort() override {}
};

} // namespace

TEST(AmbientHttpClient, OverridesTheClientsCodeMakesForItself) {
  EXPECT_FALSE(AmbientHttpClientOverride::installed());
  EXPECT_EQ(ambientHttpClient(), nullptr);
  EXPECT_NE(dynamic_cast<DefaultHttpClient *>(makeHttpClient().get()), nullptr);
  {
    // The override holds for the lifetime of this object, and it also reaches the client that
    // studioHttpClient() makes.
    AmbientHttpClientOverride outer([] { return std::make_unique<NamedClient>(); });
    EXPECT_NE(dynamic_cast<NamedClient *>(makeHttpClient().get()), nullptr);
    EXPECT_NE(dynamic_cast<NamedClient *>(studioHttpClient(HostPlatform(HostOs::linux)).get()),
              nullptr);
    {
      // Overrides nest: the inner one wins while it lives, and its end brings back the outer
      // factory, not the default.
      AmbientHttpClientOverride inner([] { return std::make_unique<DefaultHttpClient>(); });
      EXPECT_NE(dynamic_cast<DefaultHttpClient *>(makeHttpClient().get()), nullptr);
    }
    EXPECT_NE(dynamic_cast<NamedClient *>(makeHttpClient().get()), nullptr);
  }
  EXPECT_FALSE(AmbientHttpClientOverride::installed());
}
