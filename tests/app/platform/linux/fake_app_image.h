#pragma once

// The fake AppImage layout of the desktop-integration tests.
#include "app/platform/linux/desktop_integration.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tarnwick::test {

inline const QByteArray kOwnEntry = "[Desktop Entry]\nType=Application\nName=Tarnwick\nExec=AppRun %U\n"
                             "Icon=dev.brevix.tarnwick\nCategories=Development;\n"
                             "StartupWMClass=dev.brevix.tarnwick\nActions=new-window;\n\n"
                             "[Desktop Action new-window]\nName=New Window\nExec=AppRun --new\n";

// A private home, a mounted AppImage folder with its entry and icons, and a
// stand-in AppImage file.
class FakeAppImage {
public:
  // `homeName`: the home folder's name under the root.
  bool create(const QString &homeName = QStringLiteral("home")) {
    if (!_dir.isValid())
      return false;
    root = _dir.path();
    home = root + QLatin1Char('/') + homeName;
    appDir = root + QStringLiteral("/mnt");
    appImage = root + QStringLiteral("/Downloads/Tarnwick.AppImage");
    systemShare = root + QStringLiteral("/usr-share");
    QDir().mkpath(home);
    QDir().mkpath(systemShare + QStringLiteral("/applications"));
    if (!test::writeFile(appDir + QStringLiteral("/usr/share/applications/dev.brevix.tarnwick.desktop"), kOwnEntry))
      return false;
    for (const char *size : {"48x48", "256x256"})
      if (!test::writeFile(appDir + QStringLiteral("/usr/share/icons/hicolor/%1/apps/dev.brevix.tarnwick.png")
                                        .arg(QLatin1String(size)),
                           QByteArray("png ") + size))
        return false;
    if (!test::writeFile(appDir + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/dev.brevix.tarnwick.svg"),
                         "<svg/>") ||
        !test::writeScript(appImage, "#!/bin/sh\nexit 0\n"))
      return false;
    environment = Environment{{QStringLiteral("HOME"), home},
                              {QStringLiteral("APPIMAGE"), appImage},
                              {QStringLiteral("APPDIR"), appDir},
                              {QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("relative/share:") + systemShare}};
    return true;
  }

  DesktopIntegration integration(std::optional<AppVersion> version = AppVersion{QStringLiteral("0.4.1"), 4},
                                 HostOs os = HostOs::linux) const {
    return DesktopIntegration(
        environment, HostPlatform(os),
        [version]() -> QCoro::Task<std::optional<AppVersion>> { co_return version; },
        appDir + QStringLiteral("/usr/bin/tarnwick"));
  }

  QString entryPath() const { return home + QStringLiteral("/.local/share/applications/dev.brevix.tarnwick.desktop"); }
  QString added() const { return home + QStringLiteral("/AppImages/Tarnwick-x86_64.AppImage"); }
  QString icons() const { return home + QStringLiteral("/.local/share/icons/hicolor"); }
  DesktopIntegrationStatus status(const DesktopIntegration &d) const { return test::awaitTask(d.status()); }

  static void expectValid(const QString &path) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
      return;
    QProcess p;
    p.start(validator, {path});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
  }

  QTemporaryDir _dir{test::testRoot() + QStringLiteral("/di-XXXXXX")};
  QString root, home, appDir, appImage, systemShare;
  Environment environment;
};

} // namespace tarnwick::test
