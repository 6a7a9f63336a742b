/*
 * Fetches an update for the running AppImage, checks it and swaps it in. download() admits one
 * transfer at a time; transfer() writes the body to a part file beside the AppImage, checks its
 * length and Ed25519 signature, and returns a VerifiedUpdate that records the file's identity.
 * install() refuses a file that no longer matches that record, renames it over the AppImage and
 * relaunches. Between the two the part file is the caller's, to pass to install() or discard(). A
 * cancelled download returns no value; a failed one throws.
 */
#include "app/update/linux/linux_updater.h"

#include "app/platform/linux/running_app_image.h"
#include "core/async/async.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TARNWICK_UPDATE_PUBLIC_KEY
#define TARNWICK_UPDATE_PUBLIC_KEY ""
#endif
#ifndef TARNWICK_LINUX_UPDATE_FEED
#define TARNWICK_LINUX_UPDATE_FEED ""
#endif

namespace tarnwick {

namespace {

const QString kAutomatic = QStringLiteral("linux.updates.automatic");
const QString kLastCheck = QStringLiteral("linux.updates.last_check");
const QString kSkippedBuild = QStringLiteral("linux.updates.skipped_build");
// Five redirects are followed, so there are six requests at most: at hop 5 another redirect fails
// the download.
constexpr int kMaxRedirects = 5;

QByteArray native(const QString &path) { return QFile::encodeName(path); }
QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Surrounding white space is dropped; malformed text gives none instead of a partly decoded value.
// Callers check the decoded size themselves.
std::optional<QByteArray> decodeBase64(const QString &text) {
  const auto result = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
    return std::nullopt;
  return result.decoded;
}

[[noreturn]] void failDownload(const QString &reason) {
  throw LinuxUpdateException(QStringLiteral("The download failed: ") + reason);
}

// The part file: closed and removed unless the download hands it on.
class PartFile {
public:
  PartFile(int fd, QString path) : _fd(fd), _path(std::move(path)) {}
  ~PartFile() {
    if (_fd >= 0)
      ::close(_fd);
    if (!_kept)
      ::unlink(native(_path).constData());
  }
  PartFile(const PartFile &) = delete;
  PartFile &operator=(const PartFile &) = delete;
  int fd() const { return _fd; }
  // Hands the file on: the descriptor is closed here and set to -1, so the destructor neither
  // closes it twice nor removes the file. fd() is of no use after this.
  void keep() {
    ::close(std::exchange(_fd, -1));
    _kept = true;
  }

private:
  int _fd;
  QString _path;
  bool _kept = false;
};

void writeChunk(int fd, const QByteArray &chunk) {
  qsizetype done = 0;
  while (done < chunk.size()) {
    // write() may take less than asked: of 1000 bytes it may take 600, and the next turn offers
    // the other 400. An interrupted call is repeated; a write of 0 bytes sets no errno and is
    // reported as a full disk.
    const ssize_t n = ::write(fd, chunk.constData() + done, size_t(chunk.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      failDownload(systemError(n < 0 ? errno : ENOSPC));
    done += n;
  }
}

// Reads the whole file through the descriptor it was written with, so the
// bytes verified are the bytes of that file.
QByteArray readThrough(int fd, qint64 size) {
  QByteArray content(qsizetype(size), Qt::Uninitialized);
  qint64 done = 0;
  while (done < size) {
    // pread() takes its own offset, as the descriptor's position is at the end after the writing.
    // An error or an early end gives an empty array, never a partly filled one.
    const ssize_t n = ::pread(fd, content.data() + done, size_t(size - done), off_t(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return {};
    done += n;
  }
  return content;
}

// Waits for `op` or the cancellation, whichever ends first; none for the
// cancellation. A value that arrives after the cancellation goes to `late`.
template <typename T>
QCoro::Task<std::optional<T>> orCancelled(QCoro::Task<T> op, UpdateCancellation cancellation,
                                          std::function<void(T &)> late = {}) {
  struct Race {
    OneShot<bool> first; // true: the operation
    std::optional<T> value;
    std::exception_ptr error;
    bool abandoned = false;
    std::function<void(T &)> late;
  };
  // Shared by this function and the two detached tasks, because the one that loses the race may
  // still run after this function has returned.
  auto race = std::make_shared<Race>();
  race->late = std::move(late);
  if (cancellation.isCancelled())
    co_return std::nullopt;
  // The lambdas capture nothing and take what they need as parameters: those are kept in the
  // coroutine's frame, while captures would die with the temporary closure.
  detach(
      [](QCoro::Task<T> op, std::shared_ptr<Race> race) -> QCoro::Task<void> {
        try {
          T value = co_await std::move(op);
          if (race->abandoned) {
            if (race->late)
              race->late(value);
            co_return;
          }
          race->value.emplace(std::move(value));
        } catch (...) {
          if (race->abandoned)
            co_return; // a late failure is of no interest
          race->error = std::current_exception();
        }
        // Comes after the value or error is stored, as this is what wakes the waiter.
        race->first.settle(true);
      }(std::move(op), race),
      QStringLiteral("LinuxUpdater"));
  detach(
      [](UpdateCancellation cancellation, std::shared_ptr<Race> race) -> QCoro::Task<void> {
        co_await cancellation.completion();
        race->first.settle(false);
      }(cancellation, race),
      QStringLiteral("LinuxUpdater"));
  const bool operationFirst = co_await race->first;
  if (!operationFirst) {
    race->abandoned = true;
    co_return std::nullopt;
  }
  if (race->error)
    std::rethrow_exception(race->error);
  co_return std::move(race->value);
}

// `limit` covers the wait for the response head alone. Running out of time becomes an HttpError of
// kind timeout, which transfer() words as a download that stopped answering.
QCoro::Task<std::unique_ptr<HttpResponse>> sendWithin(std::shared_ptr<HttpClient> http, HttpRequest request,
                                                      std::chrono::milliseconds limit) {
  auto sent = http->send(std::move(request));
  auto head = co_await withTimeout(std::move(sent), limit);
  if (!head)
    throw HttpError(HttpErrorKind::timeout, QStringLiteral("no response head"));
  co_return std::move(*head);
}

} // namespace

bool LinuxUpdateConfig::configured() const {
  const auto key = decodeBase64(publicKey);
  return isSecureUpdateUrl(QUrl(feedUrl)) && key && key->size() == 32;
}

LinuxUpdateConfig LinuxUpdateConfig::fromBuild() {
  return {QStringLiteral(TARNWICK_LINUX_UPDATE_FEED), QStringLiteral(TARNWICK_UPDATE_PUBLIC_KEY)};
}

// False covers a bad encoding, a wrong size, an OpenSSL failure and a signature that does not
// match; the caller cannot tell them apart.
bool verifyEd25519(const QByteArray &content, const QString &signatureBase64, const QString &publicKeyBase64) {
  const auto signature = decodeBase64(signatureBase64);
  const auto key = decodeBase64(publicKeyBase64);
  if (!signature || !key || signature->size() != 64 || key->size() != 32)
    return false;
  EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char *>(key->constData()), 32);
  if (!pkey)
    return false;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool valid = false;
  // Ed25519 does its own hashing, so no digest is named and the content is passed whole in one
  // call. EVP_DigestVerify can return a negative number for an error, so the result is compared
  // with 1 and not taken as a truth value.
  if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1)
    valid = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature->constData()), 64,
                             reinterpret_cast<const unsigned char *>(content.constData()), size_t(content.size())) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return valid;
}

bool verifyEd25519File(const QString &path, const QString &signatureBase64, const QString &publicKeyBase64) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  return verifyEd25519(file.readAll(), signatureBase64, publicKeyBase64);
}

