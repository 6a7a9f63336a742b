#include "core/util/studio_temp_dir.h"

#include <QDir>
#include <QFile>

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwick {

#if defined(Q_OS_LINUX)

namespace {

// A real folder (lstat: a link does not count) owned by us, with no rights
// for group or others.
bool isPrivateFolder(const QString &path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
    return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

namespace detail {

std::optional<QString> studioTempDirFrom(const QString &runtimeDir, const QString &fallbackParent) {
  if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir) && isPrivateFolder(runtimeDir))
    return QDir::cleanPath(runtimeDir);
  const QString own =
      QDir::cleanPath(fallbackParent + QStringLiteral("/tarnwick-%1").arg(::geteuid()));
  // mkdir never follows a link at the last component, so a planted link
  // makes it fail and the check below refuses it.
  if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
    return std::nullopt;
  if (!isPrivateFolder(own))
    return std::nullopt;
  return own;
}

} // namespace detail

std::optional<QString> studioTempDir() {
  return detail::studioTempDirFrom(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/tmp"));
}

#else

namespace detail {

std::optional<QString> studioTempDirFrom(const QString &, const QString &) { return std::nullopt; }

} // namespace detail

std::optional<QString> studioTempDir() { return QDir::tempPath(); }

#endif

} // namespace tarnwick
