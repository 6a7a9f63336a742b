#pragma once

#include "app/update/session_views.h"

namespace tarnwick::preview {

// The embedded browser as the session teardown sees it: started once the
// process-wide manager initialised the plug-in, and quit through it.
class WebviewBrowserQuit final : public BrowserQuitView {
public:
  bool started() const override;
  QCoro::Task<void> quit() override;
};

} // namespace tarnwick::preview