LinuxUpdater::LinuxUpdater(LinuxUpdateConfig config, Environment environment, QString executable,
                           std::shared_ptr<HttpClient> http, VersionReader runningVersionReader,
                           PreferencesOpener preferences)
    : _config(std::move(config)), _environment(environment), _executable(executable), _http(std::move(http)),
      _runningVersion(runningVersionReader), _preferences(std::move(preferences)),
      _desktop(environment, currentHost(), runningVersionReader, executable) {}

std::shared_ptr<PreferencesStore> LinuxUpdater::preferences() const {
  return _preferences ? _preferences() : openPreferences();
}

std::optional<QString> LinuxUpdater::appImage() const { return runningAppImage(_environment, _executable); }

QCoro::Task<UpdateState> LinuxUpdater::state() {
  UpdateState state;
  state.configured = _config.configured() && appImage().has_value();
  if (const auto version = co_await _runningVersion()) {
    state.currentVersion = version->version;
    state.currentBuild = QString::number(version->build);
  }
  std::shared_ptr<PreferencesStore> store;
  // A store that cannot be opened does not fail the state: automatic checks then count as on and
  // no last check is given.
  try {
    store = preferences();
  } catch (const std::exception &) {
  }
  state.automaticallyChecks = store ? store->getBool(kAutomatic).value_or(true) : true;
  if (store)
    if (const auto last = store->getInt(kLastCheck))
      state.lastCheck = QDateTime::fromMSecsSinceEpoch(*last).toLocalTime();
  co_return state;
}

