/*
 * Moves the running AppImage to a fixed place in the home folder, copies its icons and writes a
 * menu entry that starts it, and can undo the entry and icons. Adding runs in a strict order,
 * AppImage, icons, entry, icon cache, because the entry names the new location; a failed step
 * rolls back the new files but leaves the AppImage where it went. Files are replaced through a
 * temporary sibling and a rename. Low-level errors become one exception naming the failed step.
 * The entry on disk is the only record: its marker tells ownership, its TryExec the copy it
 * starts, its version keys that copy's version.
 */
#include "app/platform/linux/desktop_integration.h"

#include "app/platform/linux/running_app_image.h"
#include "app/platform/linux/logging_p.h"
#include "app/platform/linux/xdg_paths.h"
#include "app/platform/process_run.h"
#include "core/async/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarnwick {

namespace {

// The comparison against this is strict, so a file of exactly 1048576 bytes is still read and one
// byte more is refused.
constexpr qint64 kMaxEntryBytes = 1024 * 1024;
const QString kAppImageFolderText = QStringLiteral("~/AppImages");

QString appId() { return QString::fromLatin1(DesktopIntegration::kAppId); }
QByteArray native(const QString &path) { return QFile::encodeName(path); }
QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Must directly follow the failing system call, since any later call may overwrite errno.
[[noreturn]] void failWithErrno(const QString &path) {
  throw FileSystemException(systemError(errno), path);
}

// stat follows links, so a dangling link counts as absent, and so does a path that may not be
// searched.
bool exists(const QString &path) {
  struct stat st;
  return ::stat(native(path).constData(), &st) == 0;
}

bool isRegularFile(const QString &path) {
  struct stat st;
  return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const QString &path) {
  struct stat st;
  return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Stays in the target's own folder so that the later rename never crosses file systems. For
// /x/a.desktop in process 4321 the result is /x/a.desktop.4321.part.
QString tempSibling(const QString &target) {
  return target + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".part");
}

// Creates each level in turn: /home/u/AppImages tries /home, then /home/u, then /home/u/AppImages.
// The path must be absolute, because every level is built from a leading slash.
void makeFolders(const QString &path) {
  QString built;
  for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    built += QLatin1Char('/') + part;
    if (::mkdir(native(built).constData(), 0755) != 0 && errno != EEXIST)
      failWithErrno(built);
    // EEXIST is also reported when a plain file holds the name, so the level is checked to be a
    // folder before going deeper.
    if (!isFolder(built))
      throw FileSystemException(systemError(ENOTDIR), built);
  }
}

void removeFile(const QString &path) {
  if (::unlink(native(path).constData()) != 0)
    failWithErrno(path);
}

// For cleanup paths, where a failed delete must not hide the error already being reported.
void removeQuietly(const QString &path) { ::unlink(native(path).constData()); }

// Reads a regular file of at most kMaxEntryBytes (a FIFO would block).
QByteArray readSmallFile(const QString &path) {
  const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    failWithErrno(path);
  struct stat st;
  // The check uses the open descriptor, not the path, so the file examined is the one read even if
  // the path is replaced in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntryBytes) {
    const int error = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
    ::close(fd);
    throw FileSystemException(systemError(error), path);
  }
  QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
  qsizetype done = 0;
  // read may return less than asked, so the loop continues from the bytes already held. The size
  // taken at fstat is the ceiling: bytes appended later are not read.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += n;
  }
  ::close(fd);
  // The buffer starts uninitialized; if the file shrank since fstat, this cuts off the tail that
  // was never filled.
  bytes.truncate(done);
  return bytes;
}

// Stateless mode makes a sequence cut off at the end of the input an error too. The decoder works
// lazily, so the assignment to a QString has to come before hasError is asked.
QString decodeStrict(const QByteArray &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError())
    throw FormatException(QStringLiteral("not UTF-8 text"));
  return text;
}

