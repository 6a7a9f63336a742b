#include "app/toolchain/downloads.h"
#include "core/util/fs_path.h"

#include "app/toolchain/install_plan.h"
#include "app/platform/process_run.h"
#include "core/async/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QStorageInfo>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <openssl/evp.h>

#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <filesystem>
#include <system_error>

namespace tarnwick {

using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kReportBytes = 1024 * 1024;
constexpr auto kReportInterval = 100ms;
// The body is copied into blocks of this size that the workers hash and
// write; reading waits while more than kBlocksInFlight are not done. The
// blocks are used again, so the body passes through a few MiB that stay in
// the cache instead of through fresh memory.
constexpr qsizetype kBlockBytes = 1024 * 1024;
constexpr size_t kBlocksInFlight = 8;

const QString kStale = QStringLiteral("Stale partial download; retrying.");


// SHA-256 on a worker thread, fed in order, and optionally the file the
// body goes to, written on another: hashing and writing run beside the
// body's arrival instead of after it, and the reading coroutine only hands
// pieces over. Each chain is a pool of one thread, which runs its jobs in
// the order they came (no future continuations: Qt 6.4's could crash when a
// continuation was attached as its parent finished). Work still queued when
// the pipeline goes away is skipped; the destructor waits for the batch in
// hand, so nothing writes to the file after it.
class Sha256Pipeline {
public:
  Sha256Pipeline() : _state(std::make_shared<State>()) {
    for (QThreadPool *pool : {&_hashPool, &_writePool})
      pool->setMaxThreadCount(1);
    _state->context = EVP_MD_CTX_new();
    if (!_state->context || EVP_DigestInit_ex(_state->context, EVP_sha256(), nullptr) != 1)
      _state->fail(QStringLiteral("SHA-256 is not available"));
  }
  ~Sha256Pipeline() {
    _state->abandoned = true;
    _hashPool.waitForDone();
    _writePool.waitForDone();
  }
  Sha256Pipeline(const Sha256Pipeline &) = delete;
  Sha256Pipeline &operator=(const Sha256Pipeline &) = delete;

  // Every piece added from now on is also appended to `file` (open for
  // writing), which the pipeline keeps and closes.
  void writeTo(std::unique_ptr<QFile> file) {
    flush();
    _state->sink = std::move(file);
  }

  // The first `length` bytes of the file go before anything added later.
  void addFile(const QString &path, qint64 length) {
    flush();
    _hashTail = run(_hashPool, [path, length](State &state) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        state.fail(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        return;
      }
      QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
      qint64 left = length;
      while (left > 0 && !state.stopped()) {
        const qint64 n = file.read(block.data(), std::min<qint64>(left, block.size()));
        if (n <= 0) {
          state.fail(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
          return;
        }
        EVP_DigestUpdate(state.context, block.constData(), size_t(n));
        left -= n;
      }
    });
    _inFlight.push_back({_hashTail, _writeTail, nullptr});
  }

  // The free end of the current block, where the next bytes of the body go.
  std::span<char> room() {
    if (!_block) {
      if (_free.empty()) {
        _block.reset(new char[size_t(kBlockBytes)]);
      } else {
        _block = std::move(_free.back());
        _free.pop_back();
      }
      _used = 0;
    }
    return {_block.get() + _used, size_t(kBlockBytes - _used)};
  }

  // The first `n` bytes of room() belong to the body.
  void commit(qsizetype n) {
    const char *data = _block.get() + _used;
    // Written at once, so the file holds what arrived; hashed by the block.
    if (_state->sink) {
      _writeTail = run(_writePool, [data, n](State &state) {
        if (state.sink->write(data, n) != n)
          state.fail(QStringLiteral("Could not write %1: %2").arg(state.sink->fileName(), state.sink->errorString()),
                     true);
      });
    }
    _used += n;
    if (_used == kBlockBytes)
      flush();
  }

  // Whether keepUp() has anything to do: a batch is done or the workers are
  // far behind. Checked first, so most pieces start no coroutine.
  bool behind() const {
    return !_inFlight.empty() && (_inFlight.front().done() || _inFlight.size() > kBlocksInFlight);
  }

