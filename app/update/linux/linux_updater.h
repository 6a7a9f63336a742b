#pragma once

// Updates the AppImage in place on Linux: the download is written beside the
// live AppImage, checked for its exact size and its Ed25519 signature, and
// renamed over it only while it is still the very file that was checked.

#include "core/host/environment.h"
#include "core/host/errors.h"
#include "app/platform/http_client.h"
#include "app/platform/linux/desktop_integration.h"
#include "app/platform/linux/running_app_image.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/update/linux/appcast.h"
#include "app/update/update_controller.h"
#include "core/async/one_shot.h"

#include <QDateTime>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

struct LinuxUpdateConfig {
  QString feedUrl;
  QString publicKey; // Base64 of 32 bytes

  // Configured when the feed is a secure address and the key decodes to 32 bytes.
  bool configured() const;
  // The build's settings (empty unless the build sets them).
  static LinuxUpdateConfig fromBuild();
};

class LinuxUpdateException : public AppException {
public:
  using AppException::AppException;
};

// The new AppImage is in place but could not be started.
class UpdateInstalledException : public AppException {
public:
  using AppException::AppException;
};

// A one-shot cancellation: the download waits on its completion.
class UpdateCancellation {
public:
  void cancel() const { _done.settle(); }
  bool isCancelled() const { return _done.settled(); }
  const OneShot<void> &completion() const { return _done; }

private:
  OneShot<void> _done;
};

// A download whose size and signature were checked. The identity of the
// checked file goes with it, so what is installed is what was checked.
struct VerifiedUpdate {
  QString path;
  AppcastItem item;
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = 0;
  // A freed inode number is soon reused; the change time tells a new file.
  qint64 changedNs = 0;
};

// Verifies a pure Ed25519 signature (no pre-hash, no context) of `content`.
bool verifyEd25519(const QByteArray &content, const QString &signatureBase64, const QString &publicKeyBase64);
bool verifyEd25519File(const QString &path, const QString &signatureBase64, const QString &publicKeyBase64);

struct LinuxUpdaterTimings {
  std::chrono::milliseconds head = std::chrono::seconds(30);
  std::chrono::milliseconds betweenChunks = std::chrono::seconds(30);
};

// What the update dialog and the automatic check need of the updater, so a
// test can script the check and still run the real download and install.
class LinuxUpdateOperations {
public:
  using Progress = std::function<void(qint64 received, qint64 total)>;

  virtual ~LinuxUpdateOperations() = default;
  virtual QCoro::Task<std::optional<AppcastItem>> check() = 0;
  virtual QCoro::Task<bool> isCheckDue(QDateTime now) = 0;
  virtual QCoro::Task<std::optional<qint64>> skippedBuild() = 0;
  virtual QCoro::Task<void> skip(AppcastItem item) = 0;
  virtual QCoro::Task<std::optional<VerifiedUpdate>> download(AppcastItem item, UpdateCancellation cancellation,
                                                              Progress progress = {}) = 0;
  virtual QCoro::Task<void> install(VerifiedUpdate update) = 0;
  virtual QCoro::Task<void> discard(QString path) = 0;
};

class LinuxUpdater : public LinuxUpdaterView, public LinuxUpdateOperations {
public:
  using VersionReader = DesktopIntegration::VersionReader;

  LinuxUpdater(LinuxUpdateConfig config, Environment environment, QString executable,
               std::shared_ptr<HttpClient> http, VersionReader runningVersionReader,
               PreferencesOpener preferences = {});

  std::optional<QString> appImage() const;
  QCoro::Task<UpdateState> state() override;
  QCoro::Task<void> setAutomaticallyChecks(bool enabled) override;
  QCoro::Task<bool> isCheckDue(QDateTime now) override;
  // Fails while no feed is read. The feed is not signed: only the file's
  // bytes are (the Ed25519 signature), while its version, build, length and
  // address come from the feed, so whoever can write the feed can offer an
  // older build once signed under a higher version. A feed reader must not
  // be added without a signature over the feed (or over version and file
  // together) under the same key. Until then an item is offered only when
  // its build is above the running one (`isNewerBuild`).
  QCoro::Task<std::optional<AppcastItem>> check() override;
  QCoro::Task<void> skip(AppcastItem item) override;
  QCoro::Task<std::optional<qint64>> skippedBuild() override;
  QCoro::Task<std::optional<VerifiedUpdate>> download(AppcastItem item, UpdateCancellation cancellation,
                                                      Progress progress = {}) override;
  QCoro::Task<void> install(VerifiedUpdate update) override;
  QCoro::Task<void> discard(QString path) override;
  QCoro::Task<std::optional<QString>> liveAppImage();

  LinuxUpdaterTimings timings;
  // Starts the installed AppImage once this process has ended.
  std::function<bool(const QString &path)> relaunch = [](const QString &path) { return startAfterExit(path); };
  const DesktopIntegration &desktopIntegration() const { return _desktop; }

private:
  QCoro::Task<QString> requireLiveAppImage();
  QCoro::Task<std::optional<VerifiedUpdate>> transfer(AppcastItem item, UpdateCancellation cancellation,
                                                      Progress progress);
  std::shared_ptr<PreferencesStore> preferences() const;

  LinuxUpdateConfig _config;
  Environment _environment;
  QString _executable;
  std::shared_ptr<HttpClient> _http;
  VersionReader _runningVersion;
  PreferencesOpener _preferences;
  DesktopIntegration _desktop;
  bool _downloading = false;
};

} // namespace tarnwick
