/*
 * Binds the start-up state's screen factories to the widgets and dialogs that implement them.
 * StudioScreens::real() fills one struct of callables; the root later calls them with its own
 * controllers, so the screens borrow controllers and own none. The dialogs that are awaited go
 * through small coroutines in the anonymous namespace.
 */
#include "app/startup/studio_screens.h"

#include "app/dev_server/brevix_process_controller.h"
#include "app/editors/external_editors.h"
#include "app/session/project_session.h"
#include "app/startup/tarnwick_app.h"
#include "app/toolchain/toolchain_controller.h"
#include "app/ui/about_dialog.h"
#include "app/ui/new_project_dialog.h"
#include "app/ui/project_started_dialog.h"
#include "app/ui/project_startup_dialog.h"
#include "app/ui/preview/preview_pane.h"
#include "app/ui/studio_shell.h"
#include "app/ui/system_requirements_screen.h"
#include "app/ui/toolchain/toolchain_setup_screen.h"
#include "app/ui/uninstall/uninstall_confirm_dialog.h"
#include "app/ui/uninstall/uninstalled_screen.h"

namespace tarnwick {

namespace {

// Turns the dialog's OneShot into the Task that the confirmUninstall field has to return. The
// answer stays empty when the dialog yields no choice.
QCoro::Task<std::optional<UninstallChoice>> confirm(QWidget *context, std::vector<ToolId> removable) {
  OneShot<std::optional<UninstallChoice>> answer = showUninstallConfirmDialog(context, std::move(removable));
  co_return co_await answer;
}

QCoro::Task<void> startupNotice(QWidget *context, BrevixProcessController &process) {
  QCoro::Task<void> notice = maybeShowProjectStartupNotice(context, process);
  co_await std::move(notice);
}

QCoro::Task<void> startedNotice(QWidget *context, ExternalEditorsController &editors) {
  QCoro::Task<void> notice = maybeShowProjectStartedNotice(context, editors);
  co_await std::move(notice);
}

} // namespace

// The real screens. The ones not built yet stay empty: their homes are
// empty pages and their openers do nothing.
StudioScreens StudioScreens::real() {
  StudioScreens screens;
  screens.uninstalled = [](const UninstallResult &result) { return new UninstalledScreen(result); };
  screens.uninstalling = [] { return new UninstallingScreen; };
  screens.requirements = [](SystemRequirementsController &requirements) {
    return new SystemRequirementsScreen(&requirements);
  };
  screens.toolchainSetup = [](ToolchainController &toolchain) { return new ToolchainSetupScreen(&toolchain); };
  screens.shell = [](StudioControllers &c) {
    PreviewPaneFactory pane;
    pane.make = [](BrevixProcessController *process, preview::PreviewModeController *mode) -> QWidget * {
      return new tarnwick::PreviewPane(*process, *mode, true);
    };
    // The shell knows the pane only as a QWidget, so the cast finds the preview again; a widget of
    // another type is left alone.
    pane.setBackgroundAnimation = [](QWidget *widget, bool animate) {
      if (auto *preview = qobject_cast<tarnwick::PreviewPane *>(widget))
        preview->setAnimateBackground(animate);
    };
    // A positional list: the order must match the struct the shell takes. The pointers are
    // borrowed, so the shell has to be destroyed before the controllers are released.
    return new StudioShell({c.toolchain.get(), c.session.get(), c.process.get(), c.agent.get(), c.editors.get(),
                            c.cloudPublish.get(), c.theme.get(), c.previewMode.get(), c.logView.get()},
                           std::move(pane));
  };
  screens.showAbout = [](QWidget *context, QString versionLabel) { showAboutTarnwick(context, versionLabel); };
  screens.confirmUninstall = confirm;
  screens.showNewProjectScreen = [](QWidget *context, ProjectSession &session, ToolchainController &toolchain) {
    // The qualifier is needed: inside this member function the bare name finds the struct's field
    // of the same name, not the free function.
    tarnwick::showNewProjectScreen(context, session, toolchain);
  };
  screens.projectStartupNotice = startupNotice;
  screens.projectStartedNotice = startedNotice;
  return screens;
}

} // namespace tarnwick
