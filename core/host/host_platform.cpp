/*
 * Answers what differs between operating systems: path rules, the home folder, environment copies
 * and program file names. The HostPlatform methods decide by the object's own _os and not by the
 * build; currentHost() alone reads the compiler's platform macros. path() supplies the rules that
 * homeFrom(), executableNames() and pathEquals() apply, and essentialEnvironment() goes through
 * copyEnvironment() to get lookups that ignore letter case.
 */
#include "core/host/host_platform.h"

#include <QDir>
#include <QHashFunctions>

namespace tarnwick {

QString hostOsName(HostOs os) {
  switch (os) {
  case HostOs::macos:
    return QStringLiteral("macos");
  case HostOs::windows:
    return QStringLiteral("windows");
  case HostOs::linux:
    return QStringLiteral("linux");
  }
  // With no default label above, compilers can warn about an enumerator without a case; this line
  // serves values outside the list.
  return QString();
}

QString hostOsToString(HostOs os) { return QStringLiteral("HostOs.") + hostOsName(os); }

namespace {

const PathContext &windowsPath() {
  static const PathContext context(PathStyle::windows, QStringLiteral("C:\\"));
  return context;
}

const PathContext &posixPath() {
  static const PathContext context(PathStyle::posix, QStringLiteral("/"));
  return context;
}

} // namespace

// A reference to the own context is valid only while some shared_ptr holds it; the two fallbacks
// are statics that last until the program ends.
const PathContext &HostPlatform::path() const {
  if (_pathContext)
    return *_pathContext;
  return isWindows() ? windowsPath() : posixPath();
}

QString HostPlatform::pathListSeparator() const {
  return isWindows() ? QStringLiteral(";") : QStringLiteral(":");
}

std::optional<QString> HostPlatform::homeFrom(const Environment &environment) const {
  std::optional<QString> value;
  if (isWindows()) {
    value = environment.get(QStringLiteral("USERPROFILE"));
    // HOME is asked only when USERPROFILE is missing; a USERPROFILE that is set but empty ends in
    // none.
    if (!value)
      value = environment.get(QStringLiteral("HOME"));
  } else {
    value = environment.get(QStringLiteral("HOME"));
  }
  // A relative home would put the studio's files, and its deletes, under
  // whatever folder the process happens to run in.
  if (!value || value->isEmpty() || !path().isAbsolute(*value))
    return std::nullopt;
  return value;
}

// Entries are set again under this host's key rule: on Windows "Path" followed by "PATH" becomes
// one entry, named "Path", with the later value.
Environment HostPlatform::copyEnvironment(const Environment &environment) const {
  Environment out(isWindows());
  for (const auto &[key, value] : environment.entries())
    out.set(key, value);
  return out;
}

Environment HostPlatform::essentialEnvironment(const Environment &environment) const {
  if (!isWindows())
    return Environment();
  static const char *const names[] = {
      "SystemRoot", "windir",       "ComSpec",      "PATHEXT",           "TEMP",
      "TMP",        "USERPROFILE",  "LOCALAPPDATA", "APPDATA",           "ProgramData",
      "ProgramFiles", "ProgramFiles(x86)", "NUMBER_OF_PROCESSORS", "PROCESSOR_ARCHITECTURE"};
  // The copy ignores letter case, so "SYSTEMROOT" is found too; the result carries the spelling
  // from the list above.
  const Environment lookup = copyEnvironment(environment);
  Environment out(true);
  for (const char *name : names) {
    const QString key = QString::fromLatin1(name);
    if (const auto value = lookup.get(key))
      out.set(key, *value);
  }
  return out;
}

QStringList HostPlatform::executableNames(const QString &name,
                                          const std::optional<QString> &pathExt) const {
  if (!isWindows() || !path().extension(name).isEmpty())
    return {name};
  // An unset and an empty pathExt both get the default list. The order of the list is kept: "dart"
  // with ".COM;.EXE" gives "dart.com", then "dart.exe".
  QString exts = pathExt.value_or(QString());
  if (exts.isEmpty())
    exts = QStringLiteral(".COM;.EXE;.BAT;.CMD");
  QStringList out;
  for (const QString &piece : exts.split(QLatin1Char(';'))) {
    if (!piece.isEmpty())
      out << name + piece.toLower();
  }
  return out;
}

QString HostPlatform::installedExecutableName() const {
  return isWindows() ? QStringLiteral("brevix.bat") : QStringLiteral("brevix");
}

QString HostPlatform::dartExecutableName() const {
  return isWindows() ? QStringLiteral("dart.exe") : QStringLiteral("dart");
}

QString HostPlatform::flutterLauncherName() const {
  return isWindows() ? QStringLiteral("flutter.bat") : QStringLiteral("flutter");
}

// Unlike PathContext::equals(), this does not resolve against the current folder, so a relative
// path never equals an absolute one on a POSIX host.
bool HostPlatform::pathEquals(const QString &a, const QString &b) const {
  const PathContext &p = path();
  const QString na = p.normalize(a);
  const QString nb = p.normalize(b);
  return isWindows() ? na.toLower() == nb.toLower() : na == nb;
}

QString HostPlatform::toString() const {
  return QStringLiteral("HostPlatform(") + hostOsName(_os) + QLatin1Char(')');
}

// Hashes the system alone, because operator== ignores the path context and equal hosts must have
// equal hashes.
size_t qHash(const HostPlatform &host, size_t seed) noexcept {
  return ::qHash(int(host.os()), seed);
}

const HostPlatform &currentHost() {
#if defined(_WIN32)
  constexpr HostOs os = HostOs::windows;
  constexpr PathStyle style = PathStyle::windows;
#elif defined(__APPLE__)
  constexpr HostOs os = HostOs::macos;
  constexpr PathStyle style = PathStyle::posix;
#else
  constexpr HostOs os = HostOs::linux;
  constexpr PathStyle style = PathStyle::posix;
#endif
  // The working folder is taken once, at the first call; a later change of folder does not reach
  // this context. QDir answers with "/" on Windows too, hence the conversion.
  static const HostPlatform host(
      os, std::make_shared<const PathContext>(style, QDir::toNativeSeparators(QDir::currentPath())));
  return host;
}

std::optional<QString> homeDirectory() {
  return currentHost().homeFrom(Environment::system(currentHost().isWindows()));
}

} // namespace tarnwick
