/*
 * Runs an uninstall as a list of labelled steps. run() first builds the list from the user's
 * choice, then awaits the steps one after another through step(), which turns a thrown error into
 * a label in `_failedSteps`, so later steps still run. The folders deleted here pass
 * checkOwnFolder first and are then deleted on a worker thread, with retries. Errors travel as
 * exceptions; toolchain calls that report by text are wrapped by failOnText.
 */
#include "app/uninstall/uninstaller.h"
#include "core/util/fs_path.h"

#include "app/uninstall/logging_p.h"
#include "core/host/errors.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tarnwick {

Q_LOGGING_CATEGORY(uninstallLog, "tarnwick.uninstall")

namespace {

// Five tries have four pauses between them, so a folder that stays locked fails after about 2 s of
// waiting.
constexpr int kDeleteAttempts = 5;
constexpr std::chrono::milliseconds kDeletePause(500);

std::filesystem::file_type typeOf(const QString &path) {
  std::error_code error;
  // Does not follow a link, so a link reports as a link. If the check itself fails, the type is
  // `none` and not `not_found`, so dueFor and deleteBrevixState do not take the path for missing.
  return std::filesystem::symlink_status(fsPath(path), error).type();
}

// A path the host's rules and this machine both take for absolute; anything
// else would resolve against the current folder.
bool isAbsolute(const ToolchainPaths &paths, const QString &path) {
  return paths.host().path().isAbsolute(path) && QDir::isAbsolutePath(path);
}

// Whether a step about `path` is due: it exists, or it cannot be checked
// without the current folder, so the step fails instead of passing unseen.
bool dueFor(const ToolchainPaths &paths, const QString &path) {
  return !isAbsolute(paths, path) || typeOf(path) != std::filesystem::file_type::not_found;
}

void checkOwnFolder(const ToolchainPaths &paths, const QString &folder) {
  QStringList own{paths.dataRoot(), paths.brevixStateDir()};
  for (const auto &windowsOnly : {paths.localDataRoot(), paths.preferencesRoot()})
    if (windowsOnly)
      own << *windowsOnly;
  const auto equal = [&](const QString &candidate) { return paths.host().pathEquals(candidate, folder); };
  // The folder must equal one of these roots; a folder inside one is refused too.
  if (isAbsolute(paths, folder) && std::any_of(own.cbegin(), own.cend(), equal))
    return;
  throw FileSystemException(folder + QStringLiteral(" is not a Tarnwick folder, so it was not deleted."), folder);
}

// A folder tree can be large (an SDK left by an earlier version): the
// event loop goes on while it is deleted.
QCoro::Task<void> deleteOffThread(QString path) {
  // The error comes back as a value and is rethrown on the awaiting side with its type kept, which
  // deleteWithRetries needs to tell file system errors from others.
  QFuture<std::exception_ptr> deleting = QtConcurrent::run([path]() -> std::exception_ptr {
    try {
      Downloads::deleteLinkSafe(path);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  });
  const std::exception_ptr error = co_await deleting;
  if (error)
    std::rethrow_exception(error);
}

QCoro::Task<void> failOnText(QCoro::Task<std::optional<QString>> action) {
  const std::optional<QString> error = co_await std::move(action);
  if (error)
    throw AppException(*error);
}

} // namespace

Uninstaller::Uninstaller(UninstallToolchain &toolchain, SessionTeardownTargets session, PreferencesOpener preferences,
                         InstallWait wait)
    : _toolchain(toolchain), _session(session), _preferences(std::move(preferences)), _wait(std::move(wait)) {}

QCoro::Task<void> Uninstaller::step(QString label, Action action) {
  try {
    // `action` is a parameter, so its closure lives in this coroutine's frame until the awaited
    // step has finished; a coroutine lambda reads its captures from there.
    co_await action();
  } catch (...) {
    qCDebug(uninstallLog).noquote() << QStringLiteral("Uninstaller: ") + label + QStringLiteral(" failed: ") +
                                           errorText(std::current_exception());
    _failedSteps << label;
  }
}

QCoro::Task<UninstallResult> Uninstaller::run(UninstallChoice choice) {
  _failedSteps.clear();
  // Steps below capture this by reference; it stays valid because run() awaits each of them before
  // it returns.
  const ToolchainPaths paths = _toolchain.paths();
  const auto picked = [&](ToolId id) { return choice.tools.contains(id); };

  struct Step {
    QString label;
    Action action;
  };
  std::vector<Step> steps;
  const auto add = [&](const char *label, Action action) { steps.push_back({QString::fromUtf8(label), std::move(action)}); };
  const auto uninstall = [&](ToolId id, const char *label) {
    if (picked(id))
      add(label, [this, id] { return _toolchain.uninstallTool(id); });
  };

  add("shutting down the session", [this] { return teardownSession(_session, teardownLimit); });
  // With Flutter and Brevix picked the list is: session, Brevix, package cache, Flutter, earlier
  // tools, support folder, browser cache if due, Brevix's settings, preferences.
  uninstall(ToolId::brevixCli, "uninstalling Brevix");
  if (choice.clearPubCache())
    add("clearing the Dart package cache", [this] { return failOnText(_toolchain.clearPubCache()); });
  uninstall(ToolId::flutter, "uninstalling Flutter");
  uninstall(ToolId::git, "uninstalling Git for Windows");
  uninstall(ToolId::developerMode, "turning off Developer Mode");
  uninstall(ToolId::commandLineTools, "uninstalling Apple's command line tools");
  add("removing tools from earlier versions", [this] { return failOnText(_toolchain.removeLegacyInstall()); });
  add("deleting the Tarnwick support folder", [this, &paths] { return deleteDirectory(paths.dataRoot()); });
  // Checked while the list is built, before any step has run; a folder that is not there adds no
  // step.
  if (const auto local = paths.localDataRoot(); local && dueFor(paths, *local))
    add("deleting the preview's browser cache", [this, folder = *local] { return deleteDirectory(folder); });
  if (picked(ToolId::brevixCli)) {
    // The install record lives in the state folder: written again, it holds
    // only the tools still installed.
    add("deleting Brevix's settings", [this, &paths]() -> QCoro::Task<void> {
      co_await deleteBrevixState(paths);
      co_await _toolchain.persistRecord();
    });
  }
  add("clearing preferences", [this, &paths]() -> QCoro::Task<void> {
    const std::shared_ptr<PreferencesStore> store = _preferences();
    if (!store)
      throw PreferencesError(QStringLiteral("There is no preferences store."));
    store->clear();
    if (const auto folder = paths.preferencesRoot(); folder && dueFor(paths, *folder))
      co_await deleteDirectory(*folder);
  });

  for (Step &s : steps)
    co_await step(s.label, s.action);
  co_return UninstallResult{_failedSteps};
}

QCoro::Task<void> Uninstaller::deleteDirectory(QString folder) {
  checkOwnFolder(_toolchain.paths(), folder);
  co_await deleteWithRetries(folder);
}

QCoro::Task<void> Uninstaller::deleteWithRetries(QString path) {
  for (int attempt = 1;; ++attempt) {
    try {
      QCoro::Task<void> deleting = deleteOffThread(path);
      co_await std::move(deleting);
      co_return;
    } catch (const FileSystemException &) {
      // Other exceptions leave at once. The pause stands after the handler because C++ allows no
      // co_await inside a catch block.
      if (attempt == kDeleteAttempts)
        throw;
    }
    QCoro::Task<void> pause = _wait(kDeletePause);
    co_await std::move(pause);
  }
}

QCoro::Task<void> Uninstaller::deleteBrevixState(ToolchainPaths paths) {
  const QString state = paths.brevixStateDir();
  checkOwnFolder(paths, state);
  const std::filesystem::file_type type = typeOf(state);
  if (type == std::filesystem::file_type::not_found)
    co_return;
  // Emptying what a link names would delete behind it.
  if (type != std::filesystem::file_type::directory)
    throw FileSystemException(state + QStringLiteral(" is not a Tarnwick folder, so it was not deleted."), state);

  struct Entry {
    QString path;
    bool folder;
  };
  std::vector<Entry> entries;
  const QStringList kept = paths.keptOnUninstall();
  bool anyKept = false;
  std::error_code error;
  // The folder is listed in full before an entry is deleted, so the deletions do not disturb the
  // iterator and a listing error leaves the folder untouched.
  for (std::filesystem::directory_iterator it(fsPath(state), error), end; !error && it != end; it.increment(error)) {
    const QString path = paths.host().path().join({state, QFile::decodeName(it->path().filename().c_str())});
    const auto same = [&](const QString &k) { return paths.host().pathEquals(k, path); };
    if (std::any_of(kept.cbegin(), kept.cend(), same)) {
      anyKept = true;
      continue;
    }
    std::error_code typeError;
    // A link to a folder does not count as a directory here and is removed as a single entry, as
    // is an entry whose type cannot be read.
    entries.push_back({path, it->symlink_status(typeError).type() == std::filesystem::file_type::directory});
  }
  if (error)
    throw FileSystemException(
        QStringLiteral("Could not list %1: %2").arg(state, QString::fromStdString(error.message())), state);

  // With nothing to keep, the folder itself goes too. Otherwise it stays: of a, b and a kept c, a
  // and b are deleted and c remains.
  if (!anyKept) {
    co_await deleteWithRetries(state);
    co_return;
  }
  for (const Entry &entry : entries) {
    // Folders are retried, other entries tried once; the first failure ends the loop and fails the
    // step.
    if (entry.folder)
      co_await deleteWithRetries(entry.path);
    else
      co_await deleteOffThread(entry.path);
  }
}

} // namespace tarnwick
