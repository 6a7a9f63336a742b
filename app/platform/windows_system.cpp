/*
 * Holds the part of the Windows services that needs no Windows call of its own: names for the
 * registry roots, fallback answers, and helpers that turn registry reads into a search path or a
 * yes/no setting. The helpers work on any WindowsSystem. With NoWindowsSystem the path is none and
 * the settings are false.
 */
#include "app/platform/windows_system.h"

#include <QStringList>

namespace tarnwick {

QString registryRootName(RegistryRoot root) {
  switch (root) {
  case RegistryRoot::currentUser:
    return QStringLiteral("currentUser");
  case RegistryRoot::localMachine:
    return QStringLiteral("localMachine");
  }
  // Reached only with a value outside the enum, such as a cast integer; registryRootToString then
  // answers "RegistryRoot." with nothing after the dot.
  return QString();
}

QString registryRootToString(RegistryRoot root) {
  return QStringLiteral("RegistryRoot.") + registryRootName(root);
}

RegistryStringRead WindowsSystem::readStoredString(RegistryRoot root, const QString &keyPath,
                                                  const QString &valueName) {
  if (const std::optional<QString> value = readRawString(root, keyPath, valueName))
    return {RegistryStringRead::State::present, *value};
  return {};
}

// Ends without suspending, so a caller that awaits it goes straight on.
QCoro::Task<std::optional<std::uint32_t>> NoWindowsSystem::runElevated(QString, QString) {
  co_return std::nullopt;
}

QCoro::Task<bool> NoWindowsSystem::buildCertificateChain(QByteArray) { co_return false; }

std::optional<QString> registryPath(WindowsSystem &system) {
  QStringList parts;
  const auto machine = system.readExpandedString(
      RegistryRoot::localMachine,
      QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"),
      QStringLiteral("Path"));
  // Empty text is skipped like a missing value, so no stray separator appears: machine "A" with an
  // empty user value gives "A", not "A;".
  if (machine && !machine->isEmpty())
    parts << *machine;
  const auto user = system.readExpandedString(RegistryRoot::currentUser,
                                              QStringLiteral("Environment"),
                                              QStringLiteral("Path"));
  if (user && !user->isEmpty())
    parts << *user;
  if (parts.isEmpty())
    return std::nullopt;
  return parts.join(QLatin1Char(';'));
}

// Compares the optional itself with 1, so a missing or unreadable value gives false, and so does
// any number other than 1.
bool longPathsEnabled(WindowsSystem &system) {
  return system.readDword(RegistryRoot::localMachine,
                          QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\FileSystem"),
                          QStringLiteral("LongPathsEnabled")) == 1u;
}

bool developerModeEnabled(WindowsSystem &system) {
  return system.readDword(
             RegistryRoot::localMachine,
             QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock"),
             QStringLiteral("AllowDevelopmentWithoutDevLicense")) == 1u;
}

// An empty optional never equals 0, so a missing policy does not count as a lock. Replacing none
// by 0 before comparing would report one wherever the policy is not set.
bool developerModeLockedByPolicy(WindowsSystem &system) {
  return system.readDword(RegistryRoot::localMachine,
                          QStringLiteral("SOFTWARE\\Policies\\Microsoft\\Windows\\Appx"),
                          QStringLiteral("AllowDevelopmentWithoutDevLicense")) == 0u;
}

} // namespace tarnwick
