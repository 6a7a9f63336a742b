/*
 * Repairs TLS failures caused by a root certificate that Windows has not stored yet. A probe
 * connects to a host, keeps the certificate that the handshake rejected and has the system build
 * its chain; several probes run side by side. The same fetch serves the warm-up at start and
 * WindowsRootsClient, which runs it after a failed handshake and then retries on a new inner
 * client. The client's mutable state sits in a shared State, so a running send survives the
 * client. That state has no lock, so send, close and abort belong on one thread.
 */
#include "app/platform/windows_roots_client.h"

#include "app/platform/logging_p.h"
#include "core/async/deadline.h"
#include "core/async/one_shot.h"

#include <QSslSocket>

#include <exception>

#ifndef TARNWICK_WINDOWS_ROOT_HOSTS
#define TARNWICK_WINDOWS_ROOT_HOSTS                                                                \
  "api.github.com,github.com,objects.githubusercontent.com,release-assets.githubusercontent.com," \
  "storage.googleapis.com,pub.dev,repo.maven.apache.org"
#endif

namespace tarnwick {

const QStringList &windowsRootHosts() {
  // Split once, on first use, and kept until the program ends, so the returned reference stays
  // valid. Empty pieces are skipped: "a,b," gives two hosts.
  static const QStringList hosts =
      QString::fromLatin1(TARNWICK_WINDOWS_ROOT_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts);
  return hosts;
}

namespace {

// The root list is a snapshot taken at this call. A root added later counts only in a
// configuration made afterwards, which is why recovery needs a new client.
QSslConfiguration systemTls() {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates(QSslConfiguration::systemCaCertificates());
  return tls;
}

QCoro::Task<bool> fetchWithHostSystem(QStringList hosts) {
  // Owned by this frame while the probes use it. Returning the inner task without awaiting it
  // would destroy the system under them.
  const std::unique_ptr<WindowsSystem> system = makeWindowsSystem();
  co_return co_await fetchWindowsRoots(*system, hosts);
}

} // namespace

QCoro::Task<bool> fetchWindowsRootFor(QString host, WindowsSystem &system,
                                      WindowsRootProbe probe) {
  // The only result that leaves the block below. The socket and its handlers are gone before the
  // chain build starts, which may take seconds.
  std::optional<QSslCertificate> rejected;
  {
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(probe.trustedRoots ? *probe.trustedRoots
                                             : QSslConfiguration::systemCaCertificates());
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(tls);

    OneShot<void> done;
    bool handshakeFailed = false;
    // The errors are never ignored, so the handshake fails; the certificate
    // is kept for the chain engine.
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket,
                     [&](const QList<QSslError> &errors) {
                       QSslCertificate certificate = socket.peerCertificate();
                       // Some failures leave the socket without a peer certificate, so the one
                       // attached to the first error is used. If that is null too, `rejected`
                       // stays empty and the probe answers false.
                       if (certificate.isNull() && !errors.isEmpty())
                         certificate = errors.first().certificate();
                       if (!certificate.isNull())
                         rejected = certificate;
                     });
    QObject::connect(&socket, &QSslSocket::encrypted, &socket, [&] { done.settle(); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket,
                     [&](QAbstractSocket::SocketError error) {
                       // Qt emits sslErrors before this signal, so `rejected` is already set when
                       // the wait ends. A refused connection or an unknown name leaves the flag
                       // false.
                       handshakeFailed = error == QAbstractSocket::SslHandshakeFailedError;
                       done.settle();
                     });
    DeadlineTimer deadline;
    QObject::connect(&deadline, &DeadlineTimer::expired, &socket, [&] { done.settle(); });
    deadline.start(probe.timeout);

    socket.connectToHostEncrypted(host, probe.port);
    co_await done;
    deadline.stop();
    const bool trustedAlready = socket.isEncrypted();
    // Cuts the signal connections, not the network one, so that nothing abort() emits can reach
    // the lambdas above.
    socket.disconnect();
    socket.abort();
    // Trusted already, a time-out, a refused connection, an unknown name,
    // or a handshake that failed without a certificate to show for it.
    if (trustedAlready || !handshakeFailed || !rejected)
      co_return false;
  }

  const bool fetched = co_await system.buildCertificateChain(rejected->toDer());
  if (fetched)
    qCInfo(platformLog).noquote()
        << QStringLiteral("windows_roots: %1 was untrusted; Windows fetched its root.").arg(host);
  else
    qCInfo(platformLog).noquote()
        << QStringLiteral("windows_roots: %1 was untrusted; Windows does not trust it either.")
               .arg(host);
  co_return fetched;
}

QCoro::Task<bool> fetchWindowsRoots(WindowsSystem &system, QStringList hosts,
                                    WindowsRootProbe probe) {
  // QCoro tasks start running when they are created, so filling this vector already opens all
  // connections. Seven hosts that time out after 15 seconds cost about 15 seconds together, not
  // 105.
  std::vector<QCoro::Task<bool>> probes;
  probes.reserve(hosts.size());
  for (const QString &host : hosts)
    probes.push_back(fetchWindowsRootFor(host, system, probe));
  // Every probe is awaited before an error passes on: they all use `system`.
  bool any = false;
  // Holds the first error in host order, which need not be the first in time. It outweighs `any`:
  // the caller gets the exception even when another host's root was fetched.
  std::exception_ptr error;
  for (auto &task : probes) {
    try {
      if (co_await task)
        any = true;
    } catch (...) {
      if (!error)
        error = std::current_exception();
    }
  }
  if (error)
    std::rethrow_exception(error);
  co_return any;
}

QCoro::Task<void> warmWindowsRoots(FetchRoots fetch) {
  try {
    // The answer is dropped, because false is no failure here: it also comes back when every host
    // was trusted already.
    if (fetch)
      co_await fetch(windowsRootHosts());
    else
      co_await fetchWithHostSystem(windowsRootHosts());
  } catch (const std::exception &e) {
    qCWarning(platformLog).noquote() << "windows_roots: warm-up failed:" << e.what();
  } catch (...) {
    qCWarning(platformLog).noquote() << "windows_roots: warm-up failed";
  }
}

void startWindowsRootsWarmUp(FetchRoots fetch) {
  // Nobody awaits this: the task runs on from the event loop.
  [[maybe_unused]] auto task = warmWindowsRoots(std::move(fetch));
}

std::unique_ptr<HttpClient> ioHttpClient() { return std::make_unique<DefaultHttpClient>(systemTls()); }

WindowsRootsClient::WindowsRootsClient(FetchRoots fetchRoots, MakeClient makeClient)
    : _state(std::make_shared<State>()) {
  // The defaults are filled in once, so sendRecovering can call both functions without checking
  // them. No inner client is made until the first send.
  _state->fetchRoots = fetchRoots ? std::move(fetchRoots) : FetchRoots(fetchWithHostSystem);
  _state->makeClient = makeClient ? std::move(makeClient) : MakeClient(ioHttpClient);
}

WindowsRootsClient::~WindowsRootsClient() = default;

namespace {

// Works on the shared state only: the client may be gone when an await ends.
QCoro::Task<std::unique_ptr<HttpResponse>> sendRecovering(std::shared_ptr<WindowsRootsClient::State> state,
                                                          HttpRequest request) {
  if (state->closed)
    throw HttpError(HttpErrorKind::closed, QStringLiteral("The HTTP client is closed"));
  // The copy for the one retry keeps the caller's redirect settings: a
  // request sent without following redirects is not made to follow them.
  HttpRequest copy = request;
  // Changes the copy only; the first attempt goes out with the caller's own setting. The copy has
  // to exist before `request` is moved away below.
  copy.persistentConnection = true;

  if (!state->inner)
    state->inner = state->makeClient();
  std::exception_ptr handshakeFailure;
  try {
    co_return co_await state->inner->send(std::move(request));
  } catch (const HttpError &error) {
    if (!error.isTlsHandshakeFailure())
      throw;
    // Kept for later because co_await is not allowed inside a catch handler; the recovery
    // therefore runs after the block.
    handshakeFailure = std::current_exception();
  }

  // One recovery per host and client; a second failure passes on as it is.
  const QString host = copy.url.host();
  if (state->triedHosts.contains(host, Qt::CaseInsensitive))
    std::rethrow_exception(handshakeFailure);
  // Noted before the fetch is awaited, so another send that fails for the same host meanwhile
  // passes its error on instead of starting a second recovery.
  state->triedHosts.append(host);

  // The failed host goes first, then the built-in ones without repeating it. With the default
  // list, a failure at pub.dev gives seven hosts and one at an unlisted host gives eight.
  QStringList hosts{host};
  for (const QString &other : windowsRootHosts())
    if (!hosts.contains(other, Qt::CaseInsensitive))
      hosts.append(other);
  // The answer is not looked at, so the retry follows even after false. An exception from the
  // fetch reaches the caller in place of the handshake failure.
  co_await state->fetchRoots(hosts);
  // close() or abort() may have run during the fetch. Without this check a new client would be
  // made after end() had gone through the list, and nothing would close it.
  if (state->closed)
    std::rethrow_exception(handshakeFailure);

  // Requests still running on the old client finish there; it is closed
  // with this one.
  if (state->inner)
    state->retired.push_back(std::move(state->inner));
  state->inner = state->makeClient();
  co_return co_await state->inner->send(std::move(copy));
}

} // namespace

// Not a coroutine itself: it hands over the shared state, so the running task never refers to
// `this`.
QCoro::Task<std::unique_ptr<HttpResponse>> WindowsRootsClient::send(HttpRequest request) {
  return sendRecovering(_state, std::move(request));
}

void WindowsRootsClient::close() { end(&HttpClient::close); }

void WindowsRootsClient::abort() { end(&HttpClient::abort); }

void WindowsRootsClient::end(void (HttpClient::*how)()) {
  // Set before the clients are told, so that a send resumed by the shutdown already sees it. The
  // clients are not destroyed here, as sends may still be running on them.
  _state->closed = true;
  for (const auto &client : _state->retired)
    (client.get()->*how)();
  if (_state->inner)
    (_state->inner.get()->*how)();
}

// Only Windows gets the recovering client, since the recovery relies on Windows fetching missing
// roots.
std::unique_ptr<HttpClient> studioHttpClient(const HostPlatform &host) {
  if (host.isWindows())
    return std::make_unique<WindowsRootsClient>();
  return makeHttpClient();
}

} // namespace tarnwick
