/*
 * Checks the text functions that build, parse and update a Linux desktop entry, and then whether
 * the desktop's own tools accept and launch the result. Most tests compare complete texts, because
 * the position of a key and the line endings count as much as its value. desktopEntryFor() takes a
 * source entry, the program's path and an optional version; parseDesktopEntry() reads such text
 * back into a map. The last test writes entries to disk for programs with awkward names and is
 * skipped where the tools are missing.
 */
#include "app/platform/linux/desktop_entry.h"

#include "core/host/errors.h"
#include "tests/app/platform/linux/fake_app_image.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tarnwick {
namespace {

// Holds what a rewrite can trip over: old values for keys that get replaced, a localized Exec[de],
// and a second group with an Exec of its own.
const QString kSource = QStringLiteral("[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=Tarnwick\n"
                                       "Exec=AppRun %U\n"
                                       "Exec[de]=Lokal\n"
                                       "TryExec=AppRun\n"
                                       "X-Tarnwick-Version=0.1\n"
                                       "Icon=dev.brevix.tarnwick\n"
                                       "Categories=Development;\n"
                                       "StartupWMClass=dev.brevix.tarnwick\n"
                                       "Actions=new-window;\n"
                                       "\n"
                                       "[Desktop Action new-window]\n"
                                       "Name=New Window\n"
                                       "Exec=AppRun --new\n");

// What an AppImage carries.
const QString kAppImageEntry = QStringLiteral("[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=Tarnwick\n"
                                              "Exec=AppRun %U\n"
                                              "Icon=dev.brevix.tarnwick\n"
                                              "Categories=Development;\n"
                                              "StartupWMClass=dev.brevix.tarnwick\n"
                                              "Actions=new-window;\n"
                                              "\n"
                                              "[Desktop Action new-window]\n"
                                              "Name=New Window\n"
                                              "Exec=AppRun --new\n");

const AppVersion kVersion{QStringLiteral("0.4.1"), 4};

TEST(DesktopEntryTest, OwnedKeysEndTheMainGroupAndTheRestStays) {
  const QString entry = desktopEntryFor(kSource, QStringLiteral("/home/u/Apps/Tarn wick.AppImage"), kVersion);
  // The old Exec, TryExec and X-Tarnwick-Version lines are dropped, and the new ones go at the end
  // of the main group, after its blank line. Exec[de] is a different key and stays, as does the
  // Exec of the action group. The path is quoted in Exec because of its space, while TryExec takes
  // it bare.
  EXPECT_EQ(entry, QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Tarnwick\n"
                                  "Exec[de]=Lokal\n"
                                  "Icon=dev.brevix.tarnwick\n"
                                  "Categories=Development;\n"
                                  "StartupWMClass=dev.brevix.tarnwick\n"
                                  "Actions=new-window;\n"
                                  "\n"
                                  "Exec=\"/home/u/Apps/Tarn wick.AppImage\"\n"
                                  "TryExec=/home/u/Apps/Tarn wick.AppImage\n"
                                  "X-Tarnwick-AddedBy=tarnwick\n"
                                  "X-Tarnwick-Version=0.4.1\n"
                                  "X-Tarnwick-Build=4\n"
                                  "[Desktop Action new-window]\n"
                                  "Name=New Window\n"
                                  "Exec=AppRun --new\n"));
}