QCoro::Task<void> LinuxUpdater::setAutomaticallyChecks(bool enabled) {
  preferences()->setBool(kAutomatic, enabled);
  co_return;
}

QCoro::Task<bool> LinuxUpdater::isCheckDue(QDateTime now) {
  const UpdateState s = co_await state();
  if (!s.configured || s.translocated || !s.automaticallyChecks)
    co_return false;
  // 24 hours are 86,400,000 ms. Without a recorded check one is due at once; a recorded time later
  // than `now` gives a negative difference and is not due.
  co_return !s.lastCheck || s.lastCheck->msecsTo(now) >= qint64(24) * 3600 * 1000;
}

QCoro::Task<std::optional<AppcastItem>> LinuxUpdater::check() {
  co_await _runningVersion();
  throw LinuxUpdateException(QStringLiteral("Updates are not available in this build."));
}

QCoro::Task<void> LinuxUpdater::skip(AppcastItem item) {
  preferences()->setInt(kSkippedBuild, item.version.build);
  co_return;
}

QCoro::Task<std::optional<qint64>> LinuxUpdater::skippedBuild() { co_return preferences()->getInt(kSkippedBuild); }

QCoro::Task<void> LinuxUpdater::discard(QString path) {
  ::unlink(native(path).constData());
  co_return;
}

QCoro::Task<std::optional<QString>> LinuxUpdater::liveAppImage() {
  const auto running = appImage();
  if (!running)
    co_return std::nullopt;
  const auto added = _desktop.addedAppImagePath();
  const auto version = co_await _runningVersion();
  // The added copy is preferred, but just when its recorded version equals the running one; a copy
  // of another version is passed over for the file this process was started from.
  if (added && version && QFileInfo::exists(*added)) {
    const auto recorded = co_await _desktop.recordedVersionOf(*added);
    if (recorded == version)
      co_return added;
  }
  if (QFileInfo::exists(*running))
    co_return running;
  co_return std::nullopt;
}

QCoro::Task<QString> LinuxUpdater::requireLiveAppImage() {
  const auto live = co_await liveAppImage();
  if (!live)
    throw LinuxUpdateException(QStringLiteral("The AppImage Tarnwick was started from is gone."));
  co_return *live;
}