// An absent file, an unreadable or oversized one and one that is not UTF-8 all give nullopt;
// callers treat each as having no entry.
std::optional<QMap<QString, QString>> readEntry(const QString &path) {
  try {
    return parseDesktopEntry(decodeStrict(readSmallFile(path)));
  } catch (const FileSystemException &) {
    return std::nullopt;
  } catch (const FormatException &) {
    return std::nullopt;
  }
}

bool isOurs(const QMap<QString, QString> &entry) { return isOwnDesktopEntry(entry); }

// Compares text only, after removing doubled slashes and dot segments: /a//b/../c equals /a/c.
// Links are not resolved, so two names of one file count as different.
bool samePath(const QString &a, const QString &b) { return QDir::cleanPath(a) == QDir::cleanPath(b); }

// A write may accept only part of the data, so it repeats from the first unwritten byte. The path
// serves only for the error.
void writeAll(int fd, const QByteArray &bytes, const QString &path) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      failWithErrno(path);
    done += n;
  }
}

// Writes `bytes` to the target's temporary sibling, flushed, with `mode`,
// and renames it over the target: readers see the old or the new file.
void replaceFile(const QString &target, const QByteArray &bytes, mode_t mode) {
  const QString temp = tempSibling(target);
  // A leftover of the same name would make the O_EXCL open below fail.
  removeQuietly(temp);
  const int fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    failWithErrno(temp);
  try {
    writeAll(fd, bytes, temp);
    // The mode given to open is reduced by the umask, 0644 under 077 becoming 0600, so it is set
    // again here. The fsync puts the content on disk before the rename makes it visible, so a
    // crash should not leave an empty file under the target's name.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
      failWithErrno(temp);
  } catch (...) {
    ::close(fd);
    removeQuietly(temp);
    throw;
  }
  // Closing is outside the try block because the handler above closes too, and a descriptor must
  // not be closed twice. A late write error can surface here, so the rename happens only after a
  // successful close.
  if (::close(fd) != 0) {
    const int error = errno;
    removeQuietly(temp);
    throw FileSystemException(systemError(error), temp);
  }
  if (::rename(native(temp).constData(), native(target).constData()) != 0) {
    // Saved first, because the unlink in the cleanup may change errno.
    const int error = errno;
    removeQuietly(temp);
    throw FileSystemException(systemError(error), target);
  }
}

// Copies in chunks to the temporary sibling, then renames over the target.
void copyReplacing(const QString &from, const QString &to, mode_t mode) {
  const QString temp = tempSibling(to);
  removeQuietly(temp);
  const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    failWithErrno(from);
  const int out = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    throw FileSystemException(systemError(error), temp);
  }
  try {
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        failWithErrno(from);
      if (n == 0)
        break;
      // fromRawData wraps the buffer without copying it. That holds because writeAll is done with
      // the bytes before the next read overwrites them.
      writeAll(out, QByteArray::fromRawData(buffer.constData(), n), temp);
    }
    // Set the mode ourselves: a chmod found on PATH could be anything.
    if (::fchmod(out, mode) != 0)
      throw FileSystemException(QStringLiteral("chmod failed: ") + systemError(errno), temp);
    if (::fsync(out) != 0)
      failWithErrno(temp);
  } catch (...) {
    ::close(in);
    ::close(out);
    removeQuietly(temp);
    throw;
  }
  ::close(in);
  ::close(out);
  if (::rename(native(temp).constData(), native(to).constData()) != 0) {
    const int error = errno;
    removeQuietly(temp);
    throw FileSystemException(systemError(error), to);
  }
}

// Regular files below `root`, as paths relative to it; links are not followed.
QStringList filesBelow(const QString &root) {
  QStringList files;
  std::function<void(const QString &, const QString &)> walk = [&](const QString &dir, const QString &relative) {
    DIR *d = ::opendir(native(dir).constData());
    if (!d)
      failWithErrno(dir);
    while (dirent *e = ::readdir(d)) {
      const QString name = QFile::decodeName(e->d_name);
      if (name == QLatin1String(".") || name == QLatin1String(".."))
        continue;
      const QString path = dir + QLatin1Char('/') + name;
      struct stat st;
      // lstat describes the link itself, so a link is neither a folder nor a regular file here and
      // drops out of the list.
      if (::lstat(native(path).constData(), &st) != 0)
        continue;
      const QString rel = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
      if (S_ISDIR(st.st_mode))
        walk(path, rel);
      else if (S_ISREG(st.st_mode))
        files << rel;
    }
    ::closedir(d);
  };
  walk(root, QString());
  files.sort();
  return files;
}

