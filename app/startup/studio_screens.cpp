#include "app/startup/studio_screens.h"

#include "app/ui/toolchain/toolchain_setup_screen.h"
#include "app/ui/uninstall/uninstall_confirm_dialog.h"
#include "app/ui/uninstall/uninstalled_screen.h"

namespace tarnwick {

namespace {

QCoro::Task<std::optional<UninstallChoice>> confirm(QWidget *context, std::vector<ToolId> removable) {
  OneShot<std::optional<UninstallChoice>> answer = showUninstallConfirmDialog(context, std::move(removable));
  co_return co_await answer;
}

} // namespace

// The real screens. The ones not built yet stay empty: their homes are
// empty pages and their openers do nothing.
StudioScreens StudioScreens::real() {
  StudioScreens screens;
  screens.uninstalled = [](const UninstallResult &result) { return new UninstalledScreen(result); };
  screens.uninstalling = [] { return new UninstallingScreen; };
  screens.toolchainSetup = [](ToolchainController &toolchain) { return new ToolchainSetupScreen(&toolchain); };
  screens.confirmUninstall = confirm;
  return screens;
}

} // namespace tarnwick
