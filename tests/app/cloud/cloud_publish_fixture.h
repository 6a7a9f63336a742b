#pragma once

// A temporary project with a server package, a fake `brevix` whose
// `cloud launch` talks through a real pseudo-terminal, and a controller
// over both. The fake reads its behaviour from files in the server folder:
//   .utf8    print "A" and half a euro sign, read a line, print the rest, a
//            malformed byte, "B" and an unfinished sequence, then exit 0
//   .int     "trap": an interrupt prints "interrupted" and exits 130;
//            "ignore": interrupts are ignored
//   .paste   print "paste-now", read that many raw bytes into pasted.txt
//   .bcloud  copied to bcloud.yaml before the exit
//   .exit    the exit code (else 0)
//   .plain   only what the real tool prints (for shots): the questions and
//            what it does with the answers, no echo or `stty size` lines
// Otherwise it prints a greeting, asks "Project name? ", echoes the answer,
// prints `stty size`, asks "Deploy? ", prints `stty size` again and exits.

#include "app/cloud/cloud_publish.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/process/dev_process_pid.h"
#include "app/session/project_session.h"
#include "app/toolchain/toolchain_source.h"

#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/await_task.h"
#include "tests/app/studio_ground.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick::test {

inline const QByteArray kCloudLaunchScript = R"sh(
if [ -f .utf8 ]; then
  /bin/stty -echo
  printf 'A\342\202'
  read x
  printf '\254 \377 B\342'
  exit 0
fi
mode=$(/bin/cat .int 2>/dev/null)
[ "$mode" = trap ] && trap 'echo interrupted; exit 130' INT
[ "$mode" = ignore ] && trap '' INT
code=$(/bin/cat .exit 2>/dev/null || echo 0)
if [ -f .plain ]; then
  echo "This sets up a Brevix Cloud project for this server and deploys it."
  printf 'Project name? '
  read name
  echo "Creating project $name in Brevix Cloud..."
  printf 'Deploy? '
  read answer
  echo "Building $name for deployment..."
  if [ "$code" != 0 ]; then
    echo "Error: the build failed: lib/server.dart:14:3: Undefined name 'sesion'."
  else
    echo "Deployed $name."
  fi
  [ -f .bcloud ] && /bin/cp .bcloud bcloud.yaml
  exit "$code"
fi
echo "Welcome to the cloud"
printf 'Project name? '
read name
echo "got:$name"
echo "size:$(/bin/stty size)"
if [ -f .paste ]; then
  /bin/stty raw -echo
  echo paste-now
  /bin/head -c "$(/bin/cat .paste)" > pasted.txt
  /bin/stty sane
  echo pasted
fi
printf 'Deploy? '
read answer
echo "size:$(/bin/stty size)"
[ -f .bcloud ] && /bin/cp .bcloud bcloud.yaml
exit "$code"
)sh";

inline Toolchain brevixToolchain(std::optional<QString> executable, ToolFitness fitness = ToolFitness::satisfied,
                                 std::optional<QString> reason = std::nullopt) {
  const ToolSpec spec{ToolId::brevixCli, displayName(ToolId::brevixCli), *VersionRange::tryParse("*"), {}};
  ToolCandidate candidate{ToolId::brevixCli, ToolSource::host, fitness, std::nullopt, executable,
                          std::nullopt,      reason,           {}};
  ToolchainInventory inventory;
  inventory.statuses.put(ToolId::brevixCli, ToolStatus{spec, {candidate}, ToolAction::none});
  return Toolchain(inventory);
}

class CloudPublishFixture : public ::testing::Test, protected StudioGround {
protected:
  std::unique_ptr<CloudPublishController> controller;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    FakeTool brevix(brevixPath());
    brevix.on({"cloud", "launch"}, FakeAnswer{.script = kCloudLaunchScript});
    ASSERT_TRUE(brevix.write());
    ASSERT_TRUE(writeFile(serverDir() + "/pubspec.yaml", "name: p_server\ndependencies:\n  brevix: ^1.0.0\n"));
    toolchains = FixedToolchainSource(brevixToolchain(brevixPath()));
    make();
  }
  void TearDown() override {
    controller.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void make() {
    controller = std::make_unique<CloudPublishController>(&session, &toolchains);
    controller->setKillGrace(std::chrono::milliseconds(300));
  }

  QString brevixPath() const { return dir.filePath("bin/brevix"); }
  QString project() const { return dir.filePath("p"); }
  QString serverDir() const { return project() + "/server"; }
  void open() { awaitTask(session.openPath(project())); }
  void behave(const QString &file, const QByteArray &content) {
    ASSERT_TRUE(writeFile(serverDir() + "/" + file, content));
  }

  // The whole terminal's text, lines joined.
  static QString screen(const CloudPublishRun *run) {
    QStringList lines;
    for (int i = 0; i < run->terminal()->lineCount(); ++i)
      lines << run->terminal()->lineText(i);
    while (!lines.isEmpty() && lines.back().isEmpty())
      lines.removeLast();
    return lines.join('\n');
  }
  // The run's phase, failure and terminal, for a failure message.
  static std::string state(const CloudPublishRun *run) {
    std::string text = "it is " + toString(run->phase()).toStdString();
    if (run->failure())
      text += " (" + run->failure()->toStdString() + ")";
    return text + ", its terminal shows:\n" + screen(run).toStdString();
  }
  // Generous: the tool starts in a terminal of its own, slow on a busy
  // machine.
  static constexpr std::chrono::seconds kToolBound{60};
  static bool waitFor(const CloudPublishRun *run, const QString &text) {
    // An ended run shows all it will ever show.
    waitUntil([&] { return screen(run).contains(text) || !isActive(run->phase()); }, kToolBound);
    const bool shown = screen(run).contains(text);
    if (!shown)
      ADD_FAILURE() << "the terminal never showed \"" << text.toStdString() << "\"; " << state(run);
    return shown;
  }
  static bool waitPhase(const CloudPublishRun *run, CloudPublishPhase phase) {
    const bool reached = waitUntil([&] { return run->phase() == phase; }, kToolBound);
    if (!reached)
      ADD_FAILURE() << "the run never reached " << toString(phase).toStdString() << "; " << state(run);
    return reached;
  }
  static void type(CloudPublishRun *run, const QString &line) {
    for (QChar c : line)
      run->terminal()->keyPress(0, Qt::NoModifier, QString(c));
    run->terminal()->keyPress(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  }
  static bool pidFileExists() { return QFileInfo::exists(*pidFile(DevProcessKind::cloudPublish)); }
};

} // namespace tarnwick::test