// Whether an entry for the studio that is not ours lies in one of `folders`.
// Links are followed, each folder once, so a loop ends.
bool otherEntryExists(const QStringList &folders, const QString &ownEntryPath) {
  std::set<std::pair<dev_t, ino_t>> seen;
  bool found = false;
  std::function<void(const QString &)> walk = [&](const QString &dir) {
    struct stat st;
    if (found || ::stat(native(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
      return;
    // Device and inode identify a folder whatever path led to it. A second arrival, through a link
    // or an overlapping search folder, ends here.
    if (!seen.insert({st.st_dev, st.st_ino}).second)
      return;
    DIR *d = ::opendir(native(dir).constData());
    if (!d) {
      qCDebug(platformLinuxLog).noquote() << QStringLiteral("Skipping in ") + dir + QStringLiteral(": ") + systemError(errno);
      return;
    }
    // All names are collected and the folder closed before descending, so deep trees do not hold
    // one descriptor per level.
    QStringList names;
    while (dirent *e = ::readdir(d))
      names << QFile::decodeName(e->d_name);
    ::closedir(d);
    names.sort();
    for (const QString &name : names) {
      if (found)
        return;
      if (name == QLatin1String(".") || name == QLatin1String(".."))
        continue;
      const QString path = dir + QLatin1Char('/') + name;
      struct stat entry;
      if (::stat(native(path).constData(), &entry) != 0)
        continue;
      if (S_ISDIR(entry.st_mode)) {
        walk(path);
        continue;
      }
      if (!S_ISREG(entry.st_mode) || !name.endsWith(QLatin1String(".desktop")))
        continue;
      const auto parsed = readEntry(path);
      if (!parsed)
        continue;
      // An entry concerns the studio by file name or by window class, so one that another tool
      // saved under a different name is found as well.
      const bool concerns = name == appId() + QStringLiteral(".desktop") ||
                            parsed->value(QStringLiteral("StartupWMClass")) == appId();
      if (!concerns)
        continue;
      // Our own entry is skipped only at its expected path and with the marker. If another tool
      // has overwritten that path, the entry counts as foreign.
      if (samePath(path, ownEntryPath) && isOurs(*parsed))
        continue;
      const auto tryExec = parsed->constFind(QStringLiteral("TryExec"));
      // An absolute TryExec that no longer exists marks a dead entry, which is ignored. Without a
      // TryExec, or with a bare program name, it cannot be checked that way, so the entry counts
      // as present.
      if (tryExec == parsed->constEnd() || !QDir::isAbsolutePath(*tryExec) || exists(*tryExec))
        found = true;
    }
  };
  for (const QString &folder : folders) {
    walk(folder);
    if (found)
      return true;
  }
  return false;
}

// Gives low-level errors the name of the step the user sees, with the path in brackets, as in
// "Permission denied (/x/y)". An exception that already names a step passes unchanged, so the
// innermost step wins. Other exception types pass through as they are.
template <typename F> auto runStep(const QString &step, F &&action) {
  try {
    return action();
  } catch (const DesktopIntegrationException &) {
    throw;
  } catch (const FileSystemException &e) {
    throw DesktopIntegrationException(step, e.path().isEmpty() ? e.message()
                                                               : e.message() + QStringLiteral(" (") + e.path() +
                                                                     QLatin1Char(')'));
  } catch (const ProgramStartException &e) {
    throw DesktopIntegrationException(step, e.message());
  } catch (const FormatException &e) {
    throw DesktopIntegrationException(step, e.message());
  }
}

// Runs blocking work on a pool thread and resumes the caller with its result or its exception.
// QtConcurrent would replace an ordinary C++ exception with QUnhandledException, and the typed
// handlers in the callers would then not match; hence the explicit capture. Void work is stored as
// a bool so both cases share one result type.
template <typename F> auto offThread(F &&work) -> QCoro::Task<decltype(work())> {
  using R = decltype(work());
  // Errors cross the thread as exception pointers.
  auto future = QtConcurrent::run([work = std::forward<F>(work)]() mutable {
    std::pair<std::exception_ptr, std::optional<std::conditional_t<std::is_void_v<R>, bool, R>>> out;
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        out.second = true;
      } else {
        out.second = work();
      }
    } catch (...) {
      out.first = std::current_exception();
    }
    return out;
  });
  auto result = co_await future;
  if (result.first)
    std::rethrow_exception(result.first);
  if constexpr (!std::is_void_v<R>)
    co_return std::move(*result.second);
}

} // namespace