TEST(DesktopEntryTest, MainGroupLastCrLfAndEscapes) {
  // A source whose last line has no line break must give the same text as one that has it; without
  // the added break, Exec would be glued to "Name=A".
  for (const QString &source : {QStringLiteral("[Desktop Entry]\nName=A"), QStringLiteral("[Desktop Entry]\nName=A\n")}) {
    EXPECT_EQ(desktopEntryFor(source, QStringLiteral("/a"), std::nullopt),
              QStringLiteral("[Desktop Entry]\nName=A\nExec=\"/a\"\nTryExec=/a\nX-Tarnwick-AddedBy=tarnwick\n"));
  }
  // Lines that are kept keep their CRLF, and added lines end in a bare LF. The old "Exec=x" must
  // be recognised in spite of the carriage return behind it.
  EXPECT_EQ(desktopEntryFor(QStringLiteral("[Desktop Entry]\r\nName=A\r\nExec=x\r\n"), QStringLiteral("/a"),
                            std::nullopt),
            QStringLiteral("[Desktop Entry]\r\nName=A\r\nExec=\"/a\"\nTryExec=/a\nX-Tarnwick-AddedBy=tarnwick\n"));
  const QMap<QString, QString> parsed =
      parseDesktopEntry(desktopEntryFor(kSource, QStringLiteral("/o/$HOME/50%\\x"), std::nullopt));
  EXPECT_EQ(detail::desktopExecArgument(QStringLiteral("/o/$HOME/50%\\x")),
            QStringLiteral("\"/o/\\\\$HOME/50%%\\\\\\\\x\""));
  // TryExec is a plain string without quoting or field codes, so parsing it gives back the exact
  // path.
  EXPECT_EQ(parsed.value(QStringLiteral("TryExec")), QStringLiteral("/o/$HOME/50%\\x"));
  EXPECT_TRUE(isOwnDesktopEntry(parsed));
}

TEST(DesktopEntryTest, BadPathsAndSourcesFail) {
  // A line break would end the value and let the rest of the path be read as a line of its own, so
  // it is refused, and the exception carries the path.
  for (const QString &path : {QStringLiteral("/a\nb"), QStringLiteral("/a\rb")}) {
    try {
      desktopEntryFor(kSource, path, std::nullopt);
      ADD_FAILURE() << "accepted a line break";
    } catch (const FileSystemException &e) {
      EXPECT_EQ(e.message(), QStringLiteral("A path with a line break cannot go in a desktop entry"));
      EXPECT_EQ(e.path(), path);
    }
  }
  // The last literal is split in two because a hex escape takes in every hex digit that follows:
  // "\x1bb" would be a single escape. Tab is not among the refused characters; the launch test
  // below uses one.
  for (const QString &path : {QStringLiteral("/a\x01"), QStringLiteral("/a\x7f"), QStringLiteral("/a\x1b" "b")}) {
    try {
      desktopEntryFor(kSource, path, std::nullopt);
      ADD_FAILURE() << "accepted a control character";
    } catch (const FileSystemException &e) {
      EXPECT_EQ(e.message(), QStringLiteral("A path with a control character cannot go in a desktop entry"));
    }
  }
  // Without a main group there is no place for the keys, so building throws. Parsing the same text
  // is no error and just gives an empty map.
  EXPECT_THROW(desktopEntryFor(QStringLiteral("[Other]\nName=A\n"), QStringLiteral("/a"), std::nullopt),
               FormatException);
  EXPECT_TRUE(parseDesktopEntry(QStringLiteral("[Other]\nName=A\n")).isEmpty());
}

TEST(DesktopEntryTest, ParsingTrimsUnescapesAndSkips) {
  // Each line tests one rule. A key before the first group and keys of other groups do not count,
  // and lines without a name or an equals sign and comments are skipped. A second [Desktop Entry]
  // group is read as well, which is where Icon comes from.
  const auto entry = parseDesktopEntry(QStringLiteral("Name=outside\n"
                                                      "[Desktop Entry]  \n"
                                                      "  Name  =  A\\sb\\q\\n  \n"
                                                      "=nokey\n"
                                                      "noequals\n"
                                                      "# Comment=x\n"
                                                      "Name[fr]=F\n"
                                                      "[Desktop Action x]\n"
                                                      "Exec=other\n"
                                                      "[Desktop Entry]\n"
                                                      "Icon=i\n"));
  // In the value, \s becomes a space, the unknown \q stays as written, and \n becomes a line
  // break. That break survives at the end because the spaces are trimmed before the escapes are
  // resolved.
  EXPECT_EQ(entry, (QMap<QString, QString>{{QStringLiteral("Name"), QStringLiteral("A b\\q\n")},
                                           {QStringLiteral("Name[fr]"), QStringLiteral("F")},
                                           {QStringLiteral("Icon"), QStringLiteral("i")}}));
}

