#pragma once

// Reading a file of a project folder. A project comes from anywhere (a clone,
// an archive, a colleague): a FIFO in it would block the reader for good, a
// device or a huge file would fill memory. Links are followed, since a
// linked pubspec or settings file is common in repositories that share them;
// what is read in the end must still be a regular file of bounded size.

#include "core/host/errors.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwick {

// Far beyond any manifest, pubspec or package list a project holds.
inline constexpr qint64 kMaxProjectFileBytes = 4 * 1024 * 1024;

// A file of the project that is there but is refused: no regular file, or
// larger than the bound. The message says which, with the path.
class ProjectFileException : public FileSystemException {
public:
  using FileSystemException::FileSystemException;
};

// The bytes of the file at `path`, or none when there is no such file or it
// cannot be opened (no access, a folder). Never blocks on the file: a FIFO,
// socket or device is refused with ProjectFileException, as is a file of
// more than `maxBytes`.
std::optional<QByteArray> readProjectFile(const QString &path, qint64 maxBytes = kMaxProjectFileBytes);

} // namespace tarnwick
