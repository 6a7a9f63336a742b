#pragma once

#include "app/ui/toolchain/toolchain_notices.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <qcorotask.h>

namespace tarnwick {

class ToolchainController;

// The landing frame with a spinner, shown while the tools need setting up.
// After its first frame it opens the blocking dialogs one after another
// until nothing is left to do; the root replaces it then. It never
// navigates itself.
class ToolchainSetupScreen : public kest::KestWidget {
  Q_OBJECT
public:
  explicit ToolchainSetupScreen(ToolchainController *controller, QuitAction quit = defaultQuitAction(),
                                QWidget *parent = nullptr);

  // Whether the loop has finished.
  bool driveEnded() const { return _driveEnded; }

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  QCoro::Task<> drive();

  QPointer<ToolchainController> _controller;
  QuitAction _quit;
  QWidget *_scaffold;
  bool _driveEnded = false;
};

} // namespace tarnwick
