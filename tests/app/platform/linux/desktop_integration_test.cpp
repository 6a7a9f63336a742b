/*
 * Exercises adding the running AppImage to the app menu and removing it again, on a temporary home
 * and system share folder set up by the fixture. add() moves or copies the AppImage, then writes
 * the icons and the desktop entry; status(), otherCopy() and recordUpdatedVersion() work from what
 * they find on disk. Tests therefore change files or environment variables between calls and
 * usually build a new integration from the current environment. The last test covers the helpers
 * that find the running AppImage and read or print its version.
 */
#include "app/platform/linux/desktop_integration.h"

#include "app/platform/linux/running_app_image.h"
#include "tests/app/platform/linux/fake_app_image.h"
#include "tests/support/await_task.h"
#include "tests/support/folder_lock.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {
namespace {

using Status = DesktopIntegrationStatus;

class DesktopIntegrationTest : public ::testing::Test, protected test::FakeAppImage {
protected:
  void SetUp() override { ASSERT_TRUE(create()); }
};

TEST_F(DesktopIntegrationTest, StatusFollowsTheHostTheAppImageAndOtherEntries) {
  EXPECT_EQ(status(integration(std::nullopt, HostOs::windows)), Status::unavailable);
  EXPECT_EQ(status(integration()), Status::notAdded);

  // This executable does not lie in the mounted AppImage, so it is not the AppImage that runs and
  // there is nothing to add, even though the environment names one.
  DesktopIntegration outside(environment, HostPlatform(HostOs::linux), nullptr, QStringLiteral("/usr/bin/tarnwick"));
  EXPECT_EQ(status(outside), Status::unavailable);

  // A folder named like the AppImage plus ".home" is the AppImage convention for a portable home,
  // and while it exists the menu entry is not offered.
  QDir().mkpath(appImage + QStringLiteral(".home"));
  EXPECT_EQ(status(integration()), Status::unavailable);
  QDir(appImage + QStringLiteral(".home")).removeRecursively();

  // The entry lies in a subfolder, so the search has to go below the applications folder. It is
  // found by its file name.
  const QString other = systemShare + QStringLiteral("/applications/vendor/dev.brevix.tarnwick.desktop");
  ASSERT_TRUE(test::writeFile(other, "[Desktop Entry]\nName=Tarnwick\nExec=tarnwick\n"));
  EXPECT_EQ(status(integration()), Status::managedByOther);
  QFile::remove(other);

  // The file name differs here, so only StartupWMClass gives the match. It counts while its
  // TryExec program exists; once that points to a missing file, the entry is ignored.
  const QString byClass = systemShare + QStringLiteral("/applications/studio.desktop");
  ASSERT_TRUE(test::writeFile(byClass, "[Desktop Entry]\nStartupWMClass=dev.brevix.tarnwick\nTryExec=" +
                                           appImage.toUtf8() + "\n"));
  EXPECT_EQ(status(integration()), Status::managedByOther);
  ASSERT_TRUE(test::writeFile(byClass, "[Desktop Entry]\nStartupWMClass=dev.brevix.tarnwick\nTryExec=/gone/x\n"));
  EXPECT_EQ(status(integration()), Status::notAdded);

  // A link loop and a FIFO among the entries do not stop the search.
  ASSERT_EQ(::symlink("..", QFile::encodeName(systemShare + QStringLiteral("/applications/loop")).constData()), 0);
  // Opening a FIFO that has no writer blocks, so the search must skip it although its name ends
  // like an entry.
  ASSERT_EQ(::mkfifo(QFile::encodeName(systemShare + QStringLiteral("/applications/x.desktop")).constData(), 0644), 0);
  EXPECT_EQ(status(integration()), Status::notAdded);
}

TEST_F(DesktopIntegrationTest, AddMovesTheAppImageWritesAValidEntryAndIcons) {
  DesktopIntegration d = integration();
  test::awaitTask(d.add());
  // On one file system the AppImage is moved, not copied, and the entry must name the new place.
  EXPECT_FALSE(QFile::exists(appImage));
  EXPECT_TRUE(QFile::exists(added()));
  expectValid(entryPath());
  const auto entry = parseDesktopEntry(QString::fromUtf8(test::readFile(entryPath())));
  EXPECT_EQ(entry.value(QStringLiteral("TryExec")), added());
  EXPECT_EQ(entry.value(QStringLiteral("X-Tarnwick-Version")), QStringLiteral("0.4.1"));
  EXPECT_EQ(entry.value(QStringLiteral("X-Tarnwick-Build")), QStringLiteral("4"));
  EXPECT_EQ(test::readFile(icons() + QStringLiteral("/48x48/apps/dev.brevix.tarnwick.png")), QByteArray("png 48x48"));
  EXPECT_TRUE(QFile::exists(icons() + QStringLiteral("/scalable/apps/dev.brevix.tarnwick.svg")));
  // Nothing with the ending of an unfinished file may stay beside the entry.
  EXPECT_TRUE(QDir(QFileInfo(entryPath()).absolutePath()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());

  // The stale own entry (its program gone) is notAdded and add replaces it.
  QFile::remove(added());
  // The entry still carries the app's own marker, but its TryExec program is missing, so it does
  // not count as added.
  EXPECT_EQ(status(d), Status::notAdded);
}

TEST_F(DesktopIntegrationTest, AddAcrossFileSystemsCopiesAnExecutable) {
  if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
    GTEST_SKIP() << "no second file system";
  // A rename cannot cross file systems, so keeping the source in /dev/shm forces the copying path.
  QTemporaryDir shm(QStringLiteral("/dev/shm/tw-di-XXXXXX"));
  const QString source = shm.filePath(QStringLiteral("Tarnwick.AppImage"));
  ASSERT_TRUE(test::writeFile(source, QByteArray(300000, 'a')));
  environment.set(QStringLiteral("APPIMAGE"), source);
  test::awaitTask(integration().add());
  EXPECT_EQ(test::readFile(added()), QByteArray(300000, 'a'));
  // The menu starts this file directly, so the copy needs the execute bit for its owner.
  EXPECT_EQ(QFileInfo(added()).permissions() & QFile::ExeOwner, QFile::ExeOwner);
  // The source goes away after the copy, so the outcome is the same as that of a move.
  EXPECT_FALSE(QFile::exists(source));
}

// A folder the user may not change: the copy takes the AppImage's place
// and the original stays where it is.
TEST_F(DesktopIntegrationTest, AddFromAReadOnlyFolderCopiesAndKeepsTheOriginal) {
  // Taking a file out of a folder needs write permission on that folder, so neither a rename nor a
  // removal of the original can succeed while the lock holds.
  test::FolderLock lock(QFileInfo(appImage).absolutePath());
  if (!lock.locked())
    GTEST_SKIP() << "this file system cannot lock a folder";
  test::awaitTask(integration().add());
  lock.unlock();
  expectValid(entryPath());
  // Both files exist now with the same content, and the entry names the copy.
  EXPECT_EQ(test::readFile(added()), test::readFile(appImage));
  EXPECT_EQ(QFileInfo(added()).permissions() & QFile::ExeOwner, QFile::ExeOwner);
  EXPECT_EQ(parseDesktopEntry(QString::fromUtf8(test::readFile(entryPath()))).value(QStringLiteral("TryExec")), added());
  EXPECT_TRUE(QDir(home + QStringLiteral("/AppImages")).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
}

TEST_F(DesktopIntegrationTest, AFailedIconCopyUndoesWhatItMadeAndSaysWhereTheAppImageWent) {
  // Takes away the source of the icons, so add() fails after the AppImage has already been moved.
  QDir(appDir + QStringLiteral("/usr/share/icons")).removeRecursively();
  try {
    test::awaitTask(integration().add());
    FAIL() << "add succeeded";
  } catch (const DesktopIntegrationException &e) {
    EXPECT_EQ(e.step(), QStringLiteral("Copying the icons"));
    EXPECT_TRUE(e.reason().startsWith(QStringLiteral("No such file or directory (") + appDir)) << e.reason().toStdString();
    EXPECT_TRUE(e.reason().endsWith(QStringLiteral("). The AppImage is now at ~/AppImages/Tarnwick-x86_64.AppImage.")))
        << e.reason().toStdString();
  }
  // The move is not undone; only the entry and the icon folders made by this call are gone. That
  // is why the reason has to tell the user where the AppImage is now.
  EXPECT_TRUE(QFile::exists(added()));
  EXPECT_FALSE(QFile::exists(entryPath()));
  EXPECT_FALSE(QFile::exists(icons() + QStringLiteral("/48x48")));

  // Already in place: no move, and no sentence about the new place.
  environment.set(QStringLiteral("APPIMAGE"), added());
  try {
    test::awaitTask(integration().add());
    FAIL() << "add succeeded";
  } catch (const DesktopIntegrationException &e) {
    EXPECT_FALSE(e.reason().contains(QStringLiteral("now at")));
  }
}

TEST_F(DesktopIntegrationTest, WithoutARunningVersionTheEntryHasNoVersionKeys) {
  test::awaitTask(integration(std::nullopt).add());
  const auto entry = parseDesktopEntry(QString::fromUtf8(test::readFile(entryPath())));
  EXPECT_FALSE(entry.contains(QStringLiteral("X-Tarnwick-Version")));
  EXPECT_TRUE(isOwnDesktopEntry(entry));
  // The running file vanished but the added copy is there: the move passes.
  test::awaitTask(integration(std::nullopt).add());
  EXPECT_EQ(test::awaitTask(integration(std::nullopt).otherCopy()), std::nullopt);
}

TEST_F(DesktopIntegrationTest, OtherCopyAndRecordedVersions) {
  test::awaitTask(integration().add());
  // The studio now runs from another file than the menu starts.
  ASSERT_TRUE(test::writeScript(appImage, "#!/bin/sh\n"));
  const AppVersion newer{QStringLiteral("0.5.0"), 7};
  // The first version is the one that runs, the second the one recorded in the entry for the copy
  // the menu starts.
  EXPECT_EQ(test::awaitTask(integration(newer).otherCopy()),
            (std::optional<OtherCopy>(OtherCopy{newer, AppVersion{QStringLiteral("0.4.1"), 4}})));

  const QByteArray before = test::readFile(entryPath());
  // The update concerns a file the entry does not start, so the entry must stay the same byte for
  // byte. Only the path in its TryExec leads to a rewrite.
  test::awaitTask(integration().recordUpdatedVersion(appImage, newer));
  EXPECT_EQ(test::readFile(entryPath()), before);
  test::awaitTask(integration().recordUpdatedVersion(added(), newer));
  EXPECT_EQ(test::awaitTask(integration().recordedVersionOf(added())), std::optional<AppVersion>(newer));
  expectValid(entryPath());
}

TEST_F(DesktopIntegrationTest, RemoveTakesTheEntryAndPngIconsOnly) {
  test::awaitTask(integration().add());
  // An icon in the same folder and an entry in the same applications folder that belong to other
  // apps; both must outlive the removal.
  ASSERT_TRUE(test::writeFile(icons() + QStringLiteral("/48x48/apps/other.png"), "x"));
  const QString otherApp = QFileInfo(entryPath()).absolutePath() + QStringLiteral("/other.desktop");
  ASSERT_TRUE(test::writeFile(otherApp, "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n"));
  test::awaitTask(integration().remove());
  EXPECT_TRUE(QFile::exists(otherApp));
  EXPECT_FALSE(QFile::exists(entryPath()));
  EXPECT_FALSE(QFile::exists(icons() + QStringLiteral("/48x48/apps/dev.brevix.tarnwick.png")));
  EXPECT_FALSE(QFile::exists(icons() + QStringLiteral("/256x256/apps/dev.brevix.tarnwick.png")));
  EXPECT_TRUE(QFile::exists(icons() + QStringLiteral("/48x48/apps/other.png")));
  // Only the PNG icons go. The scalable icon and the AppImage itself stay.
  EXPECT_TRUE(QFile::exists(icons() + QStringLiteral("/scalable/apps/dev.brevix.tarnwick.svg")));
  EXPECT_TRUE(QFile::exists(added()));

  struct Case {
    QByteArray entry;
    QString reason;
  } cases[] = {
      {QByteArray(), QStringLiteral("Tarnwick is not in your app menu.")},
      {"[Desktop Entry]\nName=Other\n", QStringLiteral("Another app manages Tarnwick's entry in your app menu now.")},
  };
  for (const Case &c : cases) {
    // A null entry means that no file is written, which fits the state after the removal above;
    // that case has to come first. The second case writes an entry without the marker, which
    // remove() must refuse to delete.
    if (!c.entry.isNull()) {
      ASSERT_TRUE(test::writeFile(entryPath(), c.entry));
    }
    try {
      test::awaitTask(integration().remove());
      ADD_FAILURE() << "remove succeeded";
    } catch (const DesktopIntegrationException &e) {
      EXPECT_EQ(e.message(), QStringLiteral("Removing the app menu entry failed: ") + c.reason);
    }
  }
}

TEST_F(DesktopIntegrationTest, RelativeHomeOrDataHomeIsNeverUsed) {
  // A relative XDG_DATA_HOME is ignored as if it were unset, so the entry still lands in the
  // default place under the home folder.
  environment.set(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("rel/data"));
  test::awaitTask(integration().add());
  EXPECT_TRUE(QFile::exists(entryPath()));

  // Without an absolute home there is no place left to fall back to: the status is unavailable and
  // both changes throw. The last check makes sure no folder was created relative to the working
  // directory.
  environment.set(QStringLiteral("HOME"), QStringLiteral("relhome"));
  environment.set(QStringLiteral("APPIMAGE"), added());
  EXPECT_EQ(status(integration()), Status::unavailable);
  EXPECT_THROW(test::awaitTask(integration().add()), DesktopIntegrationException);
  EXPECT_THROW(test::awaitTask(integration().remove()), DesktopIntegrationException);
  EXPECT_FALSE(QFile::exists(QStringLiteral("relhome")));
}

TEST_F(DesktopIntegrationTest, TheIconCacheIsRefreshedWhenThereIsOne) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("gtk-update-icon-cache"));
  if (tool.isEmpty())
    GTEST_SKIP() << "gtk-update-icon-cache missing";
  ASSERT_TRUE(test::writeFile(icons() + QStringLiteral("/16x16/apps/other.png"), "x"));
  // -f rebuilds the cache even if it looks current, and -t accepts a theme folder without an index
  // file.
  ASSERT_EQ(QProcess::execute(tool, {QStringLiteral("-f"), QStringLiteral("-t"), icons()}), 0);
  // Taken before add(), so the comparison shows that the existing cache was rebuilt, and the name
  // check that the new icon is in it.
  const QByteArray before = test::readFile(icons() + QStringLiteral("/icon-theme.cache"));
  ASSERT_FALSE(before.isEmpty());
  test::awaitTask(integration().add());
  const QByteArray after = test::readFile(icons() + QStringLiteral("/icon-theme.cache"));
  EXPECT_NE(after, before);
  EXPECT_TRUE(after.contains("dev.brevix.tarnwick"));
}

TEST_F(DesktopIntegrationTest, KeepsOriginalAsksTheShellWithSeparateArguments) {
  QStringList seen;
  DesktopIntegration d(environment, HostPlatform(HostOs::linux), nullptr, appDir + QStringLiteral("/usr/bin/tarnwick"),
                       [&](QString program, QStringList arguments, std::chrono::milliseconds) -> QCoro::Task<CommandResult> {
                         // Records the command instead of running it and answers with 1, which
                         // keepsOriginal() takes as a yes.
                         seen = QStringList{program} + arguments;
                         co_return CommandResult{1, {}};
                       });
  EXPECT_TRUE(test::awaitTask(d.keepsOriginal()));
  ASSERT_EQ(seen.size(), 6);
  EXPECT_EQ(seen[0], QStringLiteral("/bin/sh"));
  // After the script, sh takes the next argument as $0 and the ones that follow as $1 and $2. The
  // folder and the file thus reach the script as data and are not parsed as shell code.
  EXPECT_EQ(seen[3], QStringLiteral("sh"));
  EXPECT_EQ(seen[4], QFileInfo(appImage).absolutePath());
  EXPECT_EQ(seen[5], appImage);
  // With the fixture's own integration the folder can be written to, so the original would be
  // moved and not kept.
  EXPECT_FALSE(test::awaitTask(integration().keepsOriginal()));
  EXPECT_FALSE(test::awaitTask(integration().replacesAnotherFile()));
}

TEST(RunningAppImageTest, VersionsAndLabels) {
  const Environment env{{QStringLiteral("APPIMAGE"), QStringLiteral("/d/T.AppImage")},
                        {QStringLiteral("APPDIR"), QStringLiteral("/tmp/.mount_x")}};
  EXPECT_EQ(runningAppImage(env, QStringLiteral("/tmp/.mount_x/usr/bin/t")), std::optional<QString>(QStringLiteral("/d/T.AppImage")));
  // The executable must lie below the mount folder: the folder itself does not count, and neither
  // does /tmp/.mount_xy, which merely starts with the same letters.
  EXPECT_EQ(runningAppImage(env, QStringLiteral("/tmp/.mount_x")), std::nullopt);
  EXPECT_EQ(runningAppImage(env, QStringLiteral("/tmp/.mount_xy/t")), std::nullopt);

  const AppVersion a{QStringLiteral("0.4.1"), 4};
  // The build number is shown only if the version texts are equal and would not tell the copies
  // apart: 0.4.1 against 0.4.1 needs "(build 4)", 0.4.1 against 0.5.0 does not.
  EXPECT_EQ(copyVersionLabel(a, {QStringLiteral("0.4.1"), 5}), QStringLiteral("0.4.1 (build 4)"));
  EXPECT_EQ(copyVersionLabel(a, {QStringLiteral("0.5.0"), 4}), QStringLiteral("0.4.1"));
  EXPECT_EQ(toString(a), QStringLiteral("0.4.1+4"));
  EXPECT_EQ(toString(Status::managedByOther), QStringLiteral("DesktopIntegrationStatus.managedByOther"));

  QTemporaryDir dir(test::testRoot() + QStringLiteral("/ver-XXXXXX"));
  const QString exe = dir.filePath(QStringLiteral("tarnwick"));
  const QString file = dir.filePath(QStringLiteral("data/ui_assets/version.json"));
  // A build number may be a number or a string of digits, but the version must be a string.
  // Content that does not fit gives nullopt rather than an exception.
  struct Case {
    QByteArray json;
    std::optional<AppVersion> expected;
  } cases[] = {
      {R"({"version":"0.4.1","build_number":4})", a},
      {R"({"version":"0.4.1","build_number":"4"})", a},
      {R"({"version":"0.4.1","build_number":"x"})", std::nullopt},
      {R"({"version":1,"build_number":4})", std::nullopt},
      {R"([1])", std::nullopt},
      {"not json", std::nullopt},
  };
  // Each case overwrites the same file, so every read has to see the new content.
  for (const Case &c : cases) {
    ASSERT_TRUE(test::writeFile(file, c.json));
    EXPECT_EQ(test::awaitTask(readRunningVersion(exe)), c.expected) << c.json.toStdString();
  }
}

} // namespace
} // namespace tarnwick
