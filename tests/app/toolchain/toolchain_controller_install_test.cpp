// One install as a new user on this machine sees it: the real installer and
// probe, release services and a packed fake SDK on the loopback server, the
// real login shell, in the test's private home.

#include "app/toolchain/toolchain_controller.h"

#include "app/toolchain/tool_probe.h"
#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/await_task.h"
#include "tests/support/folder_lock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

QByteArray compactJson(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A Linux user of bash in this process's home, with the release services and
// a packed fake SDK on the loopback server.
class ToolchainControllerInstall : public ::testing::Test {
protected:
  // The archive is packed first because the release list needs its hash, the server then gets
  // both, and the controller comes last since it is given the finished services. A failed pack
  // ends the set-up early with `controller` still null, and GoogleTest then skips the test body.
  void SetUp() override {
    // The folder goes when SetUp returns, so the archive is read into the member and served from
    // memory.
    QTemporaryDir packs(testRoot() + "/packs-XXXXXX");
    const QString archiveFile = packs.filePath("flutter.tar.xz");
    ASSERT_TRUE(FakeFlutterSdk::pack(archiveFile, {.version = QStringLiteral("3.27.1")}));
    archive = readFile(archiveFile);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());

    const QByteArray releases =
        compactJson({{"base_url", server.url("/archives")},
              {"releases", QJsonArray{QJsonObject{{"channel", "stable"}, {"version", "3.27.1"},
                                                  {"archive", "flutter-3.27.1.tar.xz"}, {"sha256", sha}}}}});
    const QByteArray versions = compactJson({{"versions", QJsonArray{QJsonObject{{"version", "2.1.0"}}}}});
    // The two JSON bodies are locals and must be copied into the handler; the archive is a member
    // of the same object as the server and is reached through `this`.
    server.setHandler([this, releases, versions](const ReceivedRequest &request, QTcpSocket *socket) {
      // HEAD must be told apart first, as the target is the same: it gets the archive's size and
      // no body.
      if (request.target == "/archives/flutter-3.27.1.tar.xz" && request.method == "HEAD")
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(archive.size()) + "\r\n\r\n");
      else if (request.target == "/archives/flutter-3.27.1.tar.xz")
        socket->write(LoopbackServer::response(200, archive));
      else if (request.target == "/flutter_infra_release/releases/releases_linux.json")
        socket->write(LoopbackServer::response(200, releases));
      else if (request.target == "/api/packages/brevix_cli")
        socket->write(LoopbackServer::response(200, versions));
      else
        socket->write(LoopbackServer::response(404, "missing"));
    });
    Environment environment = Environment::system(false);
    // The same HOME goes into the paths and the probe, so that the probe looks where the installer
    // writes.
    environment.set("HOME", home);
    ToolchainController::Options options;
    options.paths = ToolchainPaths::forHome(home, environment, host);
    options.probe = [environment, host = host](ToolManifest manifest, ToolchainPaths paths, InstallRecord record,
                                               bool deep) {
      return Toolchain::resolve(std::move(manifest), std::move(paths), std::move(record), deep,
                                std::make_shared<MachineProbeSystem>(host, environment));
    };
    // One base address serves all three services, whose paths do not collide on the server.
    const QUrl base(server.url(QString()));
    options.services = ToolchainServices{base, base, base, "registry.test", "flutter.test"};
    // The store is made once, together with the closure, so repeated calls share the same
    // preferences.
    options.openPreferences = [store = std::make_shared<MemoryPreferencesStore>()] { return store; };
    controller = awaitTask(ToolchainController::create(defaultToolchainInstallerFactory(), options));
  }

  EnvGuard shell{"SHELL", "/bin/bash"};
  // The login shell the installer asks reads the process's HOME.
  const QString home = qEnvironmentVariable("HOME");
  const HostPlatform host{HostOs::linux};
  // Uninstalls what a test installed and removes the profile.
  void removeAll() {
    // The CLI goes first, the order `removableTools` reports. The home folder is the process's own
    // and shared by the tests, so a profile left behind would reach the next one.
    awaitTask(controller->uninstallTool(ToolId::brevixCli));
    awaitTask(controller->uninstallTool(ToolId::flutter));
    QFile::remove(home + "/.bashrc");
  }

  QByteArray archive;
  LoopbackServer server;
  // Declared after the server and so destroyed before it, which keeps the controller from
  // outliving what it talks to.
  std::unique_ptr<ToolchainController> controller;
};

