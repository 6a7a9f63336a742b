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

class LinuxUpdater : public LinuxUpdaterView {
public:
  using VersionReader = DesktopIntegration::VersionReader;
  using Progress = std::function<void(qint64 received, qint64 total)>;

  LinuxUpdater(LinuxUpdateConfig config, Environment environment, QString executable,
               std::shared_ptr<HttpClient> http, VersionReader runningVersionReader,
               PreferencesOpener preferences = {});

  std::optional<QString> appImage() const;
  QCoro::Task<UpdateState> state() override;
  QCoro::Task<void> setAutomaticallyChecks(bool enabled) override;
  QCoro::Task<bool> isCheckDue(QDateTime now);
  QCoro::Task<std::optional<AppcastItem>> check();
  QCoro::Task<void> skip(AppcastItem item);
  QCoro::Task<std::optional<qint64>> skippedBuild();
  QCoro::Task<std::optional<VerifiedUpdate>> download(AppcastItem item, UpdateCancellation cancellation,
                                                      Progress progress = {});
  QCoro::Task<void> install(VerifiedUpdate update);
  QCoro::Task<void> discard(QString path);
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