// The program, arguments and limit are taken by value because a coroutine outlives the caller's
// temporaries. A program that ran but has no exit code reports -1; a nonzero exit is a result, not
// an exception.
QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments, std::chrono::milliseconds limit) {
  ProcessRun run;
  run.program = program;
  run.arguments = arguments;
  run.inputFromNullDevice = false;
  run.limit = limit;
  QCoro::Task<ProcessEnd> running = runToEnd(std::move(run));
  const ProcessEnd end = co_await std::move(running);
  if (!end.started)
    throw ProgramStartException(program + QStringLiteral(": ") + end.startError);
  if (end.timedOut)
    throw TimeoutException(program + QStringLiteral(" did not end within ") + QString::number(limit.count() / 1000) +
                           QStringLiteral(" s"));
  co_return CommandResult{end.exitCode.value_or(-1), end.standardError};
}

DesktopIntegration::DesktopIntegration(Environment environment, HostPlatform host, VersionReader runningVersionReader,
                                       QString executable, CommandRunner runner)
    : _environment(std::move(environment)), _host(std::move(host)),
      _runningVersionReader(std::move(runningVersionReader)), _executable(std::move(executable)),
      _runner(std::move(runner)) {}

std::optional<QString> DesktopIntegration::variable(const char *name) const {
  return environmentValue(_environment, QString::fromLatin1(name));
}

// With a data folder of /d this is /d/applications/dev.brevix.tarnwick.desktop. It is empty when
// the environment yields no data folder.
std::optional<QString> DesktopIntegration::entryPath() const {
  const auto data = xdgDataHome(_environment);
  if (!data)
    return std::nullopt;
  return *data + QStringLiteral("/applications/") + appId() + QStringLiteral(".desktop");
}

std::optional<QString> DesktopIntegration::iconFolder() const {
  const auto data = xdgDataHome(_environment);
  if (!data)
    return std::nullopt;
  return *data + QStringLiteral("/icons/hicolor");
}

std::optional<QString> DesktopIntegration::addedAppImagePath() const {
  const auto home = xdgHome(_environment);
  if (!home)
    return std::nullopt;
  return *home + QStringLiteral("/AppImages/Tarnwick-x86_64.AppImage");
}

// Compares APPIMAGE with the fixed target path, without looking at the disk. When true, add leaves
// the AppImage alone and only renews icons and entry.
bool DesktopIntegration::alreadyInPlace() const {
  const auto appImage = variable("APPIMAGE");
  const auto added = addedAppImagePath();
  return appImage && added && samePath(*appImage, *added);
}

// Returns the entry only if it carries our marker and its TryExec names the given copy. An entry
// that starts some other copy gives nullopt, so its version keys are neither read nor changed on
// this copy's behalf.
std::optional<QMap<QString, QString>> DesktopIntegration::ownEntryAt(const QString &path,
                                                                     const QString &tryExec) const {
  auto entry = readEntry(path);
  if (!entry || !isOurs(*entry) || !samePath(entry->value(QStringLiteral("TryExec")), tryExec))
    return std::nullopt;
  return entry;
}

