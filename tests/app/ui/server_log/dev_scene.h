#pragma once

// A real development-server controller over the fake tools and runner of
// the development-server tests, for a project in the test's private root.

#include "app/dev_server/brevix_process_controller.h"
#include "tests/app/dev_server/dev_fixture.h"
#include "tests/support/await_task.h"
#include "tests/app/studio_ground.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tarnwick::test {

struct DevScene : StudioGround {
  std::unique_ptr<BrevixProcessController> controller;

  explicit DevScene(const QJsonObject &scenario = {}, DevServerTimings timings = fastTimings()) {
    EXPECT_TRUE(dir.isValid());
    writeFile(serverDir() + "/pubspec.yaml", "name: p_server\ndependencies:\n  brevix: ^1.0.0\n");
    writeFile(project() + "/.dart_tool/package_config.json",
              "{\"packages\":[{\"name\":\"brevix\",\"rootUri\":\"../fw\"}]}");
    writeFile(project() + "/fw/lib/brevix.dart", "");
    tools.setScenario(scenario);
    controller = std::make_unique<BrevixProcessController>(&session, &toolchains, launchRunnerProcess, timings);
  }
  ~DevScene() {
    // The controller leaves its runner running; the script may not have
    // written the runner's pid yet when the controller already knows it.
    std::vector<qint64> pids{controller->runnerPid().value_or(0)};
    controller.reset();
    for (const char *file : {"runner.pid", "runner-child.pid", "launch.pid"})
      pids.push_back(tools.pidIn(file));
    for (const qint64 pid : pids)
      if (pid > 1)
        ::kill(pid_t(pid), SIGKILL);
  }

  static DevServerTimings fastTimings() {
    DevServerTimings t;
    t.watch = std::chrono::milliseconds(20);
    t.poll = std::chrono::milliseconds(10);
    t.settle = std::chrono::milliseconds(300);
    t.stopDisconnect = std::chrono::seconds(3);
    t.client.snapshot = std::chrono::milliseconds(2000);
    return t;
  }
  QString project() const { return dir.filePath("p"); }
  QString serverDir() const { return project() + "/server"; }
  // Opens the project and waits for the runner to run.
  bool run() {
    awaitTask(session.openPath(project()));
    return waitUntil([&] { return controller->state() == ProcessState::running && tools.pidIn("runner.pid") > 0; });
  }
};

} // namespace tarnwick::test
