#pragma once

// A machine in memory for probes of another host (Windows paths on Linux):
// files, folders and links keyed by the host's path rules (without letter
// case on Windows), scripted command answers, a stored login-shell PATH and
// a registry.

#include "app/platform/windows_system.h"
#include "app/toolchain/tool_probe.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <variant>
#include <vector>

namespace tarnwick::test {

// Registry values in memory; reads of a value listed in `failing` throw.
class MemoryWindowsSystem : public WindowsSystem {
public:
  void setString(RegistryRoot root, const QString &key, const QString &name, const QString &value);
  void setDword(RegistryRoot root, const QString &key, const QString &name, std::uint32_t value);
  void failOn(RegistryRoot root, const QString &key, const QString &name);

  std::optional<QString> readRawString(RegistryRoot root, const QString &key, const QString &name) override;
  std::optional<QString> readExpandedString(RegistryRoot root, const QString &key, const QString &name) override;
  std::optional<std::uint32_t> readDword(RegistryRoot root, const QString &key, const QString &name) override;
  bool writeUserExpandString(const QString &, const QString &, const QString &) override { return false; }
  void broadcastEnvironmentChange() override {}
  QCoro::Task<std::optional<std::uint32_t>> runElevated(QString, QString) override;
  // Recorded in `shellOpens`; answers `shellOpenSucceeds`.
  bool shellOpen(const QString &target) override {
    shellOpens << target;
    return shellOpenSucceeds;
  }
  // The program registered for a scheme, from `schemeHandlers`.
  std::optional<QString> protocolHandler(const QString &scheme) override {
    const auto found = schemeHandlers.constFind(scheme);
    return found == schemeHandlers.cend() ? std::nullopt : std::optional<QString>(*found);
  }
  std::optional<std::uint64_t> installedMemoryBytes() override { return std::nullopt; }
  QCoro::Task<bool> buildCertificateChain(QByteArray) override;

  QHash<QString, QString> schemeHandlers;
  QStringList shellOpens;
  bool shellOpenSucceeds = true;

private:
  using Value = std::variant<QString, std::uint32_t>;
  static QString slot(RegistryRoot root, const QString &key, const QString &name);
  const Value *find(RegistryRoot root, const QString &key, const QString &name) const;

  QHash<QString, Value> _values;
  QSet<QString> _failing;
};

class MemoryProbeSystem : public ProbeSystem {
public:
  struct Call {
    ToolCommand command;
    Environment environment;
  };
  using Answer = std::function<ProbeCommandResult(const Call &)>;

  MemoryProbeSystem(HostPlatform host, Environment environment);

  // A file (and every folder above it); on Windows every file runs.
  void addFile(const QString &path, const QString &text = QString(), bool executable = true);
  void addDirectory(const QString &path);
  void addLink(const QString &path, const QString &target);
  // How a command answers, by its executable; unknown ones answer nothing.
  void answer(const QString &executable, Answer answer);
  void answerOutput(const QString &executable, const QString &standardOutput, int exitCode = 0);

  const Environment &environment() const override { return _environment; }
  bool isFile(const QString &path) const override;
  bool isDirectory(const QString &path) const override;
  bool isExecutableFile(const QString &path) const override;
  std::optional<QString> readText(const QString &path) const override;
  QString resolveLinks(const QString &path) const override;
  QCoro::Task<ProbeCommandResult> run(ToolCommand command, Environment environment,
                                      std::chrono::milliseconds limit) override;
  QCoro::Task<std::optional<QString>> loginShellPath(HostPlatform host, std::chrono::milliseconds limit) override;
  WindowsSystem &windows() override { return registry; }
  QString osReleasePath() const override { return osRelease; }

  // Answered by loginShellPath on other hosts than Windows (Windows asks the
  // registry, as the real capture does).
  std::optional<QString> loginPath;
  int loginShellCalls = 0;
  std::vector<Call> calls;
  MemoryWindowsSystem registry;
  QString osRelease = QStringLiteral("/etc/os-release");

private:
  struct File {
    QString text;
    bool executable;
  };
  QString key(const QString &path) const;

  HostPlatform _host;
  Environment _environment;
  QHash<QString, File> _files;
  QSet<QString> _directories;
  QHash<QString, QString> _links;
  QHash<QString, Answer> _answers;
};

} // namespace tarnwick::test
