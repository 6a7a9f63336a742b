/*
 * Works out which package manager a Linux distribution uses from its os-release text, and builds
 * the install command to show for missing programs. packageManagerFor parses the text and tries
 * the distribution ids in turn; its answer then goes into linuxInstallCommand, which joins the
 * manager's prefix with the translated package names. Nothing here reads a file or runs a command.
 */
#include "app/toolchain/linux_packages.h"

#include <QRegularExpression>

namespace tarnwick {

QString installPrefix(LinuxPackageManager manager) {
  switch (manager) {
  case LinuxPackageManager::apt:
    return QStringLiteral("sudo apt install");
  case LinuxPackageManager::pacman:
    return QStringLiteral("sudo pacman -S --needed");
  case LinuxPackageManager::dnf:
    return QStringLiteral("sudo dnf install");
  case LinuxPackageManager::zypper:
    return QStringLiteral("sudo zypper install");
  }
  // Reached only by a value outside the enumerators.
  return QString();
}

namespace {

QString unquoted(const QString &value) {
  if (value.size() < 2)
    return value;
  // Only a matching pair is taken off, so "arch' stays as it is. Backslash escapes inside the
  // quotes are kept.
  for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')}) {
    if (value.front() == quote && value.back() == quote)
      return value.mid(1, value.size() - 2);
  }
  return value;
}

std::optional<LinuxPackageManager> managerOfId(const QString &id) {
  if (id == QLatin1String("debian") || id == QLatin1String("ubuntu"))
    return LinuxPackageManager::apt;
  if (id == QLatin1String("arch"))
    return LinuxPackageManager::pacman;
  if (id == QLatin1String("fedora") || id == QLatin1String("rhel") || id == QLatin1String("centos"))
    return LinuxPackageManager::dnf;
  // The prefix test also takes in ids such as opensuse-leap and opensuse-tumbleweed.
  if (id == QLatin1String("suse") || id == QLatin1String("opensuse") || id == QLatin1String("sles") ||
      id.startsWith(QLatin1String("opensuse")))
    return LinuxPackageManager::zypper;
  return std::nullopt;
}

} // namespace

QHash<QString, QString> parseOsRelease(const QString &text) {
  QHash<QString, QString> out;
  for (const QString &raw : text.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
      continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips a line without an equals sign and one with an empty key. The first sign splits the
    // line, so A="b=c" gives A the value b=c.
    if (eq <= 0)
      continue;
    out.insert(line.left(eq), unquoted(line.mid(eq + 1)));
  }
  return out;
}

std::optional<LinuxPackageManager> packageManagerFor(const QString &text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const auto fields = parseOsRelease(text);
  // ID goes first, so it wins over the related distributions. An unknown ID with ID_LIKE="rhel
  // fedora" gives dnf through rhel.
  QStringList ids{fields.value(QStringLiteral("ID"))};
  ids += fields.value(QStringLiteral("ID_LIKE")).split(blanks, Qt::SkipEmptyParts);
  for (const QString &id : ids)
    if (const auto manager = managerOfId(id))
      return manager;
  return std::nullopt;
}

QStringList linuxPackageNames(const QStringList &missing, std::optional<LinuxPackageManager> manager) {
  QStringList out;
  for (const QString &command : missing)
    out << (command == QLatin1String("xz") && manager == LinuxPackageManager::apt ? QStringLiteral("xz-utils")
                                                                                  : command);
  return out;
}

std::optional<QString> linuxInstallCommand(const QStringList &missing,
                                           std::optional<LinuxPackageManager> manager) {
  if (!manager || missing.isEmpty())
    return std::nullopt;
  // For git and xz with apt this gives "sudo apt install git xz-utils".
  return installPrefix(*manager) + QLatin1Char(' ') + linuxPackageNames(missing, manager).join(QLatin1Char(' '));
}

} // namespace tarnwick
