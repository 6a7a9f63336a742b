#include "app/toolchain/installer_system.h"

#include "app/toolchain/downloads.h"
#include "app/toolchain/login_shell_path.h"
#include "core/async/one_shot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace tarnwick {

namespace {

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

} // namespace

MachineInstallerSystem::MachineInstallerSystem(const HostPlatform &host, std::optional<Environment> environment)
    : _host(host),
      _environment(environment ? host.copyEnvironment(*environment) : Environment::system(host.isWindows())),
      _windows(host.isWindows() ? makeWindowsSystem() : std::make_unique<NoWindowsSystem>()) {}

QCoro::Task<InstallerCommandResult> MachineInstallerSystem::run(ToolCommand command,
                                                                std::optional<Environment> environment) {
  struct Captured {
    QByteArray out;
    QByteArray err;
  };
  // Deleted later, so never inside one of the process's own signals.
  const auto deleteLater = [](QProcess *p) { p->deleteLater(); };
  std::unique_ptr<QProcess, decltype(deleteLater)> process(new QProcess, deleteLater);
  process->setProgram(command.executable);
  process->setArguments(command.arguments);
  process->setProcessEnvironment((environment ? *environment : _environment).toProcessEnvironment());
  process->setStandardInputFile(QProcess::nullDevice());
  auto captured = std::make_shared<Captured>();
  QProcess *raw = process.get();
  const auto drain = [raw, captured] {
    captured->out += raw->readAllStandardOutput();
    captured->err += raw->readAllStandardError();
  };
  OneShot<bool> ended; // false: it did not start
  QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, drain);
  QObject::connect(raw, &QProcess::readyReadStandardError, raw, drain);
  QObject::connect(raw, &QProcess::finished, raw, [=] {
    drain();
    ended.settle(true);
  });
  QObject::connect(raw, &QProcess::errorOccurred, raw, [ended](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      ended.settle(false);
  });
  process->start();
  const bool started = co_await ended;
  if (!started)
    throw AppException(QStringLiteral("Could not start %1: %2").arg(command.executable, process->errorString()));
  InstallerCommandResult result;
  result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
  result.standardOutput = QString::fromUtf8(captured->out);
  result.standardError = QString::fromUtf8(captured->err);
  co_return result;
}

QCoro::Task<std::optional<QString>> MachineInstallerSystem::loginShellPath(std::chrono::milliseconds limit) {
  LoginShellOptions options;
  options.shellOverride = loginShell;
  options.timeout = limit;
  options.host = _host;
  options.windows = _windows.get();
  co_return co_await captureLoginShellPath(std::move(options));
}

bool MachineInstallerSystem::exists(const QString &path) const {
  std::error_code error;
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

InstallTime MachineInstallerSystem::now() const { return systemInstallTime(); }

QCoro::Task<void> MachineInstallerSystem::wait(std::chrono::milliseconds duration) {
  co_await waitOnEventLoop(duration);
}

} // namespace tarnwick
