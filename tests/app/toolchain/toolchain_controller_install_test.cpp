// One install as a new user on this machine sees it: the real installer and
// probe, release services and a packed fake SDK on the loopback server, the
// real login shell, in the test's private home.

#include "app/toolchain/toolchain_controller.h"

#include "app/toolchain/tool_probe.h"
#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

QByteArray compactJson(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

TEST(ToolchainControllerInstall, ANewUserGetsFlutterAndTheCli) {
  EnvGuard shell("SHELL", "/bin/bash");
  // The login shell the installer asks reads the process's HOME.
  const QString home = qEnvironmentVariable("HOME");
  const HostPlatform host(HostOs::linux);
  QTemporaryDir packs(testRoot() + "/packs-XXXXXX");
  const QString archiveFile = packs.filePath("flutter.tar.xz");
  ASSERT_TRUE(FakeFlutterSdk::pack(archiveFile, {.version = QStringLiteral("3.27.1")}));
  const QByteArray archive = readFile(archiveFile);
  const QString sha = QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());

  LoopbackServer server;
  const QByteArray releases =
      compactJson({{"base_url", server.url("/archives")},
            {"releases", QJsonArray{QJsonObject{{"channel", "stable"}, {"version", "3.27.1"},
                                                {"archive", "flutter-3.27.1.tar.xz"}, {"sha256", sha}}}}});
  const QByteArray versions = compactJson({{"versions", QJsonArray{QJsonObject{{"version", "2.1.0"}}}}});
  server.setHandler([&](const ReceivedRequest &request, QTcpSocket *socket) {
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
  environment.set("HOME", home);
  ToolchainController::Options options;
  options.paths = ToolchainPaths::forHome(home, environment, host);
  options.probe = [environment, host](ToolManifest manifest, ToolchainPaths paths, InstallRecord record, bool deep) {
    return Toolchain::resolve(std::move(manifest), std::move(paths), std::move(record), deep,
                              std::make_shared<MachineProbeSystem>(host, environment));
  };
  const QUrl base(server.url(QString()));
  options.services = ToolchainServices{base, base, base, "registry.test", "flutter.test"};
  options.openPreferences = [store = std::make_shared<MemoryPreferencesStore>()] { return store; };
  auto controller = awaitTask(ToolchainController::create(defaultToolchainInstallerFactory(), options));
  ASSERT_TRUE(controller->needsSetup());

  std::vector<QString> labels;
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
  EXPECT_EQ(awaitTask(controller->removableTools()), (std::vector{ToolId::brevixCli, ToolId::flutter}));

  // Taken off again, the way the uninstaller does.
  awaitTask(controller->uninstallTool(ToolId::brevixCli));
  awaitTask(controller->uninstallTool(ToolId::flutter));
  EXPECT_FALSE(QFileInfo::exists(paths.flutterInstallDir()));
  EXPECT_FALSE(QFileInfo::exists(paths.installRecordFile()));
  QFile::remove(home + "/.bashrc");
}

} // namespace
