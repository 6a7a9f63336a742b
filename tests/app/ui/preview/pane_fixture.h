#pragma once

// What a preview pane lives on in the tests: the real development-server
// controller over the fake tools (the fake runner reports the web app's
// address), two projects it can open, the real mode controller and a themed
// host. The browser's plug-in end is the test's.

#include "app/platform/preferences/preferences_store.h"
#include "app/theme/app_theme.h"
#include "app/toolchain/toolchain_source.h"
#include "app/ui/preview/preview_pane.h"
#include "app/ui/preview/preview_status_overlay.h"
#include "engine/binary_messenger.h"
#include "tests/app/dev_server/dev_fixture.h"
#include "tests/app/studio_ground.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/support/kit_host.h"
#include "tests/support/await_task.h"
#include "webview/webview_bridge.h"

#include <QJsonArray>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace tarnwick {


class PaneFixture : public ::testing::Test, protected test::StudioGround {
protected:
  static constexpr std::chrono::milliseconds kLong = std::chrono::seconds(120);

  engine::MessengerPair windowChannel;
  CompactWindowChannel compact{windowChannel.appEnd()};
  preview::PreviewModeController mode{compact};
  std::unique_ptr<BrevixProcessController> controller;
  std::unique_ptr<kest::test::KitHost> host;
  PreviewPane *pane = nullptr;

  void SetUp() override {
    PreviewPane::resetLastPreviewProjectForTest();
    serveApp(QStringLiteral("http://127.0.0.1:9/"));
    for (const QString &project : {this->project("p"), this->project("q")}) {
      ASSERT_TRUE(test::writeFile(project + "/server/pubspec.yaml",
                                            "name: p_server\ndependencies:\n  brevix: ^1.0.0\n"));
      ASSERT_TRUE(test::writeFile(project + "/.dart_tool/package_config.json",
                                            "{\"packages\":[{\"name\":\"brevix\",\"rootUri\":\"../fw\"}]}"));
      ASSERT_TRUE(test::writeFile(project + "/fw/lib/brevix.dart", ""));
    }
    using namespace std::chrono_literals;
    DevServerTimings t;
    t.watch = 20ms;
    t.poll = 10ms;
    t.settle = 300ms;
    t.stopDisconnect = 3s;
    controller = std::make_unique<BrevixProcessController>(&session, &toolchains, launchRunnerProcess, t);
    host = std::make_unique<kest::test::KitHost>(buildLightTheme(), QSize(800, 600));
    test::prepareStudioHost(*host);
  }
  void TearDown() override {
    makePane(false);
    host.reset();
    controller.reset();
    for (const char *file : {"runner.pid", "runner-child.pid", "launch.pid"})
      if (const qint64 pid = tools.pidIn(file); pid > 1)
        ::kill(pid_t(pid), SIGKILL);
  }

  // The runner's one web app, served at `url`, in `stage`.
  void serveApp(const QString &url, const QString &stage = QStringLiteral("running")) {
    tools.setScenario(
        {{"appUrl", url},
         {"snapshot", QJsonObject{{"stage", stage},
                                  {"canLaunchFlutterApps", true},
                                  {"flutterApps", QJsonArray{QJsonObject{
                                                      {"id", "w"}, {"name", "Web"}, {"device", "web-server"}}}}}}});
  }
  QString project(const char *name) const { return dir.filePath(name); }
  void open(const char *name = "p") { test::awaitTask(session.openPath(project(name))); }
  // A pane that goes ends its browser in the background; wait for that, so
  // no browser outlives the test. A pane not `shown` was never laid out.
  void makePane(bool make = true, bool shown = true) {
    QPointer<webview::WebViewController> browser = pane ? pane->browser() : nullptr;
    delete pane;
    pane = nullptr;
    EXPECT_TRUE(test::waitUntil([&] { return browser.isNull(); }, kLong));
    if (!make)
      return;
    pane = new PreviewPane(*controller, mode, false, host.get());
    pane->setGeometry(host->rect());
    if (shown) {
      host->show();
      pane->show();
    }
  }
  bool waitLive(std::chrono::milliseconds bound = kLong) {
    const bool live = test::waitUntil(
        [&] { return controller->previewLive() && pane->showingBrowser() && !pane->overlay()->overlayVisible(); },
        bound);
    if (!live)
      ADD_FAILURE() << "phase " << toString(controller->phase()).toStdString() << ", address "
                    << controller->previewAddress().value_or("none").toStdString() << ", error "
                    << pane->overlayErrorText().value_or("none").toStdString() << ", loading " << pane->loading()
                    << ", browser " << bool(pane->browser()) << ", log " << log().join(" | ").toStdString();
    return live;
  }
  QStringList log() const { return test::logMessages(*controller->log()); }
};

} // namespace tarnwick
