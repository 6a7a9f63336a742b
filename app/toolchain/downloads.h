#pragma once

#include "core/host/environment.h"
#include "core/host/host_platform.h"
#include "app/platform/http_client.h"
#include "app/toolchain/install_progress.h"
#include "app/toolchain/install_record.h"
#include "app/toolchain/toolchain_paths.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// A pause between steps of an install; tests give one that does not sleep.
using InstallWait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
// The real pause: on the event loop, never shorter than asked.
QCoro::Task<void> waitOnEventLoop(std::chrono::milliseconds duration);

// (received, total): total is 0 when unknown.
using DownloadProgress = std::function<void(std::int64_t, std::int64_t)>;
using FreeBytesReader = std::function<std::optional<std::int64_t>(const QString &)>;

// The program and arguments that unpack `archive` into `folder` on `host`.
struct UnpackCommand {
  QString program;
  QStringList arguments;
};
UnpackCommand unpackCommand(const HostPlatform &host, const Environment &environment, const QString &archive,
                            const QString &folder);

// The file primitives of the toolchain installers: resumable, verified
// downloads, the disk-space and install-folder guards, renames that ride out
// Windows file locks, unpacking with the system's tools and quiet deletion.
// The owner keeps it alive while any of its operations runs.
class Downloads {
public:
  struct Options {
    InstallClock clock = systemInstallTime;
    InstallWait wait = waitOnEventLoop;
    FreeBytesReader freeBytes = Downloads::freeBytes;
    // The longest wait for the response head and for each piece of a body.
    std::chrono::milliseconds inactivityLimit = std::chrono::seconds(30);
  };

  Downloads(std::shared_ptr<HttpClient> client, ToolchainPaths paths);
  Downloads(std::shared_ptr<HttpClient> client, ToolchainPaths paths, Options options);

  const ToolchainPaths &paths() const { return _paths; }
  HttpClient &client() const { return *_client; }

  // Fetches `url` to `target` through "<target>.part", resuming a partial
  // file, in at most three attempts. With `expectedSha256`, an archive
  // already at the target that has that digest is kept without a request.
  // The file is hashed while it arrives, so `verify` of it reads nothing.
  // Throws InstallCancelled (the partial file stays) or ToolInstallException.
  QCoro::Task<void> download(CancelTokenPtr token, std::int64_t expectedSize, DownloadProgress progress,
                             QString target, QUrl url, std::optional<QString> expectedSha256 = std::nullopt);
  // Deletes the file and throws ToolInstallException when its digest is not
  // the expected one (letter case ignored).
  QCoro::Task<void> verify(QString file, QString expectedSha256);

  // Throws ToolInstallException when less than three times `size` is free.
  void checkDiskSpace(const QString &folder, std::int64_t size) const;
  static std::optional<std::int64_t> freeBytes(const QString &path);
  static QString mb(std::int64_t bytes);

  // Throws ToolInstallException for a folder that is not the studio's own
  // earlier install and holds something; deletes an empty one.
  void checkTarget(const QString &folder, const std::optional<RecordedInstall> &recorded) const;
  QString pretty(const QString &path) const;

  // On Windows a failed rename is tried again after 1, 2, 3 and 4 s.
  QCoro::Task<void> renameWithRetry(QString folder, QString newPath);
  // Throws ToolInstallException with the tool's error output.
  QCoro::Task<void> unzip(QString archive, QString folder);
  // Microseconds since the Unix epoch, in decimal.
  QString stamp() const;
  // Removes a file, a folder with its contents, or a link (never what it
  // points to); ignores every error.
  static void deleteQuietly(const QString &path);
  // The same, but throws FileSystemException with the system's reason; a
  // missing path counts as deleted.
  static void deleteLinkSafe(const QString &path);

private:
  struct KnownDigest {
    QString path;
    qint64 size = 0;
    QDateTime modified;
    QByteArray hex;
  };

  // The pause between attempts, ended early by a cancel.
  QCoro::Task<void> pauseUnlessCancelled(std::chrono::milliseconds duration, CancelTokenPtr token);
  QCoro::Task<void> downloadOnce(CancelTokenPtr token, std::int64_t expectedSize, DownloadProgress progress,
                                 QString target, QUrl url, QString part);
  void remember(const QString &path, QByteArray hex);
  std::optional<QByteArray> knownDigest(const QString &path) const;

  std::shared_ptr<HttpClient> _client;
  ToolchainPaths _paths;
  Options _options;
  std::optional<KnownDigest> _known;
};

} // namespace tarnwick
