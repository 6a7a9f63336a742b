/*
 * Reads a whole file into memory under a size bound, after making sure that it is a regular file.
 * What cannot be opened, and a folder, gives none; what is there but unsuitable throws. On Unix
 * one descriptor serves the type check, the size check and the reading, so all three concern the
 * same file even if the path is replaced meanwhile.
 */
#include "app/process/project_file.h"

#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

[[noreturn]] void refuse(const QString &path, const QString &why) {
  throw ProjectFileException(QStringLiteral("%1 %2").arg(path, why), path);
}

QString tooLarge(qint64 maxBytes) {
  return QStringLiteral("is too large to be read (over %1 KiB).").arg(maxBytes / 1024);
}

} // namespace

std::optional<QByteArray> readProjectFile(const QString &path, qint64 maxBytes) {
#if defined(Q_OS_UNIX)
  // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0)
    return std::nullopt;
  // Closes the descriptor on every way out, the throws of `refuse` included.
  struct Closer {
    int descriptor;
    ~Closer() { ::close(descriptor); }
  } closer{descriptor};
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode))
    return std::nullopt;
  if (!S_ISREG(status.st_mode))
    refuse(path, QStringLiteral("is not a regular file."));
  // Spares reading a file that already tells it is too large. A file of exactly `maxBytes` passes.
  if (status.st_size > maxBytes)
    refuse(path, tooLarge(maxBytes));
  // Files of /proc tell no size: the bound holds for what is read too.
  QByteArray bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      throw FileSystemException(QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(::strerror(errno))),
                                path);
    if (got == 0)
      return bytes;
    // Tested before the append, so `bytes` never grows past the bound.
    if (bytes.size() + got > maxBytes)
      refuse(path, tooLarge(maxBytes));
    bytes.append(buffer, got);
  }
#else
  const QFileInfo info(path);
  if (!info.exists() || info.isDir())
    return std::nullopt;
  if (!info.isFile())
    refuse(path, QStringLiteral("is not a regular file."));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  // The one extra byte tells a file of exactly `maxBytes` from a longer one without reading the
  // rest.
  const QByteArray bytes = file.read(maxBytes + 1);
  if (bytes.size() > maxBytes)
    refuse(path, tooLarge(maxBytes));
  return bytes;
#endif
}

} // namespace tarnwick