// The checks run from cheap to costly; only the last one walks the application folders, on another
// thread.
QCoro::Task<DesktopIntegrationStatus> DesktopIntegration::status() const {
  if (_host.os() != HostOs::linux)
    co_return DesktopIntegrationStatus::unavailable;
  const auto appImage = runningAppImage(_environment, _executable);
  const auto entry = entryPath();
  if (!appImage || !entry)
    co_return DesktopIntegrationStatus::unavailable;
  // A sibling with .home appended is the AppImage convention for a portable home folder. Such a
  // copy is not offered for the menu.
  if (exists(*appImage + QStringLiteral(".home")))
    co_return DesktopIntegrationStatus::unavailable;
  // The entry counts only while the file it starts exists. If that AppImage was deleted, the
  // search below skips our own entry as well, and without a foreign one the answer is notAdded, so
  // it can be added again.
  if (const auto own = readEntry(*entry);
      own && isOurs(*own) && own->contains(QStringLiteral("TryExec")) &&
      exists(own->value(QStringLiteral("TryExec"))))
    co_return DesktopIntegrationStatus::addedByTarnwick;
  QStringList folders;
  if (const auto data = xdgDataHome(_environment))
    folders << *data + QStringLiteral("/applications");
  for (const QString &dir : xdgDataDirs(_environment))
    folders << dir + QStringLiteral("/applications");
  const QString ownPath = *entry;
  auto search = [folders, ownPath] { return otherEntryExists(folders, ownPath); };
  const bool other = co_await offThread(std::move(search));
  co_return other ? DesktopIntegrationStatus::managedByOther : DesktopIntegrationStatus::notAdded;
}