TEST_F(ToolchainControllerInstall, ANewUserGetsFlutterAndTheCli) {
  ASSERT_TRUE(controller->needsSetup());

  std::vector<QString> labels;
  // Progress may be empty when the signal comes, so it is checked first. The controller as the
  // context ties the connection to its own life.
  QObject::connect(controller.get(), &ToolchainController::changed, controller.get(), [&] {
    if (controller->progress())
      labels.push_back(controller->progress()->statusLabel());
  });
  awaitTask(controller->installMissing(), std::chrono::minutes(2));

  EXPECT_EQ(controller->installError(), std::nullopt) << controller->installErrorOutput().value_or("").toStdString();
  ASSERT_TRUE(controller->progress());
  for (const ToolProgress &tool : controller->progress()->tools())
    EXPECT_EQ(tool.phase, ToolPhase::done) << enumName(tool.id).toStdString();
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), "Finishing up…");
  EXPECT_FALSE(controller->isInstalling());
  EXPECT_FALSE(controller->needsSetup());

  const ToolchainPaths &paths = controller->paths();
  EXPECT_TRUE(QFileInfo(paths.flutterInstallDir() + "/bin/flutter").isExecutable());
  EXPECT_EQ(controller->toolchain().flutterRoot(), paths.flutterInstallDir());
  EXPECT_EQ(controller->toolchain().brevixExecutable(), paths.dartInstallBinDir() + "/brevix");
  // Written whole, through a sibling that is gone.
  EXPECT_EQ(awaitTask(InstallRecord::load(paths.installRecordFile())), controller->record());
  EXPECT_FALSE(QFileInfo::exists(paths.installRecordFile() + ".tmp"));
  EXPECT_EQ(controller->record()[ToolId::flutter]->path, paths.flutterInstallDir());
  EXPECT_EQ(controller->record()[ToolId::flutter]->pathLines.size(), 1u);
  EXPECT_EQ(controller->record()[ToolId::brevixCli]->version, "2.1.0");
  // The order counts: the CLI is offered for removal before the Flutter SDK.
  EXPECT_EQ(awaitTask(controller->removableTools()), (std::vector{ToolId::brevixCli, ToolId::flutter}));

  // Taken off again, the way the uninstaller does.
  removeAll();
  EXPECT_FALSE(QFileInfo::exists(paths.flutterInstallDir()));
  EXPECT_FALSE(QFileInfo::exists(paths.installRecordFile()));
}

TEST_F(ToolchainControllerInstall, APathLineThatCouldNotBeWrittenIsOfferedAndWrittenByTheNextRun) {
  const QString profile = home + "/.bashrc";
  // A line of the user's own shows later that a failed run leaves the profile as it was and that a
  // good run adds below it.
  ASSERT_TRUE(writeFile(profile, "# mine\n"));
  const ToolchainPaths &paths = controller->paths();
  const QString flutterLine = *flutterPathLine(paths.flutterInstallDir() + "/bin", home, host);
  const QString cliLine = *dartInstallPathLine(paths.dartInstallBinDir(), home, host);
  {
    // Root replaces a read-only file: for root the file is made immutable.
    FolderLock lock(::geteuid() == 0 ? profile : home);
    // The lock lasts to the end of this block, so that the second run finds the profile writable.
    // Where no lock can be had the write would succeed, and the test has nothing to show.
    if (!lock.locked())
      GTEST_SKIP() << "the profile cannot be made read-only here";
    awaitTask(controller->installMissing(), std::chrono::minutes(2));
    ASSERT_TRUE(controller->installError());
    EXPECT_TRUE(controller->installError()->contains(profile)) << controller->installError()->toStdString();
    // The SDK itself was installed, so it is recorded, but with no path lines; the line is offered
    // for adding by hand instead.
    ASSERT_TRUE(controller->record()[ToolId::flutter]);
    EXPECT_TRUE(controller->record()[ToolId::flutter]->pathLines.empty());
    EXPECT_EQ(controller->manualPathLines(), QStringList{flutterLine});
  }
  EXPECT_EQ(readFile(profile), "# mine\n");

  // The user mended the file and tries again: Flutter's line comes too.
  awaitTask(controller->installMissing(), std::chrono::minutes(2));
  EXPECT_EQ(controller->installError(), std::nullopt) << controller->installErrorOutput().value_or("").toStdString();
  // The CLI's line comes before Flutter's, which the earlier run could not write. Each stands on
  // its own line after the user's text, exactly once.
  EXPECT_EQ(readFile(profile), "# mine\n" + cliLine.toUtf8() + "\n" + flutterLine.toUtf8() + "\n");
  EXPECT_EQ(controller->record()[ToolId::flutter]->pathLines, (std::vector{RecordedPathLine{profile, flutterLine}}));
  EXPECT_EQ(controller->record()[ToolId::brevixCli]->pathLines, (std::vector{RecordedPathLine{profile, cliLine}}));
  EXPECT_EQ(awaitTask(InstallRecord::load(paths.installRecordFile())), controller->record());
  EXPECT_EQ(controller->manualPathLines(), QStringList());
  // A new terminal's shell finds both.
  QProcess terminal;
  // An interactive bash reads .bashrc, and `command -v` prints the path of each name in the order
  // asked. This proves that the profile works and not just that the lines were written.
  terminal.start("/bin/bash", {"-i", "-c", "command -v flutter brevix"});
  ASSERT_TRUE(terminal.waitForFinished(60000));
  EXPECT_EQ(terminal.readAllStandardOutput(),
            (paths.flutterInstallDir() + "/bin/flutter\n" + paths.dartInstallBinDir() + "/brevix\n").toUtf8());
  removeAll();
}

} // namespace
