#pragma once

#include "app/platform/windows_system.h"
#include "app/process/tool_command.h"
#include "app/toolchain/install_progress.h"
#include "core/host/environment.h"
#include "core/host/host_platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace tarnwick {

// How a program the installer ran ended.
struct InstallerCommandResult {
  int exitCode = 0; // -1 when it crashed
  QString standardOutput;
  QString standardError;

  // Both streams as the failure messages show them.
  QString output() const { return standardOutput + QStringLiteral("\n") + standardError; }
};

// All that the installer sees of the machine besides the downloads: the
// environment captured when it was made, programs, the login shell, the
// Windows services, file tests and changes, and time.
class InstallerSystem {
public:
  virtual ~InstallerSystem() = default;

  virtual const Environment &environment() const = 0;
  // Runs without a shell, with exactly `environment` (this process's when
  // none), until it ends. Throws AppException when it cannot start.
  virtual QCoro::Task<InstallerCommandResult> run(ToolCommand command,
                                                  std::optional<Environment> environment) = 0;
  // The PATH of a fresh terminal, or none within `limit`.
  virtual QCoro::Task<std::optional<QString>> loginShellPath(std::chrono::milliseconds limit) = 0;
  virtual WindowsSystem &windows() = 0;

  // Something is at `path`; a link counts, wherever it points.
  virtual bool exists(const QString &path) const = 0;
  // A regular file or a folder, links followed.
  virtual bool isFile(const QString &path) const = 0;
  virtual bool isDirectory(const QString &path) const = 0;
  // The names in a folder. Throws FileSystemException when it cannot be listed.
  virtual QStringList entries(const QString &folder) const = 0;
  // The last change of a file, or none.
  virtual std::optional<InstallTime> modified(const QString &path) const = 0;
  // None when it cannot be read.
  virtual std::optional<QByteArray> readFile(const QString &path) const = 0;
  // Creates the parent folders; false on any error.
  virtual bool writeFile(const QString &path, const QByteArray &bytes) = 0;
  // Throws FileSystemException.
  virtual void makeFolders(const QString &path) = 0;
  virtual void rename(const QString &from, const QString &to) = 0;
  // Removes a file, a link (never what it points to) or a folder with its
  // contents, links inside included as links; ignores every error.
  virtual void removeQuietly(const QString &path) = 0;
  // Removes a regular file or a link (never what it points to) and nothing
  // else; false when something else is there or the removal failed.
  virtual bool removeFile(const QString &path) = 0;

  virtual InstallTime now() const = 0;
  // Never ends early.
  virtual QCoro::Task<void> wait(std::chrono::milliseconds duration) = 0;
};

// The real machine, for `host` (this one unless a test builds another).
class MachineInstallerSystem : public InstallerSystem {
public:
  explicit MachineInstallerSystem(const HostPlatform &host = currentHost(),
                                  std::optional<Environment> environment = std::nullopt);

  const Environment &environment() const override { return _environment; }
  QCoro::Task<InstallerCommandResult> run(ToolCommand command, std::optional<Environment> environment) override;
  QCoro::Task<std::optional<QString>> loginShellPath(std::chrono::milliseconds limit) override;
  WindowsSystem &windows() override { return *_windows; }
  bool exists(const QString &path) const override;
  bool isFile(const QString &path) const override;
  bool isDirectory(const QString &path) const override;
  QStringList entries(const QString &folder) const override;
  std::optional<InstallTime> modified(const QString &path) const override;
  std::optional<QByteArray> readFile(const QString &path) const override;
  bool writeFile(const QString &path, const QByteArray &bytes) override;
  void makeFolders(const QString &path) override;
  void rename(const QString &from, const QString &to) override;
  void removeQuietly(const QString &path) override;
  bool removeFile(const QString &path) override;
  InstallTime now() const override;
  QCoro::Task<void> wait(std::chrono::milliseconds duration) override;

  // The shell to ask for the login PATH instead of SHELL.
  std::optional<QString> loginShell;

private:
  HostPlatform _host;
  Environment _environment;
  std::unique_ptr<WindowsSystem> _windows;
};

} // namespace tarnwick
