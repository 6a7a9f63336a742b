#pragma once

// The screens and openers the top-level state shows, as factories, so the
// state stays below the screens and tests can record what it asked for.
// `real()` (studio_screens.cpp) holds the real entries; one that is still
// empty shows an empty home or does nothing.

#include "app/toolchain/tool_version.h"
#include "app/uninstall/uninstall_result.h"
#include "app/uninstall/uninstaller.h"

#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

class BrevixProcessController;
class ExternalEditorsController;
class ProjectSession;
class SystemRequirementsController;
class ToolchainController;
struct StudioControllers;

struct StudioScreens {
  // The homes, by the first row that holds.
  std::function<QWidget *(const UninstallResult &)> uninstalled;
  std::function<QWidget *()> uninstalling;
  std::function<QWidget *(SystemRequirementsController &)> requirements;
  std::function<QWidget *(ToolchainController &)> toolchainSetup;
  std::function<QWidget *(StudioControllers &)> shell;

  // Openers over the navigator's context.
  std::function<void(QWidget *context, ProjectSession &, ToolchainController &)> showNewProjectScreen;
  std::function<void(QWidget *context, QString versionLabel)> showAbout;
  std::function<QCoro::Task<void>(QWidget *context, BrevixProcessController &)> projectStartupNotice;
  std::function<QCoro::Task<void>(QWidget *context, ExternalEditorsController &)> projectStartedNotice;
  std::function<QCoro::Task<std::optional<UninstallChoice>>(QWidget *context, std::vector<ToolId> removable)>
      confirmUninstall;

  static StudioScreens real();
};

} // namespace tarnwick
