#pragma once

#include "app/platform/http_client.h"
#include "app/platform/windows_system.h"

#include <QSslCertificate>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The download hosts whose trust roots are fetched at start-up and with
// every recovery, in order: GitHub's API and web hosts, its two release
// asset hosts, the SDK archive host, the package registry and the Maven
// repository host. Set at build time (TARNWICK_WINDOWS_ROOT_HOSTS).
const QStringList &windowsRootHosts();

// How a probe reaches a host. The defaults are the real ones; tests point
// the probe at a loopback server.
struct WindowsRootProbe {
  quint16 port = 443;
  // Bounds the whole connection, handshake included.
  std::chrono::milliseconds timeout = std::chrono::seconds(15);
  // The roots the probe's TLS context trusts; none: the system's, read now.
  std::optional<QList<QSslCertificate>> trustedRoots;
};

// Connects to `host` with TLS; when the handshake rejects the host's
// certificate, asks Windows to build that certificate's chain (which makes
// it fetch a missing root). True when Windows then trusts it. Every
// connection failure answers false; an error of the chain build passes.
// `system` must outlive the task.
QCoro::Task<bool> fetchWindowsRootFor(QString host, WindowsSystem &system,
                                      WindowsRootProbe probe = {});
// Probes all hosts at once; true when Windows fetched a root for any.
QCoro::Task<bool> fetchWindowsRoots(WindowsSystem &system, QStringList hosts = windowsRootHosts(),
                                    WindowsRootProbe probe = {});

using FetchRoots = std::function<QCoro::Task<bool>(QStringList hosts)>;

// Warms the trust store for windowsRootHosts(); logs its own failure and
// never throws. The default fetch uses the host's WindowsSystem.
QCoro::Task<void> warmWindowsRoots(FetchRoots fetch = {});
// Starts warmWindowsRoots without waiting for it (Windows start-up).
void startWindowsRootsWarmUp(FetchRoots fetch = {});

// A client over a new TLS context that trusts the system's roots as they
// are now, so that a root Windows added since the last one counts.
std::unique_ptr<HttpClient> ioHttpClient();

// An HTTP client that recovers from a trust root missing on Windows: after
// a TLS handshake failure with a host it has not tried yet, it has Windows
// fetch the roots of that host and of windowsRootHosts(), replaces its
// inner client (and so its connection pool and TLS context) and sends the
// request once more.
class WindowsRootsClient final : public HttpClient {
public:
  using MakeClient = std::function<std::unique_ptr<HttpClient>()>;

  // Empty functions take the defaults: fetchWindowsRoots with the host's
  // WindowsSystem, and ioHttpClient.
  explicit WindowsRootsClient(FetchRoots fetchRoots = {}, MakeClient makeClient = {});
  ~WindowsRootsClient() override;

  QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request) override;
  // Closes the retired clients in order, then the inner one when made.
  void close() override;
  // The same with abort().
  void abort() override;

  HttpClient *inner() const { return _state->inner.get(); }
  const std::vector<std::unique_ptr<HttpClient>> &retired() const { return _state->retired; }
  const QStringList &triedHosts() const { return _state->triedHosts; }

  // Shared with the sends still running, which may outlive this client.
  struct State {
    FetchRoots fetchRoots;
    MakeClient makeClient;
    std::unique_ptr<HttpClient> inner;
    std::vector<std::unique_ptr<HttpClient>> retired;
    QStringList triedHosts;
    bool closed = false;
  };

private:
  void end(void (HttpClient::*how)());

  std::shared_ptr<State> _state;
};

} // namespace tarnwick
