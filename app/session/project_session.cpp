/*
 * Keeps the open project, the last error text and the recent list in memory and writes the lists
 * through to the preferences. An open runs in two halves: a worker thread searches the file system
 * with a copy of the path, then the coroutine resumes and changes the members. A generation
 * counter shared by all opens decides whether a finished search may still do so. State is changed
 * before it is stored, so a failing store loses only the saved copy.
 */
#include "app/session/project_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <exception>

namespace tarnwick {

namespace {

const QString kRecentProjectsKey = QStringLiteral("recent_projects");
const QString kNewProjectDirectoryKey = QStringLiteral("new_project_directory");
const QString kNotAProject =
    QStringLiteral("Not a Brevix project. Open a folder with a pubspec that depends on brevix.");

// Matches the pubspec as text, without parsing YAML: a line whose key is one of the three names
// counts at any indentation. "  brevix: ^1.0" matches; "name: brevix", "# brevix:" and
// "brevix_lints:" do not. A missing pubspec is a plain no, while one that is a folder or cannot be
// opened throws.
bool isBrevixPackage(const QString &folder) {
  const QString pubspec = folder + QStringLiteral("/pubspec.yaml");
  const QFileInfo info(pubspec);
  if (!info.exists())
    return false;
  QFile file(pubspec);
  if (info.isDir() || !file.open(QIODevice::ReadOnly))
    throw AppException(QStringLiteral("Cannot read %1: %2").arg(pubspec, file.errorString()));
  static const QRegularExpression rule(QStringLiteral("^\\s*(brevix|brevix_cli|brevix_client)\\s*:"),
                                       QRegularExpression::MultilineOption);
  return rule.match(QString::fromUtf8(file.readAll())).hasMatch();
}

} // namespace

namespace detail {

// With five recents A, B, C, D, E, opening C gives C, A, B, D, E, and opening F gives F, A, B, C,
// D: the oldest drops out. The spelling of `root` replaces that of an equal older entry.
QStringList rememberedRecents(const QStringList &recents, const QString &root, const HostPlatform &host) {
  const auto samePath = [&](const QString &a, const QString &b) {
    return host.isWindows() ? a.toLower() == b.toLower() : a == b;
  };
  QStringList next{root};
  for (const QString &entry : recents)
    if (!samePath(entry, root))
      next.append(entry);
  return next.mid(0, kMaxRecentProjects);
}

// Looks one level down at most, and a match there still answers `folder`, not the sub-folder. A
// path that is missing or is no folder answers none instead of throwing.
std::optional<QString> findBrevixRoot(const QString &folder) {
  if (isBrevixPackage(folder))
    return folder;
  const QFileInfo info(folder);
  if (!info.isDir())
    return std::nullopt;
  // entryInfoList() reports no error, so without this check an unreadable folder would pass for
  // one without packages. Listing needs the read permission, reaching the entries the execute
  // permission.
  if (!info.isReadable() || !info.isExecutable())
    throw AppException(QStringLiteral("Cannot list %1.").arg(folder));
  // A link to a folder is not a folder here.
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                                 QDir::Unsorted);
  for (const QFileInfo &entry : entries)
    if (isBrevixPackage(entry.filePath()))
      return folder;
  return std::nullopt;
}

} // namespace detail

ProjectSession::ProjectSession(PreferencesOpener openPreferences, FolderChooser chooseFolder,
                               const HostPlatform &host, QObject *parent)
    : QObject(parent), _openPreferences(std::move(openPreferences)), _chooseFolder(std::move(chooseFolder)),
      _host(host) {}

QCoro::Task<void> ProjectSession::loadRecents() {
  const std::shared_ptr<PreferencesStore> store = _openPreferences();
  _recents = store->getStringList(kRecentProjectsKey).value_or(QStringList());
  _newProjectDirectory = store->getString(kNewProjectDirectoryKey);
  emit changed();
  co_return;
}

QCoro::Task<void> ProjectSession::openPath(QString path) {
  // Each open takes the next number. If open 1 is still searching when open 2 starts, the counter
  // is 2, and open 1 stops after its search because 1 no longer matches.
  const quint64 generation = ++_openGeneration;
  _openError.reset();
  const QString folder = _host.path().normalize(path);

  struct Search {
    std::optional<QString> root;
    std::exception_ptr error;
  };
  // The file system may be slow (network folders): searched off the UI thread.
  QFuture<Search> searching = QtConcurrent::run([folder] {
    Search search;
    try {
      search.root = detail::findBrevixRoot(folder);
    } catch (...) {
      // Carried as a value and rethrown only after the generation check, so the failure of an
      // overtaken open is dropped with its result.
      search.error = std::current_exception();
    }
    return search;
  });
  // The session can be destroyed while the search runs. `self` must be tested before any member is
  // read, which is why it stands first in the condition below.
  const QPointer<ProjectSession> self(this);
  const Search search = co_await searching;
  if (!self || generation != _openGeneration)
    co_return; // a newer open took over
  if (search.error)
    std::rethrow_exception(search.error);

  if (!search.root) {
    _openError = kNotAProject;
    emit changed();
    co_return;
  }
  _projectPath = search.root;
  const QStringList recents = detail::rememberedRecents(_recents, *search.root, _host);
  _recents = recents;
  // The project and its recents are already set in memory, so when storing throws the project
  // stays open and listeners must still hear of it before the error goes on.
  try {
    storeRecents(recents);
  } catch (...) {
    emit changed();
    throw;
  }
  emit changed();
}

QCoro::Task<void> ProjectSession::openProjectPicker() {
  const std::optional<QString> folder = co_await _chooseFolder(QStringLiteral("Open Project"), std::nullopt);
  if (folder)
    co_await openPath(*folder);
}

QCoro::Task<std::optional<QString>> ProjectSession::pickDirectory(std::optional<QString> initial) {
  if (initial && !QFileInfo(*initial).isDir())
    initial.reset();
  return _chooseFolder(QStringLiteral("Choose"), std::move(initial));
}

// Does nothing without an open project, so an error text from a failed open then stays visible.
void ProjectSession::closeProject() {
  if (!_projectPath)
    return;
  _projectPath.reset();
  _openError.reset();
  emit changed();
}

QCoro::Task<void> ProjectSession::clearRecents() {
  if (_recents.isEmpty())
    co_return;
  _recents.clear();
  try {
    storeRecents({});
  } catch (...) {
    emit changed();
    throw;
  }
  emit changed();
}

QString ProjectSession::suggestedNewProjectDirectory() const {
  QList<std::optional<QString>> candidates{_newProjectDirectory};
  // A recent "/work/shop" proposes "/work", so a new project lands beside the newest one.
  if (!_recents.isEmpty())
    candidates.append(_host.path().dirname(_recents.first()));
  candidates.append(homeDirectory());
  for (const std::optional<QString> &candidate : candidates)
    if (candidate && !candidate->isEmpty() && QFileInfo(*candidate).isDir())
      return *candidate;
  return QDir::currentPath();
}

// An unchanged folder is not written again.
QCoro::Task<void> ProjectSession::setNewProjectDirectory(QString folder) {
  if (_newProjectDirectory == folder)
    co_return;
  _newProjectDirectory = folder;
  _openPreferences()->setString(kNewProjectDirectoryKey, folder);
}

void ProjectSession::storeRecents(const QStringList &recents) {
  _openPreferences()->setStringList(kRecentProjectsKey, recents);
}

} // namespace tarnwick

#include "moc_project_session.cpp"
