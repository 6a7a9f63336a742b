/*
 * Answers probes from hash tables instead of the real machine. Setup calls fill the tables, and
 * each lookup passes its path through key() or its registry value through slot(), so setup and
 * lookup agree on spelling by the host's rules. File queries first follow links with
 * resolveLinks(), whereas command answers are looked up by the path as given. Commands are logged
 * in `calls` before they are answered, so a test can also see those without a scripted answer.
 */
#include "tests/fakes/fake_tools/memory_probe_system.h"

#include "app/toolchain/login_shell_path.h"

namespace tarnwick::test {

// Key and value name are lowercased because the Windows registry ignores case; the bar keeps the
// three parts apart.
QString MemoryWindowsSystem::slot(RegistryRoot root, const QString &key, const QString &name) {
  return registryRootName(root) + QLatin1Char('|') + key.toLower() + QLatin1Char('|') + name.toLower();
}

void MemoryWindowsSystem::setString(RegistryRoot root, const QString &key, const QString &name, const QString &value) {
  _values.insert(slot(root, key, name), value);
}

void MemoryWindowsSystem::setDword(RegistryRoot root, const QString &key, const QString &name, std::uint32_t value) {
  // Strings and numbers share one table, so setting either kind replaces whatever the slot held.
  _values.insert(slot(root, key, name), value);
}

void MemoryWindowsSystem::failOn(RegistryRoot root, const QString &key, const QString &name) {
  _failing.insert(slot(root, key, name));
}

const MemoryWindowsSystem::Value *MemoryWindowsSystem::find(RegistryRoot root, const QString &key,
                                                            const QString &name) const {
  const QString id = slot(root, key, name);
  // Checked before the lookup, so a failing slot throws whether or not a value was stored for it.
  if (_failing.contains(id))
    throw AppException(QStringLiteral("registry read failed: ") + id);
  const auto it = _values.constFind(id);
  // The pointer leads into the table and holds only until the table next changes; the readers copy
  // the value at once.
  return it == _values.constEnd() ? nullptr : &*it;
}

std::optional<QString> MemoryWindowsSystem::readRawString(RegistryRoot root, const QString &key, const QString &name) {
  const Value *value = find(root, key, name);
  // A value of the other type reads like an absent one, without an error.
  if (!value || !std::holds_alternative<QString>(*value))
    return std::nullopt;
  return std::get<QString>(*value);
}

std::optional<QString> MemoryWindowsSystem::readExpandedString(RegistryRoot root, const QString &key,
                                                               const QString &name) {
  // Nothing is expanded: a stored %NAME% comes back as it is, so a test has to store the text it
  // wants to see.
  return readRawString(root, key, name);
}

std::optional<std::uint32_t> MemoryWindowsSystem::readDword(RegistryRoot root, const QString &key,
                                                            const QString &name) {
  const Value *value = find(root, key, name);
  if (!value || !std::holds_alternative<std::uint32_t>(*value))
    return std::nullopt;
  return std::get<std::uint32_t>(*value);
}

QCoro::Task<std::optional<std::uint32_t>> MemoryWindowsSystem::runElevated(QString, QString) { co_return std::nullopt; }

QCoro::Task<bool> MemoryWindowsSystem::buildCertificateChain(QByteArray) { co_return false; }

MemoryProbeSystem::MemoryProbeSystem(HostPlatform host, Environment environment)
    : _host(std::move(host)), _environment(_host.copyEnvironment(environment)) {}

QString MemoryProbeSystem::key(const QString &path) const {
  const QString normal = _host.path().normalize(path);
  return _host.isWindows() ? normal.toLower() : normal;
}

void MemoryProbeSystem::addFile(const QString &path, const QString &text, bool executable) {
  _files.insert(key(path), File{text, executable});
  addDirectory(_host.path().dirname(path));
}

void MemoryProbeSystem::addDirectory(const QString &path) {
  QString folder = path;
  // Climbing stops at the first folder already known. That is enough because a folder is only ever
  // added together with its parents: after /a/b, adding /a/b/c inserts just one entry.
  while (!_directories.contains(key(folder))) {
    _directories.insert(key(folder));
    const QString parent = _host.path().dirname(folder);
    if (key(parent) == key(folder))
      break;
    folder = parent;
  }
}

// Neither the link's own folder nor its target is created; a link to nothing makes the file and
// folder queries answer false.
void MemoryProbeSystem::addLink(const QString &path, const QString &target) { _links.insert(key(path), target); }

void MemoryProbeSystem::answer(const QString &executable, Answer answer) {
  _answers.insert(key(executable), std::move(answer));
}

void MemoryProbeSystem::answerOutput(const QString &executable, const QString &standardOutput, int exitCode) {
  answer(executable, [standardOutput, exitCode](const Call &) {
    return ProbeCommandResult{exitCode, standardOutput, QString()};
  });
}

QString MemoryProbeSystem::resolveLinks(const QString &path) const {
  QString current = path;
  // The limit ends circular links. A chain of 39 links still resolves, since the fortieth pass
  // finds no further link; with 40 or more the original path is returned.
  for (int hops = 0; hops < 40; ++hops) {
    // Only the whole path is looked up, so a link among its parent folders isn't followed.
    const auto it = _links.constFind(key(current));
    if (it == _links.constEnd())
      return current;
    // A relative target counts from the folder of the link, not from that of the first path.
    current = _host.path().join({_host.path().dirname(current), *it});
  }
  return path;
}

bool MemoryProbeSystem::isFile(const QString &path) const { return _files.contains(key(resolveLinks(path))); }

bool MemoryProbeSystem::isDirectory(const QString &path) const {
  return _directories.contains(key(resolveLinks(path)));
}

bool MemoryProbeSystem::isExecutableFile(const QString &path) const {
  const auto it = _files.constFind(key(resolveLinks(path)));
  // The stored flag alone decides, on every host; the file extension plays no part.
  return it != _files.constEnd() && it->executable;
}

std::optional<QString> MemoryProbeSystem::readText(const QString &path) const {
  const auto it = _files.constFind(key(resolveLinks(path)));
  if (it == _files.constEnd())
    return std::nullopt;
  return it->text;
}

QCoro::Task<ProbeCommandResult> MemoryProbeSystem::run(ToolCommand command, Environment environment,
                                                       std::chrono::milliseconds) {
  calls.push_back(Call{command, environment});
  // Links aren't resolved here, so an answer must be registered under the path the command is
  // started by. The time limit is ignored.
  const auto it = _answers.constFind(key(command.executable));
  if (it == _answers.constEnd())
    co_return ProbeCommandResult{};
  co_return (*it)(calls.back());
}

QCoro::Task<std::optional<QString>> MemoryProbeSystem::loginShellPath(HostPlatform host,
                                                                      std::chrono::milliseconds limit) {
  // Counted before the host is looked at, so the number covers both branches.
  ++loginShellCalls;
  if (!host.isWindows())
    co_return loginPath;
  LoginShellOptions options;
  options.timeout = limit;
  options.host = host;
  // The capture gets a pointer to this object's registry, so the object has to outlive the task.
  options.windows = &registry;
  co_return co_await captureLoginShellPath(std::move(options));
}

} // namespace tarnwick::test
