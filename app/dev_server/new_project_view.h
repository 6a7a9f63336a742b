#pragma once

// What the new-project dialog creates a project through.

#include "app/dev_server/project_creator.h"
#include "app/session/project_session.h"

#include <QString>

#include <qcorotask.h>

#include <optional>
#include <set>

namespace tarnwick {

class NewProjectView {
public:
  virtual ~NewProjectView() = default;
  // The folder to offer as the new project's parent.
  virtual QString suggestedDirectory() const = 0;
  // The folder chooser, starting in `initial` when that folder exists.
  virtual QCoro::Task<std::optional<QString>> pickDirectory(QString initial) = 0;
  // The new project's folder; fails with ProjectCreationException.
  virtual QCoro::Task<QString> create(std::set<IdeIntegration> ides, QString name, ProgressCallback onProgress,
                                      QString parent) = 0;
  virtual QCoro::Task<void> rememberDirectory(QString folder) = 0;
  virtual QCoro::Task<void> openProject(QString path) = 0;
};

// Over the project session and the toolchain; one per showing of the dialog.
class SessionNewProjectView final : public NewProjectView {
public:
  SessionNewProjectView(const ToolchainSource &toolchains, ProjectSession &session,
                        AssetTextLoader loadAsset = packagedAssetText)
      : _toolchains(&toolchains), _session(&session), _loadAsset(std::move(loadAsset)) {}

  QString suggestedDirectory() const override { return _session->suggestedNewProjectDirectory(); }
  QCoro::Task<std::optional<QString>> pickDirectory(QString initial) override {
    return _session->pickDirectory(std::move(initial));
  }
  QCoro::Task<QString> create(std::set<IdeIntegration> ides, QString name, ProgressCallback onProgress,
                              QString parent) override;
  QCoro::Task<void> rememberDirectory(QString folder) override {
    return _session->setNewProjectDirectory(std::move(folder));
  }
  QCoro::Task<void> openProject(QString path) override { return _session->openPath(std::move(path)); }

private:
  const ToolchainSource *_toolchains;
  ProjectSession *_session;
  AssetTextLoader _loadAsset;
};

} // namespace tarnwick