QCoro::Task<void> DesktopIntegration::add() const {
  const auto appImage = variable("APPIMAGE");
  const auto appDir = variable("APPDIR");
  const auto added = addedAppImagePath();
  const auto dataHome = xdgDataHome(_environment);
  const auto entry = entryPath();
  if (!appImage || !appDir || !added || !dataHome || !entry)
    throw DesktopIntegrationException(QStringLiteral("Adding Tarnwick"),
                                      QStringLiteral("Tarnwick is not running as an AppImage."));
  // Computed once before the move, since the error handling below also needs to know whether this
  // call was to move anything.
  const bool inPlace = alreadyInPlace();
  const QString from = *appImage;
  const QString to = *added;

  // The lambda refers to locals of this coroutine from another thread. That works because the
  // coroutine stays suspended, and its frame alive, until the work is finished.
  auto move = [&] {
    runStep(QStringLiteral("Moving the AppImage to ~/AppImages"), [&] {
      if (inPlace)
        return;
      if (isRegularFile(from)) {
        makeFolders(QFileInfo(to).absolutePath());
        // A rename is instant and keeps the file's mode, but fails across file systems; any
        // failure falls back to copying. Both ways replace a file already at the target.
        if (::rename(native(from).constData(), native(to).constData()) == 0)
          return;
        copyReplacing(from, to, 0755);
        // The copy is complete by now, so an original that cannot be deleted is only logged and
        // stays beside it.
        if (::unlink(native(from).constData()) != 0)
          qCDebug(platformLinuxLog).noquote() << QStringLiteral("Could not delete ") + from +
                                               QStringLiteral(" after copying it: ") + systemError(errno);
        return;
      }
      // The environment still names the old path after a move. On a second attempt, after a
      // failure in a later step, the source is gone and the target is there, which counts as
      // moved.
      if (isRegularFile(to))
        return;
      throw FileSystemException(QStringLiteral("The AppImage is gone"), from);
    });
  };
  co_await offThread(std::move(move));

  QStringList created;
  // Has a value here, because it depends on the same data folder that was checked at the top.
  const QString icons = *iconFolder();
  const QString sourceIcons = *appDir + QStringLiteral("/usr/share/icons/hicolor");
  try {
    auto copyIcons = [&] {
      runStep(QStringLiteral("Copying the icons"), [&] {
        for (const QString &relative : filesBelow(sourceIcons)) {
          const QString target = icons + QLatin1Char('/') + relative;
          makeFolders(QFileInfo(target).absolutePath());
          // Asked before the copy, since afterwards the file exists in any case. Only files that
          // were new go on the rollback list; a replaced icon stays replaced.
          const bool existed = exists(target);
          copyReplacing(sourceIcons + QLatin1Char('/') + relative, target, 0644);
          if (!existed)
            created << target;
        }
      });
    };
    co_await offThread(std::move(copyIcons));
    std::optional<QString> ownEntry;
    // The first candidate that exists wins: the entry under usr/share/applications, then the one
    // at the root of the AppDir.
    for (const QString &candidate : {*appDir + QStringLiteral("/usr/share/applications/") + appId() +
                                         QStringLiteral(".desktop"),
                                     *appDir + QLatin1Char('/') + appId() + QStringLiteral(".desktop")})
      if (exists(candidate)) {
        ownEntry = candidate;
        break;
      }
    // Awaited out here because the step below is an ordinary lambda and cannot suspend.
    const std::optional<AppVersion> version = co_await _runningVersionReader();
    runStep(QStringLiteral("Writing the app menu entry"), [&] {
      // Thrown inside the step so that the error gets the step's name and reaches the rollback
      // below.
      if (!ownEntry)
        throw FileSystemException(QStringLiteral("The AppImage carries no desktop entry"), *appDir);
      // The entry is built for the new location, not for the path this process was started from.
      const QString text = desktopEntryFor(decodeStrict(readSmallFile(*ownEntry)), to, version);
      makeFolders(QFileInfo(*entry).absolutePath());
      const bool existed = exists(*entry);
      replaceFile(*entry, text.toUtf8(), 0644);
      if (!existed)
        created << *entry;
    });
  } catch (const DesktopIntegrationException &e) {
    for (auto it = created.crbegin(); it != created.crend(); ++it)
      removeQuietly(*it);
    // The entry was there before this attempt, or never came to be. An existing one may now start
    // a different AppImage than its version keys describe, so the keys are removed rather than
    // left stale.
    if (!created.contains(*entry))
      setRecordedVersion(*entry, std::nullopt);
    QString reason = e.reason();
    if (!inPlace) {
      // A sentence of its own after the reason ("... (path)").
      if (!reason.isEmpty() && !QStringLiteral(".!?").contains(reason.back()))
        reason += QLatin1Char('.');
      reason += QStringLiteral(" The AppImage is now at ~/AppImages/Tarnwick-x86_64.AppImage.");
    }
    // The flag tells the caller that the AppImage now lies in ~/AppImages although adding failed.
    // It is false when it was there from the start.
    throw DesktopIntegrationException(e.step(), reason, !inPlace);
  }
  co_await refreshIconCache();
}

// Takes away the entry and the icons; the AppImage stays in ~/AppImages. The entry goes first, so
// if it cannot be deleted the icons it refers to are still there.
QCoro::Task<void> DesktopIntegration::remove() const {
  const QString step = QStringLiteral("Removing the app menu entry");
  const auto entry = entryPath();
  const auto icons = iconFolder();
  if (!entry || !icons)
    throw DesktopIntegrationException(step, QStringLiteral("There is no home folder."));
  const auto parsed = readEntry(*entry);
  if (!parsed)
    throw DesktopIntegrationException(step, QStringLiteral("Tarnwick is not in your app menu."));
  // An entry without our marker belongs to another tool and is left untouched.
  if (!isOurs(*parsed))
    throw DesktopIntegrationException(step,
                                      QStringLiteral("Another app manages Tarnwick's entry in your app menu now."));
  runStep(step, [&] { removeFile(*entry); });
  runStep(QStringLiteral("Removing the icons"), [&] {
    if (!isFolder(*icons))
      return;
    QDir dir(*icons);
    // Looks one level down for the studio's own file name only, as in
    // hicolor/48x48/apps/dev.brevix.tarnwick.png, so icons of other programs remain. Linked size
    // folders are skipped.
    for (const QString &size : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
      const QString png = *icons + QLatin1Char('/') + size + QStringLiteral("/apps/") + appId() + QStringLiteral(".png");
      if (isRegularFile(png))
        removeFile(png);
    }
  });
  co_await refreshIconCache();
}