TEST(DesktopEntryTest, VersionRewritePutsTheKeysAfterTheMarker) {
  // Build stands before the marker and Version after it, so both must be found wherever they are
  // in the main group. The one in [Other] must not be touched.
  const QString text = QStringLiteral("[Desktop Entry]\nX-Tarnwick-Build=1\nX-Tarnwick-AddedBy=tarnwick\nName=A\n"
                                      "X-Tarnwick-Version=old\n[Other]\nX-Tarnwick-Build=9\n");
  EXPECT_EQ(rewriteDesktopEntryVersion(text, kVersion),
            QStringLiteral("[Desktop Entry]\nX-Tarnwick-AddedBy=tarnwick\nX-Tarnwick-Version=0.4.1\n"
                           "X-Tarnwick-Build=4\nName=A\n[Other]\nX-Tarnwick-Build=9\n"));
  // Without a version both keys are taken out and nothing is put in their place, so no outdated
  // number remains.
  EXPECT_EQ(rewriteDesktopEntryVersion(text, std::nullopt),
            QStringLiteral("[Desktop Entry]\nX-Tarnwick-AddedBy=tarnwick\nName=A\n[Other]\nX-Tarnwick-Build=9\n"));
}

// Every odd path gives an entry that the reference validator accepts and
// that, launched, runs exactly that program with no arguments.
TEST(DesktopEntryTest, OddPathsValidateAndLaunchExactlyTheProgram) {
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (validator.isEmpty() || gio.isEmpty())
    GTEST_SKIP() << "desktop-file-utils or gio missing";
  // Covers quotes, shell operators, a command substitution, backslashes, a tab, a non-ASCII
  // letter, a name that tries to close the quotes and add an argument, and percent signs.
  const QStringList names{QStringLiteral("with space"), QStringLiteral("quo\"te"),  QStringLiteral("back`tick"),
                          QStringLiteral("$(touch X)"), QStringLiteral("back\\slash"), QStringLiteral("it's"),
                          QStringLiteral("tab\there"),  QStringLiteral(";|&<>*?#()"), QStringLiteral("~tilde"),
                          QStringLiteral("caf\u00e9"),        QStringLiteral("x\\\" --evil \"y"), QStringLiteral("50%"),
                          QStringLiteral("%U")};
  for (const QString &name : names) {
    SCOPED_TRACE(name.toStdString());
    QTemporaryDir dir(test::testRoot() + QStringLiteral("/launch-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.filePath(QStringLiteral("argv"));
    const QString program = dir.filePath(name + QStringLiteral(".AppImage"));
    // The program writes its own path and its argument count to a file, so the test can tell what
    // was launched and with how many arguments.
    ASSERT_TRUE(test::writeScript(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" > '" + record.toUtf8() + "'\n"));
    const QString entryPath = dir.filePath(QStringLiteral("dev.brevix.tarnwick.desktop"));
    ASSERT_TRUE(test::writeFile(entryPath, desktopEntryFor(kAppImageEntry, program, kVersion).toUtf8()));

    test::FakeAppImage::expectValid(entryPath);

    const auto launch = test::FakeAppImage::runDesktopTool(gio, {QStringLiteral("launch"), entryPath}, {}, dir.path());
    ASSERT_TRUE(launch.finished) << "gio launch did not end within 120 s: " << launch.output.toStdString();
    if (name.contains(QLatin1Char('%'))) {
      // GLib reads the doubled percent of the program check literally and
      // runs nothing; what matters is that nothing else runs either.
      EXPECT_FALSE(test::waitUntil([&] { return QFile::exists(record); }, std::chrono::milliseconds(300)));
    } else {
      // The shell creates the file before printf fills it, so existence alone is not enough to
      // start reading.
      ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(record) && !test::readFile(record).isEmpty(); },
                                  std::chrono::seconds(120)))
          << launch.output.toStdString();
      // The path must match in full and the count must be 0; a name split at a space or a quote
      // would change one or the other.
      EXPECT_EQ(QString::fromUtf8(test::readFile(record)), program + QStringLiteral("\n0\n"));
    }
    // This file would appear if the name with $(touch X) were run as a command in this folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("X"))));
  }
}

} // namespace
} // namespace tarnwick
