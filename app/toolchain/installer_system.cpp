/*
 * Carries out the installer's work on the actual machine: running programs, asking for the login
 * PATH, testing and changing files, and telling the time. The constructor fixes the host, a base
 * environment and the Windows services, and later calls draw on them. Failures come in two forms:
 * entries, makeFolders and rename throw, while the file tests, reads and writes answer false or
 * none, so their results must be checked.
 */
#include "app/toolchain/installer_system.h"
#include "core/util/fs_path.h"

#include "app/toolchain/downloads.h"
#include "app/toolchain/login_shell_path.h"
#include "app/platform/process_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace tarnwick {

namespace {


} // namespace

// The base environment is taken once here, and run falls back on it. Off Windows a NoWindowsSystem
// is used, so that windows() can dereference the pointer without a test.
MachineInstallerSystem::MachineInstallerSystem(const HostPlatform &host, std::optional<Environment> environment)
    : _host(host),
      _environment(environment ? host.copyEnvironment(*environment) : Environment::system(host.isWindows())),
      _windows(host.isWindows() ? makeWindowsSystem() : std::make_unique<NoWindowsSystem>()) {}

QCoro::Task<InstallerCommandResult> MachineInstallerSystem::run(ToolCommand command,
                                                                std::optional<Environment> environment) {
  ProcessRun run;
  run.program = command.executable;
  run.arguments = command.arguments;
  run.environment = (environment ? *environment : _environment).toProcessEnvironment();
  QCoro::Task<ProcessEnd> running = runToEnd(std::move(run));
  const ProcessEnd end = co_await std::move(running);
  if (!end.started)
    throw AppException(QStringLiteral("Could not start %1: %2").arg(command.executable, end.startError));
  InstallerCommandResult result;
  // A process that ended without an exit code gives -1. A nonzero code is not thrown, so the
  // caller has to look at it.
  result.exitCode = end.exitCode.value_or(-1);
  result.standardOutput = QString::fromUtf8(end.standardOutput);
  result.standardError = QString::fromUtf8(end.standardError);
  co_return result;
}

QCoro::Task<std::optional<QString>> MachineInstallerSystem::loginShellPath(std::chrono::milliseconds limit) {
  LoginShellOptions options;
  options.shellOverride = loginShell;
  options.timeout = limit;
  options.host = _host;
  // A borrowed pointer: this object must live until the awaited capture has ended.
  options.windows = _windows.get();
  co_return co_await captureLoginShellPath(std::move(options));
}

bool MachineInstallerSystem::exists(const QString &path) const {
  std::error_code error;
  // An empty path or a status error counts as nothing there. A dangling link is found here but
  // fails both isFile and isDirectory.
  return !path.isEmpty() && std::filesystem::symlink_status(fsPath(path), error).type() !=
                                std::filesystem::file_type::not_found &&
         !error;
}

bool MachineInstallerSystem::isFile(const QString &path) const { return !path.isEmpty() && QFileInfo(path).isFile(); }

bool MachineInstallerSystem::isDirectory(const QString &path) const {
  return !path.isEmpty() && QFileInfo(path).isDir();
}

QStringList MachineInstallerSystem::entries(const QString &folder) const {
  std::error_code error;
  QStringList names;
  // A failed open and a failed step both end the loop with the error set, so the one test after it
  // covers them, and the names gathered so far are dropped.
  for (std::filesystem::directory_iterator it(fsPath(folder), error), end; !error && it != end; it.increment(error))
    names << QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
  if (error)
    throw FileSystemException(
        QStringLiteral("Could not list %1: %2").arg(folder, QString::fromStdString(error.message())), folder);
  return names;
}

std::optional<InstallTime> MachineInstallerSystem::modified(const QString &path) const {
  const QFileInfo info(path);
  if (!info.exists())
    return std::nullopt;
  // Milliseconds become microseconds: 1500 gives 1500000, so the last three digits are zero.
  return InstallTime(std::chrono::microseconds(info.lastModified().toMSecsSinceEpoch() * 1000));
}

std::optional<QByteArray> MachineInstallerSystem::readFile(const QString &path) const {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
    return std::nullopt;
  return file.readAll();
}

bool MachineInstallerSystem::writeFile(const QString &path, const QByteArray &bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    return false;
  QSaveFile file(path);
  // QSaveFile writes to a temporary file until commit. A failed open or a short write skips
  // commit, so an old file at the path stays as it was.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

void MachineInstallerSystem::makeFolders(const QString &path) {
  std::error_code error;
  std::filesystem::create_directories(fsPath(path), error);
  if (error)
    throw FileSystemException(
        QStringLiteral("Could not create %1: %2").arg(path, QString::fromStdString(error.message())), path);
}

void MachineInstallerSystem::rename(const QString &from, const QString &to) {
  std::error_code error;
  std::filesystem::rename(fsPath(from), fsPath(to), error);
  if (error)
    throw FileSystemException(
        QStringLiteral("Could not rename %1 to %2: %3").arg(from, to, QString::fromStdString(error.message())), from);
}

void MachineInstallerSystem::removeQuietly(const QString &path) { Downloads::deleteQuietly(path); }

bool MachineInstallerSystem::removeFile(const QString &path) {
  const std::filesystem::path native(QFile::encodeName(path).toStdString());
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(native, error);
  // The type is tested first because remove would also delete an empty folder.
  if (error || !(std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)))
    return false;
  return std::filesystem::remove(native, error) && !error;
}

InstallTime MachineInstallerSystem::now() const { return systemInstallTime(); }

QCoro::Task<void> MachineInstallerSystem::wait(std::chrono::milliseconds duration) {
  co_await waitOnEventLoop(duration);
}

} // namespace tarnwick
