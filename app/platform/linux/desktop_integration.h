#pragma once

// Puts the running AppImage into the desktop's application menu and takes
// it out again: the AppImage moves (or is copied) to ~/AppImages, its icons
// go into the user's icon theme, and a desktop entry derived from its own
// starts it. Every answer is computed again from the environment and the
// file system; nothing is kept.

#include "core/host/environment.h"
#include "core/host/errors.h"
#include "core/host/host_platform.h"
#include "app/platform/linux/desktop_entry.h"
#include "core/util/enum.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tarnwick {

#define TARNWICK_DESKTOP_INTEGRATION_STATUS(V) V(addedByTarnwick) V(notAdded) V(managedByOther) V(unavailable)
TARNWICK_ENUM(DesktopIntegrationStatus, TARNWICK_DESKTOP_INTEGRATION_STATUS)

// A failure the user sees: "<step> failed: <reason>".
class DesktopIntegrationException : public AppException {
public:
  DesktopIntegrationException(QString step, QString reason, bool appImageMoved = false)
      : AppException(step + QStringLiteral(" failed: ") + reason), _step(std::move(step)), _reason(std::move(reason)),
        _appImageMoved(appImageMoved) {}
  const QString &step() const { return _step; }
  const QString &reason() const { return _reason; }
  // The add failed after the AppImage went to ~/AppImages, where it stays.
  bool appImageMoved() const { return _appImageMoved; }

private:
  QString _step;
  QString _reason;
  bool _appImageMoved;
};

// A program that could not be started.
class ProgramStartException : public AppException {
public:
  using AppException::AppException;
};

struct OtherCopy {
  AppVersion running;
  AppVersion added;
  bool operator==(const OtherCopy &) const = default;
};

struct CommandResult {
  int exitCode = -1;
  QByteArray standardError;
};
// Runs a program to its end within `limit` (killed then, TimeoutException);
// ProgramStartException when it cannot start.
using CommandRunner =
    std::function<QCoro::Task<CommandResult>(QString program, QStringList arguments, std::chrono::milliseconds limit)>;
QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments, std::chrono::milliseconds limit);

// What the desktop-integration controller and its offers call, so a test
// can script one answer and keep the rest real.
class DesktopIntegrationOperations {
public:
  virtual ~DesktopIntegrationOperations() = default;
  virtual QCoro::Task<DesktopIntegrationStatus> status() const = 0;
  virtual QCoro::Task<void> add() const = 0;
  virtual QCoro::Task<void> remove() const = 0;
  virtual QCoro::Task<std::optional<QString>> currentFolder() const = 0;
  virtual QCoro::Task<bool> keepsOriginal() const = 0;
  virtual QCoro::Task<bool> replacesAnotherFile() const = 0;
  virtual QCoro::Task<std::optional<OtherCopy>> otherCopy() const = 0;
  virtual QCoro::Task<void> openAddedCopyAfterExit() const = 0;
  virtual std::optional<QString> addedAppImagePath() const = 0;
};

class DesktopIntegration : public DesktopIntegrationOperations {
public:
  static constexpr auto kAppId = "dev.brevix.tarnwick";
  using VersionReader = std::function<QCoro::Task<std::optional<AppVersion>>()>;

  DesktopIntegration(Environment environment, HostPlatform host, VersionReader runningVersionReader,
                     QString executable, CommandRunner runner = runCommand);

  QCoro::Task<DesktopIntegrationStatus> status() const override;
  QCoro::Task<void> add() const override;
  QCoro::Task<void> remove() const override;
  QCoro::Task<std::optional<QString>> currentFolder() const override;
  QCoro::Task<bool> keepsOriginal() const override;
  QCoro::Task<bool> replacesAnotherFile() const override;
  QCoro::Task<std::optional<OtherCopy>> otherCopy() const override;
  QCoro::Task<void> openAddedCopyAfterExit() const override;
  QCoro::Task<void> recordUpdatedVersion(QString path, AppVersion version) const;
  QCoro::Task<std::optional<AppVersion>> recordedVersionOf(QString path) const;

  std::optional<QString> addedAppImagePath() const override;
  bool alreadyInPlace() const;

  // The limit of the icon-cache refresh; tests shorten it.
  std::chrono::milliseconds iconCacheLimit = std::chrono::seconds(30);

private:
  std::optional<QString> variable(const char *name) const;
  std::optional<QString> entryPath() const;
  std::optional<QString> iconFolder() const;
  std::optional<QMap<QString, QString>> ownEntryAt(const QString &path, const QString &tryExec) const;
  QCoro::Task<void> refreshIconCache() const;
  void setRecordedVersion(const QString &entryPath, const std::optional<AppVersion> &version) const;

  Environment _environment;
  HostPlatform _host;
  VersionReader _runningVersionReader;
  QString _executable;
  CommandRunner _runner;
};

} // namespace tarnwick
