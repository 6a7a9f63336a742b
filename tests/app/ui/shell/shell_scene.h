#pragma once

// The studio shell's controllers, real ones over the fakes: the development
// server over the fake tools and runner, a toolchain controller over a
// scripted machine, the external editors over launchers on PATH, the log
// pane's controller, an idle cloud publish and the preview mode over a
// messenger pair; hosted in a shown studio root.

#include "app/agent/agent_controller.h"
#include "app/cloud/cloud_publish.h"
#include "app/preview/preview_mode_controller.h"
#include "app/editors/external_editors.h"
#include "app/session/project_settings.h"
#include "app/theme/theme_controller.h"
#include "app/toolchain/toolchain_controller.h"
#include "app/ui/server_log/log_view_controller.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "tests/app/toolchain/scripted_installer.h"
#include "tests/app/ui/server_log/dev_scene.h"
#include "tests/app/ui/studio_window.h"

#include <QFileInfo>

namespace tarnwick::test {

struct ShellScene : DevScene {
  // Without a window for tests that take whole-window shots, which bring
  // their own root and clock.
  explicit ShellScene(const QJsonObject &scenario = {}, bool withWindow = true, QSize size = QSize(1200, 720))
      : DevScene(scenario) {
    if (withWindow)
      window.emplace(size);
    host.setMethodCallHandler([](const engine::MethodCall &, const engine::MethodReply &reply) { reply.success(); });
    // Launchers of two editors the project names, and one it does not.
    for (const char *command : {"cursor", "code", "claude"})
      EXPECT_TRUE(writeScript(dir.filePath("editors/") + command,
                              "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + dir.filePath("opened").toUtf8() +
                                  "'\n"));
    ProjectSettings{{IdeIntegration::cursor, IdeIntegration::vscode}}.save(project());
  }
  ~ShellScene() {
    // Screens go before the controllers they watch.
    if (window)
      for (QObject *child : window->home->children())
        delete child;
  }

  void makeToolchain() {
    ToolchainController::Options options;
    options.paths = ToolchainPaths::forHome(dir.filePath("home"), Environment(false), HostPlatform(HostOs::linux));
    options.openPreferences = [store = store] { return store; };
    options.probe = machine.probe();
    toolchain = awaitTask(ToolchainController::create(machine.installer(), std::move(options)));
  }
  void makeEditors() {
    ExternalEditorsOperations operations;
    operations.host = HostPlatform(HostOs::linux);
    const QString bin = dir.filePath("editors");
    operations.findCommand = [bin](QString command) -> std::optional<QString> {
      const QString path = bin + "/" + command;
      return QFileInfo(path).isExecutable() ? std::optional(path) : std::nullopt;
    };
    operations.schemeRegistered = [](QString) -> QCoro::Task<bool> { co_return false; };
    editors = std::make_unique<ExternalEditorsController>(controller.get(), &session, operations);
  }
  QStringList opened() const {
    return QString::fromUtf8(readFile(dir.filePath("opened"))).split('\n', Qt::SkipEmptyParts);
  }

  FakeMachine machine;
  std::unique_ptr<ToolchainController> toolchain;
  std::unique_ptr<ExternalEditorsController> editors;
  LogViewController logView;
  CloudPublishController cloud{&session, &toolchains};
  engine::MessengerPair pair;
  engine::MethodChannel host{pair.hostEnd(), windowChannelName};
  CompactWindowChannel channel{pair.appEnd()};
  preview::PreviewModeController previewMode{channel};
  std::optional<StudioWindow> window;
  StudioWindow &studio() { return *window; }
};

} // namespace tarnwick::test