  // Waits while the workers are far behind, so a fast body is not piled up
  // in memory; throws FileSystemException once a write failed.
  QCoro::Task<void> keepUp() {
    while (behind()) {
      QFuture<void> hashed = _inFlight.front().hashed;
      co_await hashed;
      QFuture<void> written = _inFlight.front().written;
      co_await written;
      if (_inFlight.front().block && _free.size() < kBlocksInFlight)
        _free.push_back(std::move(_inFlight.front().block));
      _inFlight.pop_front();
    }
    throwIfWriteFailed();
  }

  // Every piece added so far is in the file, for a later attempt to resume
  // from; hashing is left. Throws FileSystemException when a write failed.
  QCoro::Task<void> keepWritten() {
    flush();
    QFuture<void> written = _writeTail;
    co_await written;
    throwIfWriteFailed();
    if (_state->sink)
      _state->sink->close();
  }

  // Every piece written; the lower-case hexadecimal digest. Throws
  // FileSystemException when a file could not be read or written.
  QCoro::Task<QByteArray> finish() {
    flush();
    QFuture<void> written = _writeTail;
    co_await written;
    throwIfWriteFailed();
    if (_state->sink)
      _state->sink->close();
    _hashTail = run(_hashPool, [](State &state) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      if (EVP_DigestFinal_ex(state.context, digest, &length) == 1)
        state.hex = QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
      else
        state.fail(QStringLiteral("SHA-256 failed"));
    });
    QFuture<void> last = _hashTail;
    co_await last;
    if (const std::optional<QString> error = _state->failure())
      throw FileSystemException(*error);
    co_return _state->hex;
  }

private:
  struct State {
    EVP_MD_CTX *context = nullptr;
    std::unique_ptr<QFile> sink;
    std::atomic<bool> abandoned = false;
    std::atomic<bool> failed = false;
    // Written by the hashing worker, read once its future has finished.
    QByteArray hex;
    bool stopped() const { return abandoned || failed; }
    // The first failure wins.
    void fail(QString message, bool inWrite = false) {
      const std::lock_guard lock(mutex);
      if (!error) {
        error = std::move(message);
        writeFailed = inWrite;
      }
      failed = true;
    }
    std::optional<QString> failure() const {
      const std::lock_guard lock(mutex);
      return error;
    }
    std::optional<QString> writeFailure() const {
      const std::lock_guard lock(mutex);
      return writeFailed ? error : std::nullopt;
    }
    ~State() { EVP_MD_CTX_free(context); }

  private:
    mutable std::mutex mutex;
    std::optional<QString> error;
    bool writeFailed = false;
  };
  struct Batch {
    QFuture<void> hashed;
    QFuture<void> written;
    // Read by the workers until both futures have finished.
    std::unique_ptr<char[]> block;
    bool done() const { return hashed.isFinished() && written.isFinished(); }
  };

  void throwIfWriteFailed() const {
    if (const std::optional<QString> error = _state->writeFailure())
      throw FileSystemException(*error, _state->sink->fileName());
  }

  void flush() {
    if (!_block || _used == 0)
      return;
    const char *data = _block.get();
    const qsizetype length = _used;
    _hashTail = run(_hashPool, [data, length](State &state) {
      EVP_DigestUpdate(state.context, data, size_t(length));
    });
    // The write tail covers every write from this block.
    _inFlight.push_back({_hashTail, _writeTail, std::move(_block)});
    _used = 0;
  }

  // Runs `work` on the chain's thread after the jobs before it, unless the
  // pipeline was abandoned or failed meanwhile.
  template <typename F> QFuture<void> run(QThreadPool &pool, F work) {
    return QtConcurrent::run(&pool, [state = _state, work = std::move(work)] {
      if (!state->stopped())
        work(*state);
    });
  }

