/*
 * Checks spawn options and builds the child's environment map from the given variables alone. Each
 * check throws PtyArgumentError at the first problem, so later fields stay unexamined. NUL is
 * refused because a C string ends there, which would cut a path, argument or variable short.
 */
#include "ptyrelay/src/pty_spawn_options.h"

#include "ptyrelay/src/pty_exception.h"

namespace tarnwick::ptyrelay {
namespace {

const QChar nul(u'\0');

[[noreturn]] void refuse(const QString &name, const char *message, const QString &value) {
  throw PtyArgumentError(name, QString::fromLatin1(message), value);
}

} // namespace

PtyReplacedEnvironment::PtyReplacedEnvironment(
    std::initializer_list<std::pair<QString, QString>> variables) {
  for (const auto &[name, value] : variables)
    _variables.put(name, value);
}

void PtyReplacedEnvironment::validate() const {
  const QString keyName = QStringLiteral("environment key");
  for (const auto &[name, value] : _variables.entries()) {
    if (name.isEmpty())
      refuse(keyName, "must not be empty", name);
    // An environment entry is split at its first =, so a name "A=B" with value "c" would read as A
    // set to "B=c".
    if (name.contains(u'=') || name.contains(nul))
      refuse(keyName, "must not contain = or NUL bytes", name);
    if (value.contains(nul))
      refuse(QStringLiteral("environment value for ") + name, "must not contain NUL bytes", value);
  }
}

void PtySpawnOptions::validate() const {
  if (executable.isEmpty())
    refuse(QStringLiteral("executable"), "cannot be empty", executable);
  if (executable.contains(nul))
    refuse(QStringLiteral("executable"), "cannot contain NUL bytes", executable);
  for (const QString &argument : arguments)
    if (argument.contains(nul))
      refuse(QStringLiteral("arguments"), "cannot contain NUL bytes", argument);
  // Unlike the executable, an empty working directory is accepted.
  if (workingDirectory.contains(nul))
    refuse(QStringLiteral("workingDirectory"), "cannot contain NUL bytes", workingDirectory);
  size.validate();
  environment.validate();
}

std::map<QString, QString> buildEnvironment(const PtyReplacedEnvironment &environment,
                                            const HostPlatform &host) {
  environment.validate();
  std::map<QString, QString> result;
  // Windows ignores case in variable names, so they are folded to upper case there. If both Path
  // and PATH are stored, they share one key and the entry visited later wins.
  for (const auto &[name, value] : environment.variables().entries())
    result.insert_or_assign(host.isWindows() ? name.toUpper() : name, value);
  return result;
}

} // namespace tarnwick::ptyrelay
