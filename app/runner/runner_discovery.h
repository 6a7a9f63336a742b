#pragma once

// Finding a project's server package, its runner's manifest and socket, and
// whether a runner listens there speaking our protocol version.

#include "core/host/errors.h"
#include "core/host/host_platform.h"
#include "app/runner/runner_client.h"
#include "app/runner/runner_protocol.h"

#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

#include <optional>
#include <variant>

namespace tarnwick {

inline constexpr int kRunnerProtocolVersion = 1;

// The text form is the message alone.
class RunnerDiscoveryException : public AppException {
public:
  using AppException::AppException;
};

// "runner.json", written by the runner; the studio only reads it.
struct RunnerManifest {
  qint64 pid = 0;
  QString projectId;
  RunnerStage stage = RunnerStage::starting;
  std::optional<qint64> exitCode;
  qint64 protocolVersion = 0;
  QString cliVersion;

  // Strict: a present, non-null value of another JSON type, or a number that
  // is not finite or outside the 64-bit range, throws RunnerTypeError.
  static RunnerManifest fromJson(const QJsonObject &json);
  // The manifest of the runner of `serverDir`, or none when it is missing or
  // unreadable.
  static QCoro::Task<std::optional<RunnerManifest>> readFrom(QString serverDir);
  bool operator==(const RunnerManifest &) const = default;
};

// A runner listens and speaks our protocol.
struct LiveRunner {
  RunnerManifest manifest;
  QString socketPath;
};

// A runner listens but speaks another protocol version.
struct IncompatibleRunner {
  RunnerManifest manifest;
  QString message() const;
};

// No manifest, or a manifest whose socket does not answer.
struct NoRunner {
  std::optional<RunnerManifest> manifest;
};

using RunnerResolution = std::variant<LiveRunner, IncompatibleRunner, NoRunner>;

// True when the folder's pubspec names the framework's own package or
// depends on it under "dependencies".
QCoro::Task<bool> isServerDirectory(QString folder);
// The project's server folder (the project folder itself or up to two
// levels below it), normalised, or none; throws RunnerDiscoveryException
// when there are several.
QCoro::Task<std::optional<QString>> findServerDirectory(QString projectPath);

QString runnerToolDir(const QString &serverDir, const HostPlatform &host = currentHost());
QString runnerManifestPath(const QString &serverDir, const HostPlatform &host = currentHost());
QString runnerRegistryDir(const HostPlatform &host = currentHost());
int maxUnixSocketPathBytes(const HostPlatform &host = currentHost());
// The first socket candidate that fits the socket address: the server
// folder's, then the registry's for a project id that is one plain path
// segment. None when neither fits.
std::optional<QString> runnerSocketPath(const QString &serverDir, const QString &projectId,
                                        const HostPlatform &host = currentHost());

// Reads the manifest and probes its socket. A runner listens only where the
// socket is a socket itself (no link) in the server's tool folder or the
// registry's folder of the project, and where the process that listens is
// the manifest's pid (when the system tells). Throws
// RunnerDiscoveryException when no socket path fits or a file of the
// project is refused (no regular file, far too large).
QCoro::Task<RunnerResolution> resolveRunner(QString serverDir);

// A client of the runner; throws RunnerConnectionException when the process
// that listens is not the manifest's pid.
QCoro::Task<RunnerClientPtr> connectLiveRunner(LiveRunner runner, RunnerClientTimeouts timeouts = {});

} // namespace tarnwick