  // Declared first, destroyed last: their threads may still hold the state.
  QThreadPool _hashPool;
  QThreadPool _writePool;
  std::shared_ptr<State> _state;
  QFuture<void> _hashTail = QtFuture::makeReadyFuture();
  QFuture<void> _writeTail = QtFuture::makeReadyFuture();
  std::deque<Batch> _inFlight;
  std::vector<std::unique_ptr<char[]>> _free;
  std::unique_ptr<char[]> _block;
  qsizetype _used = 0;
};

QCoro::Task<QByteArray> sha256OfFile(QString path) {
  const QFileInfo info(path);
  if (!info.isFile())
    throw FileSystemException(QStringLiteral("%1 is not a file").arg(path), path);
  Sha256Pipeline pipeline;
  pipeline.addFile(path, info.size());
  co_return co_await pipeline.finish();
}

// Whether a 206 answer's Content-Range ("bytes 100-199/200") starts at `offset`.
bool rangeStartsAt(const std::optional<QByteArray> &contentRange, qint64 offset) {
  if (!contentRange)
    return false;
  const QByteArray text = contentRange->trimmed();
  if (!text.startsWith("bytes "))
    return false;
  const qsizetype dash = text.indexOf('-');
  if (dash < 0)
    return false;
  bool ok = false;
  const qlonglong start = text.mid(6, dash - 6).trimmed().toLongLong(&ok);
  return ok && start == offset;
}

} // namespace

namespace {

// Settles `done` once `task` has ended, however it ended.
QCoro::Task<void> settleAfter(QCoro::Task<void> task, OneShot<void> done) {
  try {
    co_await std::move(task);
  } catch (...) {
    done.settle();
    throw;
  }
  done.settle();
}

} // namespace

QCoro::Task<void> waitOnEventLoop(std::chrono::milliseconds duration) {
  OneShot<void> done;
  QObject context;
  singleShotAfter(duration, &context, [done] { done.settle(); });
  co_await done;
}

UnpackCommand unpackCommand(const HostPlatform &host, const Environment &environment, const QString &archive,
                            const QString &folder) {
  if (host.isWindows()) {
    const QString root = environment.value(QStringLiteral("SystemRoot"));
    const QString tar = host.path().join(
        {root.isEmpty() ? QStringLiteral("C:\\Windows") : root, QStringLiteral("System32"), QStringLiteral("tar.exe")});
    return {tar, {QStringLiteral("-xf"), archive, QStringLiteral("-C"), folder}};
  }
  if (archive.endsWith(QStringLiteral(".tar.xz")))
    return {QStringLiteral("/usr/bin/tar"), {QStringLiteral("-xJf"), archive, QStringLiteral("-C"), folder}};
  return {QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), archive, QStringLiteral("-d"), folder}};
}

Downloads::Downloads(std::shared_ptr<HttpClient> client, ToolchainPaths paths)
    : Downloads(std::move(client), std::move(paths), Options()) {}

Downloads::Downloads(std::shared_ptr<HttpClient> client, ToolchainPaths paths, Options options)
    : _client(std::move(client)), _paths(std::move(paths)), _options(std::move(options)) {}

QCoro::Task<void> Downloads::download(CancelTokenPtr token, std::int64_t expectedSize, DownloadProgress progress,
                                      QString target, QUrl url, std::optional<QString> expectedSha256) {
  if (_known && _known->path == target)
    _known.reset();
  if (token && token->cancelled())
    throw InstallCancelled();
  if (expectedSha256 && QFileInfo(target).isFile()) {
    std::optional<QByteArray> existing;
    try {
      QCoro::Task<QByteArray> hashing = sha256OfFile(target);
      existing = co_await std::move(hashing);
    } catch (const std::exception &) {
    }
    if (existing && *existing == expectedSha256->toLower().toLatin1()) {
      remember(target, *existing);
      const qint64 size = QFileInfo(target).size();
      if (progress)
        progress(size, size);
      co_return;
    }
    deleteQuietly(target);
  }

  const QString part = target + QStringLiteral(".part");
  QString lastError;
  for (int attempt = 1;; ++attempt) {
    if (token && token->cancelled())
      throw InstallCancelled();
    bool cancelled = false;
    try {
      QCoro::Task<void> once = downloadOnce(token, expectedSize, progress, target, url, part);
      co_await std::move(once);
      co_return;
    } catch (const InstallCancelled &) {
      cancelled = true;
    } catch (const std::exception &error) {
      lastError = errorText(error);
    }
    // A cancel that cut the attempt short is no failed attempt.
    if (cancelled || (token && token->cancelled()))
      throw InstallCancelled();
    if (attempt == 3)
      throw ToolInstallException(QStringLiteral("Download failed. Check your internet connection and try again."),
                                 lastError);
    QCoro::Task<void> pause = pauseUnlessCancelled(attempt == 1 ? 1s : 3s, token);
    co_await std::move(pause);
  }
}