// Best effort: the files are already in place or gone, so problems here are logged and do not fail
// the add or remove.
QCoro::Task<void> DesktopIntegration::refreshIconCache() const {
  const auto icons = iconFolder();
  if (!icons || !isFolder(*icons))
    co_return;
  const QString touch =
      *icons + QStringLiteral("/.tarnwick-") + QString::number(QCoreApplication::applicationPid());
  const int fd = ::open(native(touch).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  // Creating and deleting a file changes the folder's modification time, which desktops compare to
  // notice new icons. The comma expression closes the descriptor first and then tests the result
  // of unlink.
  if (fd < 0 || (::close(fd), ::unlink(native(touch).constData())) != 0)
    qCDebug(platformLinuxLog).noquote() << QStringLiteral("Could not refresh the icons in ") + *icons + QStringLiteral(": ") +
                                         systemError(errno);
  // An existing cache would hide the new icons until it is rebuilt. Where there is none, none is
  // created.
  if (!exists(*icons + QStringLiteral("/icon-theme.cache")))
    co_return;
  try {
    // The -f option rebuilds even a cache that looks current, and -t accepts a folder without an
    // index.theme, which a user's icon folder often lacks.
    const QStringList arguments{QStringLiteral("-f"), QStringLiteral("-t"), *icons};
    co_await _runner(QStringLiteral("gtk-update-icon-cache"), arguments, iconCacheLimit);
  } catch (const std::exception &e) {
    qCDebug(platformLinuxLog).noquote() << QStringLiteral("gtk-update-icon-cache failed: ") + QString::fromUtf8(e.what());
  }
}

// Rewrites the version keys, or removes them for nullopt, only in an entry with our marker. An
// AppException is logged instead of thrown, since add calls this while handling another error that
// must reach the user.
void DesktopIntegration::setRecordedVersion(const QString &path, const std::optional<AppVersion> &version) const {
  try {
    if (!exists(path))
      return;
    const QString text = decodeStrict(readSmallFile(path));
    if (!isOurs(parseDesktopEntry(text)))
      return;
    const QString rewritten = rewriteDesktopEntryVersion(text, version);
    // Unchanged text is not written, which spares the file a needless replacement.
    if (rewritten == text)
      return;
    replaceFile(path, rewritten.toUtf8(), 0644);
  } catch (const AppException &e) {
    qCDebug(platformLinuxLog).noquote() << QStringLiteral("Could not record the version in ") + path + QStringLiteral(": ") +
                                         e.message();
  }
}

// The folder the AppImage would move out of. It is nullopt when that is already ~/AppImages, under
// whatever file name, unlike alreadyInPlace, which compares the whole path.
QCoro::Task<std::optional<QString>> DesktopIntegration::currentFolder() const {
  const auto appImage = variable("APPIMAGE");
  if (!appImage || !exists(*appImage))
    co_return std::nullopt;
  const QString folder = QFileInfo(*appImage).absolutePath();
  if (const auto added = addedAppImagePath(); added && samePath(folder, QFileInfo(*added).absolutePath()))
    co_return std::nullopt;
  co_return folder;
}

// Predicts whether add would have to leave the original behind because its folder does not allow
// deleting it. An error while asking counts as no.
QCoro::Task<bool> DesktopIntegration::keepsOriginal() const {
  const auto folder = co_await currentFolder();
  const auto appImage = variable("APPIMAGE");
  if (!folder || !appImage)
    co_return false;
  // Deleting needs write and search permission on the folder; in a sticky folder the user must
  // also own the folder or the file, or be root. For another user's file in a root-owned /tmp with
  // mode 1777 the first two tests pass, the group fails, and the nonzero exit means the original
  // stays.
  static const QString script = QStringLiteral(
      "[ -w \"$1\" ] && [ -x \"$1\" ] && { [ ! -k \"$1\" ] || [ -O \"$1\" ] || [ -O \"$2\" ] || [ \"$(id -u)\" = 0 ]; }");
  try {
    // The word sh becomes $0, so the folder is $1 and the AppImage $2. Passed as arguments, paths
    // with spaces or quotes need no escaping.
    const QStringList arguments{QStringLiteral("-c"), script, QStringLiteral("sh"), *folder, *appImage};
    const CommandResult result = co_await _runner(QStringLiteral("/bin/sh"), arguments, std::chrono::seconds(30));
    co_return result.exitCode != 0;
  } catch (const std::exception &) {
    co_return false;
  }
}

// True when the move would overwrite a different file at the target. If the source is gone it is
// false, because add then keeps the file it finds there.
QCoro::Task<bool> DesktopIntegration::replacesAnotherFile() const {
  const auto appImage = variable("APPIMAGE");
  const auto added = addedAppImagePath();
  co_return appImage && added && !alreadyInPlace() && exists(*appImage) && exists(*added);
}

// Pairs the running version with the one recorded for the menu's copy, when the two are different
// files. Equal versions are returned as well, so comparing them is left to the caller.
QCoro::Task<std::optional<OtherCopy>> DesktopIntegration::otherCopy() const {
  if (co_await status() != DesktopIntegrationStatus::addedByTarnwick)
    co_return std::nullopt;
  const auto appImage = variable("APPIMAGE");
  const auto entry = entryPath();
  if (!appImage || !entry || alreadyInPlace() || !exists(*appImage))
    co_return std::nullopt;
  const auto parsed = readEntry(*entry);
  if (!parsed)
    co_return std::nullopt;
  bool ok = false;
  const int build = parsed->value(QStringLiteral("X-Tarnwick-Build")).toInt(&ok);
  const auto recorded = parsed->constFind(QStringLiteral("X-Tarnwick-Version"));
  const std::optional<AppVersion> running = co_await _runningVersionReader();
  // An absent or non-numeric build makes toInt report failure. Without both versions there is
  // nothing to compare.
  if (!ok || recorded == parsed->constEnd() || !running)
    co_return std::nullopt;
  co_return OtherCopy{*running, AppVersion{*recorded, build}};
}

QCoro::Task<void> DesktopIntegration::openAddedCopyAfterExit() const {
  const auto added = addedAppImagePath();
  // Checked while the app is still running, so the user can be told; after the exit nobody is left
  // to show the error.
  if (!added || !exists(*added))
    throw FileSystemException(QStringLiteral("The AppImage is gone"), added.value_or(QString()));
  if (!startAfterExit(*added))
    throw FileSystemException(QStringLiteral("Could not start /bin/sh"), *added);
  co_return;
}

// Does nothing unless our entry starts exactly this path, so updating a copy elsewhere leaves the
// menu entry's version alone.
QCoro::Task<void> DesktopIntegration::recordUpdatedVersion(QString path, AppVersion version) const {
  const auto entry = entryPath();
  if (entry && ownEntryAt(*entry, path))
    setRecordedVersion(*entry, version);
  co_return;
}

// Needs both keys: a version text and a build that is a whole number, so "412" gives 412 while
// "4x" or an absent key gives nullopt.
QCoro::Task<std::optional<AppVersion>> DesktopIntegration::recordedVersionOf(QString path) const {
  const auto entry = entryPath();
  if (!entry)
    co_return std::nullopt;
  const auto parsed = ownEntryAt(*entry, path);
  if (!parsed || !parsed->contains(QStringLiteral("X-Tarnwick-Version")))
    co_return std::nullopt;
  bool ok = false;
  const int build = parsed->value(QStringLiteral("X-Tarnwick-Build")).toInt(&ok);
  if (!ok)
    co_return std::nullopt;
  co_return AppVersion{parsed->value(QStringLiteral("X-Tarnwick-Version")), build};
}

} // namespace tarnwick
