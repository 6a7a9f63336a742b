#pragma once

// The studio's start-up: the host's services, the clean-up of a crashed
// run, every long-lived controller once and in order, the analytics client
// and the app-opened event, then the root.

#include "app/analytics/app_analytics.h"
#include "app/platform/linux/desktop_integration.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/platform/system_requirements/system_requirements.h"
#include "app/session/folder_chooser.h"
#include "app/startup/studio_screens.h"
#include "app/startup/tarnwick_app.h"
#include "app/toolchain/toolchain_controller.h"
#include "core/host/host_platform.h"
#include "engine/binary_messenger.h"

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

// What is not given is the real one.
struct StudioStartOptions {
  std::optional<HostPlatform> host;             // currentHost()
  engine::BinaryMessenger *messenger = nullptr;  // the default messenger
  std::function<QCoro::Task<SystemHardware>()> readHardware;
  std::optional<ToolchainInstallerFactory> toolchainInstaller;
  ToolchainController::Options toolchain;
  std::optional<AnalyticsSettings> analytics;    // analyticsBuildSettings()
  std::optional<FolderChooser> chooseFolder;     // channelFolderChooser(messenger)
  std::optional<StudioScreens> screens;          // StudioScreens::real()
  PreferencesOpener openPreferences;             // openPreferences
  std::function<QCoro::Task<void>()> cleanup;    // cleanupOrphanedDevSession
  std::shared_ptr<DesktopIntegrationOperations> desktopIntegration; // defaultDesktopIntegration()
  // Windows' background fetch of the download hosts' trust roots.
  std::function<void()> warmWindowsRoots;
  // Called with each controller as it is made, by name, before the next
  // step (tests check the order against the clean-up).
  std::function<void(const char *step)> onStep;
};

// The tool-sources map of the app-opened event: per tool status, in the
// inventory's order, the source of its first satisfied candidate, else
// "missing".
std::vector<std::pair<QString, QString>> toolSources(const ToolchainInventory &inventory);

// Steps 1 to 21; the root is the studio's. Fails when a step fails.
QCoro::Task<std::unique_ptr<TarnwickApp>> studioStart(StudioStartOptions options = {});

// The entry point's run: starts the studio into `root` (which the host
// already holds). A failing step leaves no hidden process behind: it is
// logged as "start-up failed: " and the event loop ends with status 1.
QCoro::Task<void> startStudioInto(QWidget *root, StudioStartOptions options = {},
                                  std::function<void(int)> endEventLoop = {});

} // namespace tarnwick
