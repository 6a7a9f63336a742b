#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::test {

// A folder whose entries the file system refuses to add, rename or delete
// until it is unlocked: immutable for root (whom modes do not stop),
// read-only for anyone else. For root a file can be locked too: nothing
// replaces, renames or writes it. `locked()` is false where neither works;
// tests skip then.
class FolderLock {
public:
  explicit FolderLock(QString folder) : _folder(std::move(folder)) { set(true); }
  ~FolderLock() { unlock(); }
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

  bool locked() const { return _locked; }
  void unlock() {
    if (_locked)
      set(false);
  }

private:
  void set(bool on) {
    const QByteArray path = QFile::encodeName(_folder);
    if (::geteuid() != 0) {
      _locked = ::chmod(path.constData(), on ? 0500 : 0700) == 0 && on;
      return;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
      ::close(fd);
    _locked = done && on;
  }

  QString _folder;
  bool _locked = false;
};

} // namespace tarnwick::test
