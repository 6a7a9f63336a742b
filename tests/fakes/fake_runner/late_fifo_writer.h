#pragma once

// A FIFO in a project folder, as a hostile folder holds one. A reader that
// opens it blocking would wait for good: after `bound` a writer comes and
// goes, so such a reader gets an empty file late and the test ends.

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::test {

class LateFifoWriter {
public:
  explicit LateFifoWriter(const QString &path, std::chrono::milliseconds bound = std::chrono::seconds(5))
      : _path(QFile::encodeName(path)) {
    _made = ::mkfifo(_path.constData(), 0600) == 0;
    _thread = std::thread([this, bound] {
      std::unique_lock lock(_mutex);
      if (_done.wait_for(lock, bound, [this] { return _finished; }))
        return;
      // Succeeds only while a reader has it open, blocked or not.
      const int descriptor = ::open(_path.constData(), O_WRONLY | O_NONBLOCK);
      if (descriptor >= 0)
        ::close(descriptor);
    });
  }
  ~LateFifoWriter() {
    {
      std::lock_guard lock(_mutex);
      _finished = true;
    }
    _done.notify_all();
    _thread.join();
    ::unlink(_path.constData());
  }
  LateFifoWriter(const LateFifoWriter &) = delete;
  LateFifoWriter &operator=(const LateFifoWriter &) = delete;

  bool made() const { return _made; }

private:
  QByteArray _path;
  bool _made = false;
  std::mutex _mutex;
  std::condition_variable _done;
  bool _finished = false;
  std::thread _thread;
};

} // namespace tarnwick::test
