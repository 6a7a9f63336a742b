#pragma once

// The studio's one record of the open project: turns a picked folder into a
// project root (or an error text), keeps the recent projects and the folder
// last used for new projects in the preferences, and emits changed()
// whenever any of that changes for its listeners.

#include "app/platform/preferences/preferences_store.h"
#include "app/session/folder_chooser.h"
#include "app/session/recent_projects_view.h"
#include "core/host/host_platform.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

namespace tarnwick {

inline constexpr int kMaxRecentProjects = 5;

class ProjectSession : public QObject, public RecentProjectsView {
  Q_OBJECT
public:
  ProjectSession(PreferencesOpener openPreferences, FolderChooser chooseFolder,
                 const HostPlatform &host = currentHost(), QObject *parent = nullptr);

  const std::optional<QString> &projectPath() const { return _projectPath; }
  const std::optional<QString> &openError() const override { return _openError; }
  QStringList recents() const override { return _recents; }
  const std::optional<QString> &newProjectDirectory() const { return _newProjectDirectory; }

  // Reads the stored lists, then notifies. Awaited once at start-up.
  QCoro::Task<void> loadRecents();
  // Opens the folder's project, or sets openError; notifies once either
  // way. Of overlapping opens the newest wins: an older one that finishes
  // later changes nothing. A file-system error passes through without a
  // notification; a failure to store the recents passes through after
  // listeners were told of the new project.
  QCoro::Task<void> openPath(QString path) override;
  // The folder chooser, confirm "Open Project", no initial folder.
  QCoro::Task<void> openProjectPicker() override;
  // The folder chooser, confirm "Choose", starting in `initial` only while
  // that folder exists.
  QCoro::Task<std::optional<QString>> pickDirectory(std::optional<QString> initial);
  void closeProject();
  QCoro::Task<void> clearRecents() override;
  // The first existing folder of: the stored new-project folder, the newest
  // recent project's parent, the home folder; else the current folder.
  QString suggestedNewProjectDirectory() const;
  QCoro::Task<void> setNewProjectDirectory(QString folder);

signals:
  void changed();

private:
  void storeRecents(const QStringList &recents);

  PreferencesOpener _openPreferences;
  FolderChooser _chooseFolder;
  HostPlatform _host;
  std::optional<QString> _projectPath;
  std::optional<QString> _openError;
  QStringList _recents;
  std::optional<QString> _newProjectDirectory;
  quint64 _openGeneration = 0;
};

namespace detail {

// The recents after opening `root`: it first, then the others that are not
// the same path (on Windows regardless of letter case), at most five.
QStringList rememberedRecents(const QStringList &recents, const QString &root, const HostPlatform &host);

// The project root for `folder` (itself when it or one of its immediate
// sub-folders is a Brevix package), or none. Throws AppException on a
// file-system error.
std::optional<QString> findBrevixRoot(const QString &folder);

} // namespace detail

} // namespace tarnwick