QCoro::Task<void> Downloads::pauseUnlessCancelled(std::chrono::milliseconds duration, CancelTokenPtr token) {
  if (!token) {
    QCoro::Task<void> pause = _options.wait(duration);
    co_await std::move(pause);
    co_return;
  }
  // The pause goes on unawaited after a cancel; its end is dropped.
  OneShot<void> over;
  const CancelToken::Hook endOnCancel = token->onCancel([over] { over.settle(); });
  detach(settleAfter(_options.wait(duration), over), QStringLiteral("download pause"));
  co_await over;
}

QCoro::Task<void> Downloads::downloadOnce(CancelTokenPtr token, std::int64_t expectedSize, DownloadProgress progress,
                                          QString target, QUrl url, QString part) {
  const QFileInfo partInfo(part);
  qint64 offset = partInfo.isFile() ? partInfo.size() : 0;

  HttpRequest request(QByteArrayLiteral("GET"), url);
  // One attempt is one GET: a request sent again behind this loop's back
  // would be an attempt without its count and its pause.
  request.once = true;
  request.timeout = _options.inactivityLimit;
  // The cancel ends the transfer in whatever it waits for: the connection,
  // the response head, or a stalled body that brings no piece to look at
  // the token after.
  request.cancel = std::make_shared<HttpCancel>();
  const CancelToken::Hook abortOnCancel =
      token ? token->onCancel([cancel = request.cancel] { cancel->cancel(); }) : nullptr;
  // Byte ranges and lengths are about the file itself, never a re-encoding.
  request.setHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
  if (offset > 0)
    request.setHeader(QByteArrayLiteral("Range"), "bytes=" + QByteArray::number(offset) + "-");

  auto hash = std::make_unique<Sha256Pipeline>();
  if (offset > 0)
    hash->addFile(part, offset); // while the request is on its way
  InstallTime lastReportAt = _options.clock();

  QCoro::Task<std::unique_ptr<HttpResponse>> sending = _client->send(request);
  const std::unique_ptr<HttpResponse> response = co_await std::move(sending);
  const int status = response->statusCode();
  if (status == 416 || (status == 206 && !rangeStartsAt(response->header("content-range"), offset))) {
    response->cancel();
    deleteQuietly(part);
    throw ToolInstallException(kStale);
  }
  if (status == 200 && offset > 0) {
    offset = 0;
    hash = std::make_unique<Sha256Pipeline>();
  } else if (status != 200 && status != 206) {
    response->cancel();
    throw ToolInstallException(QStringLiteral("Unexpected status %1.").arg(status));
  }
  // A client that does not end the request answers the cancel here.
  HttpResponse *transfer = response.get();
  const CancelToken::Hook cancelBody = token ? token->onCancel([transfer] { transfer->cancel(); }) : nullptr;
  const std::optional<std::int64_t> length = announcedLength(*response);
  const std::int64_t total = length ? offset + *length : expectedSize;

  auto file = std::make_unique<QFile>(part);
  const QIODevice::OpenMode mode =
      QIODevice::WriteOnly | QIODevice::Unbuffered | (offset == 0 ? QIODevice::Truncate : QIODevice::Append);
  if (!file->open(mode)) {
    response->cancel();
    throw FileSystemException(QStringLiteral("Could not open %1: %2").arg(part, file->errorString()), part);
  }
  hash->writeTo(std::move(file));

  std::int64_t received = offset;
  std::int64_t lastReported = offset;
  // A resumed download shows what it already has at once, not a MiB later.
  if (progress && offset > 0) {
    progress(offset, total);
    lastReportAt = _options.clock();
  }
  const auto reportIfDue = [&] {
    const InstallTime now = _options.clock();
    if (now - lastReportAt < kReportInterval || received - lastReported < kReportBytes)
      return false;
    progress(received, total);
    lastReportAt = now;
    lastReported = received;
    return true;
  };
  // A burst that arrives within the interval and then stalls is still
  // reported once the interval has passed, not only with the next piece.
  // Declared after what it reads, so it goes first.
  QTimer trailing;
  trailing.setInterval(kReportInterval);
  QObject::connect(&trailing, &QTimer::timeout, [&] {
    if (reportIfDue())
      trailing.stop();
  });
  // A body that breaks off leaves all it brought in the part file.
  std::exception_ptr failure;
  bool cancelled = false;
  while (true) {
    const std::span<char> room = hash->room();
    std::optional<qint64> n;
    try {
      QCoro::Task<std::optional<qint64>> reading = response->readInto(room.data(), qint64(room.size()));
      n = co_await std::move(reading);
    } catch (...) {
      failure = std::current_exception();
    }
    if (token && token->cancelled()) {
      response->cancel();
      cancelled = true;
      failure = nullptr;
      break;
    }
    if (failure || !n)
      break;
    if (total > 0 && received + *n > total) {
      response->cancel();
      hash.reset(); // closes the part file
      deleteQuietly(part);
      throw ToolInstallException(QStringLiteral("The server sent more than the %1 bytes it announced.").arg(total));
    }
    hash->commit(qsizetype(*n));
    received += *n;
    if (progress) {
      if (reportIfDue())
        trailing.stop();
      else if (received - lastReported >= kReportBytes && !trailing.isActive())
        trailing.start();
    }
    if (hash->behind()) {
      QCoro::Task<void> keepingUp = hash->keepUp();
      co_await std::move(keepingUp);
    }
  }
  trailing.stop();
  const bool cutShort = length && received < total;
  if (failure || cancelled || cutShort) {
    QCoro::Task<void> saving = hash->keepWritten();
    co_await std::move(saving);
    if (cancelled)
      throw InstallCancelled();
    if (failure)
      std::rethrow_exception(failure);
    throw ToolInstallException(QStringLiteral("The connection ended after %1 of %2 bytes.").arg(received).arg(total));
  }
  if (progress)
    progress(received, total);
  QCoro::Task<QByteArray> finishing = hash->finish();
  QByteArray digest = co_await std::move(finishing);
  hash.reset();
  deleteQuietly(target);
  if (!QFile::rename(part, target))
    throw FileSystemException(QStringLiteral("Could not move %1 to %2").arg(part, target), target);
  remember(target, std::move(digest));
}

