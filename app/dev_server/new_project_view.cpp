/*
 * Runs one project creation for the dialog by handing its arguments to a ProjectCreator that lives
 * in the coroutine until the awaited task ends.
 */
#include "app/dev_server/new_project_view.h"

namespace tarnwick {

QCoro::Task<QString> SessionNewProjectView::create(std::set<IdeIntegration> ides, QString name,
                                                   ProgressCallback onProgress, QString parent) {
  ProjectCreator creator(*_toolchains, _loadAsset);
  QCoro::Task<QString> creating =
      creator.create(std::move(ides), std::move(name), std::move(onProgress), std::move(parent));
  co_return co_await creating;
}

} // namespace tarnwick
