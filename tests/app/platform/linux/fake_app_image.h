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
    const DesktopTool p = runDesktopTool(validator, {path});
    ASSERT_TRUE(p.finished) << "desktop-file-validate " << path.toStdString() << " did not end within 120 s";
    EXPECT_EQ(p.exitCode, 0) << p.output.toStdString();
  }

  struct DesktopTool {
    bool finished = false;
    int exitCode = -1;
    QByteArray output; // standard output and error
  };

  // Runs a desktop tool (gio, desktop-file-validate) with `env` on top of
  // this process's environment. GLib's tools look for a session bus and
  // its services, which a machine may or may not have and which can take
  // D-Bus's whole 25 s timeout to answer; the tool gets an address that
  // fails at once, so the test does not depend on the machine's bus. The
  // bound is for a loaded two-core machine; a tool still running then is
  // killed.
  static DesktopTool runDesktopTool(const QString &program, const QStringList &arguments,
                                    const QList<std::pair<QString, QString>> &env = {},
                                    const QString &workingDirectory = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + test::testRoot() + QStringLiteral("/no-session-bus"));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    for (const auto &[name, value] : env)
      environment.insert(name, value);
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
      p.setWorkingDirectory(workingDirectory);
    p.start(program, arguments);
    DesktopTool result;
    result.finished = p.waitForFinished(120000);
    if (!result.finished) {
      p.kill();
      p.waitForFinished(5000);
    }
    result.exitCode = p.exitCode();
    result.output = p.readAll();
    return result;
  }

  QTemporaryDir _dir{test::testRoot() + QStringLiteral("/di-XXXXXX")};
  QString root, home, appDir, appImage, systemShare;
  Environment environment;
};

} // namespace tarnwick::test