void Downloads::remember(const QString &path, QByteArray hex) {
  const QFileInfo info(path);
  _known = KnownDigest{path, info.size(), info.lastModified(), std::move(hex)};
}

std::optional<QByteArray> Downloads::knownDigest(const QString &path) const {
  if (!_known || _known->path != path)
    return std::nullopt;
  const QFileInfo info(path);
  if (!info.isFile() || info.size() != _known->size || info.lastModified() != _known->modified)
    return std::nullopt;
  return _known->hex;
}

QCoro::Task<void> Downloads::verify(QString file, QString expectedSha256) {
  std::optional<QByteArray> digest = knownDigest(file);
  if (!digest) {
    QCoro::Task<QByteArray> hashing = sha256OfFile(file);
    digest = co_await std::move(hashing);
  }
  if (*digest == expectedSha256.toLower().toLatin1())
    co_return;
  deleteQuietly(file);
  if (_known && _known->path == file)
    _known.reset();
  throw ToolInstallException(QStringLiteral(
      "The download was corrupted. Try again \u2014 if it keeps failing, check for a proxy that modifies downloads."));
}

void Downloads::checkDiskSpace(const QString &folder, std::int64_t size) const {
  const auto known = knownSize(size);
  if (!known || *known <= 0)
    return;
  const auto free = _options.freeBytes(folder);
  if (free && *free < 3 * *known)
    throw ToolInstallException(
        QStringLiteral("Not enough disk space: needs %1, %2 free.").arg(mb(3 * *known), mb(*free)));
}

