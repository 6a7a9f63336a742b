/*
 * Lays out an installation on disk, saves a record describing it, and runs an uninstall through
 * the same controller and installer factory the program uses. The record is saved before the
 * controller is created, so the wrong path comes in from disk. One preferences store is handed to
 * both the controller and the uninstaller, so the test can look at it afterwards. What counts is
 * what survives: the user's files and the SDK stay, the CLI and the support data go.
 */
#include "app/toolchain/toolchain_controller.h"
#include "app/uninstall/uninstaller.h"

#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace tarnwick {
namespace {

// Takes the place of the pause between delete attempts and finishes at once, so retries cost no
// time.
QCoro::Task<void> noPause(std::chrono::milliseconds) { co_return; }

// The real controller and installer over a fake SDK and CLI in the test's
// HOME (the fake `dart` removes the CLI there), with a record a user edited
// to name the home itself as Flutter's folder.
TEST(UninstallerWithTheControllerTest, AHandEditedFlutterPathRemovesNothingAndTheRestGoes) {
  const QString home = qEnvironmentVariable("HOME");
  const ToolchainPaths paths = ToolchainPaths::forHome(home, Environment(), HostPlatform(HostOs::linux));
  ASSERT_TRUE(test::FakeFlutterSdk::create(paths.flutterInstallDir()));
  const QString launcher = paths.dartInstallBinDir() + QStringLiteral("/brevix");
  ASSERT_TRUE(test::writeBrevix(launcher, test::FakeAnswer::printing("Brevix version: 2.1.0\n")));
  ASSERT_TRUE(test::writeFile(home + QStringLiteral("/Documents/thesis.txt"), "mine"));
  ASSERT_TRUE(test::writeFile(paths.installScriptEnvFile(), "export PATH"));
  ASSERT_TRUE(test::writeFile(paths.brevixStateDir() + QStringLiteral("/credentials.json"), "{}"));
  ASSERT_TRUE(test::writeFile(paths.downloadsDir() + QStringLiteral("/flutter.tar.xz"), "xz"));
  // Flutter's entry names home, which also holds Documents/thesis.txt, while the SDK really lies
  // in flutterInstallDir(). Checking both places later shows that the uninstall neither followed
  // the recorded path nor turned to the SDK's real folder.
  const InstallRecord record = InstallRecord::empty()
                                   .withTool(RecordedInstall{ToolId::flutter, home, QStringLiteral("3.27.1"), {}, {}})
                                   .withTool(RecordedInstall{ToolId::brevixCli, launcher, QStringLiteral("2.1.0"), {}, {}});
  test::awaitTask(record.save(paths.installRecordFile()));

  auto preferences = std::make_shared<MemoryPreferencesStore>(QVariantMap{{QStringLiteral("theme"), "dark"}});
  ToolchainController::Options options;
  options.paths = paths;
  options.openPreferences = [preferences] { return preferences; };
  std::unique_ptr<ToolchainController> controller =
      test::awaitTask(ToolchainController::create(defaultToolchainInstallerFactory(), std::move(options)));

  // Empty teardown targets mean there is no session to stop before the tools go.
  Uninstaller uninstaller(*controller, SessionTeardownTargets{}, [preferences] { return preferences; }, noPause);
  const UninstallResult result = test::awaitTask(uninstaller.run(UninstallChoice{{ToolId::brevixCli, ToolId::flutter}}));

  // The fake `dart` knows no `pub cache clean`.
  EXPECT_EQ(result.failedSteps, (QStringList{"clearing the Dart package cache", "uninstalling Flutter"}));
  EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Documents/thesis.txt")));
  EXPECT_TRUE(QFile::exists(paths.flutterInstallDir() + QStringLiteral("/bin/flutter")));
  EXPECT_FALSE(QFile::exists(launcher));
  EXPECT_FALSE(QFile::exists(paths.dataRoot()));
  // The credentials.json written above must be gone, while the install script's env.sh is kept.
  EXPECT_EQ(QDir(paths.brevixStateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
            (QStringList{"env.sh", "tarnwick_installs.json"}));
  // Written again after the state folder was emptied: Flutter's entry stays.
  const InstallRecord left = test::awaitTask(InstallRecord::load(paths.installRecordFile()));
  EXPECT_TRUE(left[ToolId::flutter].has_value());
  EXPECT_FALSE(left[ToolId::brevixCli].has_value());
  // The store started with a theme entry, so an empty one proves that it was cleared in spite of
  // the two failed steps.
  EXPECT_TRUE(preferences->values().isEmpty());
}

} // namespace
} // namespace tarnwick