QCoro::Task<std::optional<VerifiedUpdate>> LinuxUpdater::download(AppcastItem item, UpdateCancellation cancellation,
                                                                  Progress progress) {
  if (!isSecureUpdateUrl(item.url))
    throw LinuxUpdateException(QStringLiteral("The update feed names ") + item.url.toString() +
                               QStringLiteral(", which is not an https address."));
  if (_downloading)
    throw LinuxUpdateException(QStringLiteral("An update is downloading already."));
  // Set before the first co_await, so a second call made during the transfer is refused, and reset
  // on both ways out; left set, it would block later downloads.
  _downloading = true;
  try {
    auto result = co_await transfer(std::move(item), cancellation, std::move(progress));
    _downloading = false;
    co_return result;
  } catch (...) {
    _downloading = false;
    throw;
  }
}

QCoro::Task<std::optional<VerifiedUpdate>> LinuxUpdater::transfer(AppcastItem item, UpdateCancellation cancellation,
                                                                  Progress progress) {
  const QString live = co_await requireLiveAppImage();
  const QString folder = QFileInfo(live).absolutePath();
  // In the AppImage's own folder, because rename() replaces a file in one step within a single
  // file system and fails across two.
  const QString partPath = folder + QStringLiteral("/.Tarnwick-update.part");
  ::unlink(native(partPath).constData());
  // O_EXCL demands a newly made file after the unlink above, so an existing file or link is not
  // written to. Read access is needed because the signature check reads back through this
  // descriptor.
  const int fd = ::open(native(partPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw LinuxUpdateException(QStringLiteral("Tarnwick cannot replace itself in ") + folder +
                               QStringLiteral(". Move the AppImage to a folder of your own, such as ~/AppImages "
                                              "(Help \u2192 Add to Applications), then try again."));
  PartFile part(fd, partPath);
  try {
    // Redirects are followed here, each target held to the same address rule.
    QUrl url = item.url;
    std::unique_ptr<HttpResponse> response;
    for (int hop = 0;; ++hop) {
      HttpRequest request(QByteArrayLiteral("GET"), url);
      request.followRedirects = false;
      request.timeout = timings.betweenChunks;
      auto sending = sendWithin(_http, std::move(request), timings.head);
      std::function<void(std::unique_ptr<HttpResponse> &)> cancelLate = [](std::unique_ptr<HttpResponse> &late) {
        late->cancel();
      };
      auto head = co_await orCancelled<std::unique_ptr<HttpResponse>>(std::move(sending), cancellation, cancelLate);
      if (!head)
        co_return std::nullopt;
      response = std::move(*head);
      const int status = response->statusCode();
      const auto location = response->header(QByteArrayLiteral("Location"));
      // 300 to 303, 307 and 308 are followed when they name a Location; another status, or a
      // redirect without one, is the final answer.
      if (status < 300 || status > 308 || status == 304 || status == 305 || status == 306 || !location)
        break;
      response->cancel();
      if (hop == kMaxRedirects)
        failDownload(QStringLiteral("too many redirects"));
      url = url.resolved(QUrl::fromEncoded(*location));
      if (!isSecureUpdateUrl(url))
        throw LinuxUpdateException(QStringLiteral("The update feed names ") + url.toString() +
                                   QStringLiteral(", which is not an https address."));
    }
    if (response->statusCode() != 200) {
      response->cancel();
      throw LinuxUpdateException(QStringLiteral("The download answered ") + QString::number(response->statusCode()) +
                                 QLatin1Char('.'));
    }
    qint64 received = 0;
    for (;;) {
      auto reading = response->read();
      auto chunk = co_await orCancelled<std::optional<QByteArray>>(std::move(reading), cancellation);
      // Two layers: an empty outer value is the cancellation, an empty inner one the end of the
      // body.
      if (!chunk || !*chunk)
        break;
      received += (*chunk)->size();
      // Counted before it is written, so the file never grows past the promised length. With 900
      // of 1000 bytes received, a chunk of 200 makes 1100: it is not written, and the length test
      // below rejects the download.
      if (received > item.length)
        break;
      writeChunk(part.fd(), **chunk);
      if (progress)
        progress(received, item.length);
    }
    response->cancel();
    // Tested ahead of the length, or a cancelled download would be reported as a short one.
    if (cancellation.isCancelled())
      co_return std::nullopt;
    if (received != item.length)
      throw LinuxUpdateException(QStringLiteral("The download is %1 bytes, not the %2 the update feed names.")
                                     .arg(received)
                                     .arg(item.length));
    // The bytes reach the disk before install() gives the file its new name; otherwise a crash
    // could leave that name on incomplete content.
    if (::fsync(part.fd()) != 0)
      failDownload(systemError(errno));
    // The worker gets copies. The descriptor stays open for it, as `part` lives until the result
    // has been awaited.
    const int descriptor = part.fd();
    const qint64 length = item.length;
    const QString signature = item.signature;
    const QString key = _config.publicKey;
    QFuture<bool> checking = QtConcurrent::run([descriptor, length, signature, key] {
      return verifyEd25519(readThrough(descriptor, length), signature, key);
    });
    if (!co_await checking)
      throw LinuxUpdateException(QStringLiteral("The download does not carry a valid signature, so it was not installed."));
    if (::fchmod(part.fd(), 0755) != 0)
      throw LinuxUpdateException(QStringLiteral("Could not make the download executable: ") + systemError(errno));
    struct stat st;
    // Read after fchmod(), which alters the change time; taken earlier, the record would not match
    // in install() and the file would be refused.
    if (::fstat(part.fd(), &st) != 0)
      failDownload(systemError(errno));
    // The change time becomes one count of nanoseconds: 2 s and 5 ns give 2,000,000,005. install()
    // computes it the same way.
    VerifiedUpdate verified{partPath, item, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    part.keep();
    co_return verified;
  } catch (const HttpError &e) {
    // A cancellation can also surface as a failed request and is then no error.
    if (cancellation.isCancelled())
      co_return std::nullopt;
    if (e.kind() == HttpErrorKind::timeout)
      throw LinuxUpdateException(QStringLiteral("The download stopped answering."));
    failDownload(e.message());
  } catch (const LinuxUpdateException &) {
    throw;
  } catch (const std::exception &e) {
    failDownload(errorText(e));
  }
}

QCoro::Task<void> LinuxUpdater::install(VerifiedUpdate update) {
  QString target;
  try {
    // Looked up again, as the AppImage may have been moved or deleted since the download.
    target = co_await requireLiveAppImage();
  } catch (...) {
    ::unlink(native(update.path).constData());
    throw;
  }
  // Only the very file that was checked goes in.
  struct stat st;
  // lstat() looks at the path itself, so a link put there is not a regular file and is refused.
  // Device and inode show a replaced file, size and change time a modified one. The lstat() test
  // has to stay first, since `st` is filled just when it succeeds.
  if (::lstat(native(update.path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
      quint64(st.st_dev) != update.device || quint64(st.st_ino) != update.inode || qint64(st.st_size) != update.size ||
      qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec != update.changedNs) {
    ::unlink(native(update.path).constData());
    throw LinuxUpdateException(QStringLiteral("Could not replace ") + target +
                               QStringLiteral(": the download changed after it was checked."));
  }
  if (::rename(native(update.path).constData(), native(target).constData()) != 0) {
    // Saved first, since unlink() may overwrite errno.
    const int error = errno;
    ::unlink(native(update.path).constData());
    throw LinuxUpdateException(QStringLiteral("Could not replace ") + target + QStringLiteral(": ") + systemError(error));
  }
  // The live AppImage is then the old file or the whole new one.
  const int dir = ::open(native(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder makes the rename itself last through a crash. A failure here is ignored, as
  // the new file is in place already.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  // liveAppImage() compares the recorded version with the running one, so the record is changed
  // once the file has been replaced.
  co_await _desktop.recordUpdatedVersion(target, update.item.version);
  // Thrown as a type of its own, because the update is installed by now and just the restart
  // failed.
  if (!relaunch(target))
    throw UpdateInstalledException(QStringLiteral("Tarnwick could not start it (could not start /bin/sh). Quit "
                                                  "Tarnwick and start it again."));
}

} // namespace tarnwick