std::optional<std::int64_t> Downloads::freeBytes(const QString &path) {
  const QStorageInfo storage(path);
  if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0)
    return std::nullopt;
  return storage.bytesAvailable();
}

QString Downloads::mb(std::int64_t bytes) {
  // Halves away from zero.
  const std::int64_t whole = bytes / 1000000;
  const std::int64_t rest = bytes % 1000000;
  const std::int64_t rounded = whole + (rest >= 500000 ? 1 : rest <= -500000 ? -1 : 0);
  return QString::number(rounded) + QStringLiteral(" MB");
}

void Downloads::checkTarget(const QString &folder, const std::optional<RecordedInstall> &recorded) const {
  const std::filesystem::path path = fsPath(folder);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found)
    return;
  if (recorded && _paths.host().pathEquals(recorded->path.value_or(QString()), folder))
    return;
  // Only a real, empty folder is taken for a leftover; a link or a file is
  // someone else's.
  if (!error && std::filesystem::is_directory(status) && std::filesystem::is_empty(path, error) && !error) {
    if (std::filesystem::remove(path, error))
      return;
    throw FileSystemException(
        QStringLiteral("Could not remove %1: %2").arg(folder, QString::fromStdString(error.message())), folder);
  }
  throw ToolInstallException(
      pretty(folder) +
      QStringLiteral(" already exists, and Tarnwick did not put it there. Move it somewhere else and try again."));
}

QString Downloads::pretty(const QString &path) const {
  const PathContext &rules = _paths.host().path();
  if (!_paths.home().isEmpty() && rules.isWithin(_paths.home(), path))
    return QStringLiteral("~/") + rules.relative(path, _paths.home());
  return path;
}

QCoro::Task<void> Downloads::renameWithRetry(QString folder, QString newPath) {
  for (int failures = 0;;) {
    std::error_code error;
    std::filesystem::rename(fsPath(folder), fsPath(newPath), error);
    if (!error)
      co_return;
    ++failures;
    if (!_paths.host().isWindows() || failures == 5)
      throw FileSystemException(QStringLiteral("Could not rename %1 to %2: %3")
                                    .arg(folder, newPath, QString::fromStdString(error.message())),
                                folder);
    QCoro::Task<void> pause = _options.wait(std::chrono::seconds(failures));
    co_await std::move(pause);
  }
}

QCoro::Task<void> Downloads::unzip(QString archive, QString folder) {
  if (!QDir().mkpath(folder))
    throw FileSystemException(QStringLiteral("Could not create %1").arg(folder), folder);
  const UnpackCommand command =
      unpackCommand(_paths.host(), Environment::system(_paths.host().isWindows()), archive, folder);
  ProcessRun run;
  run.program = command.program;
  run.arguments = command.arguments;
  QCoro::Task<ProcessEnd> running = runToEnd(std::move(run));
  const ProcessEnd end = co_await std::move(running);
  if (end.exitCode != 0)
    throw ToolInstallException::fromOutput(QStringLiteral("Could not unpack Flutter."),
                                           end.started ? QString::fromLocal8Bit(end.standardError) : end.startError);
}

QString Downloads::stamp() const { return QString::number(_options.clock().time_since_epoch().count()); }

void Downloads::deleteQuietly(const QString &path) {
  std::error_code error;
  std::filesystem::remove_all(fsPath(path), error);
}

void Downloads::deleteLinkSafe(const QString &path) {
  std::error_code error;
  std::filesystem::remove_all(fsPath(path), error);
  if (error)
    throw FileSystemException(
        QStringLiteral("Could not delete %1: %2").arg(path, QString::fromStdString(error.message())), path);
}

} // namespace tarnwick
