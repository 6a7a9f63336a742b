/*
 * Checks how a PATH line for a shell profile is chosen, quoted, recognised, added and taken out
 * again, and how the Windows user Path value is edited. The plain tests mostly call functions on
 * text and bytes; the sourcing test hands the written lines to real shells, so it needs sh, bash
 * and zsh on the machine. The ShellProfileFiles tests work on real files in a temporary folder,
 * where links, file modes and the sibling ending in .tarnwick-tmp matter. Lines come from
 * flutterPathLine and dartInstallPathLine, which yield nothing for a folder that PATH cannot hold.
 */
#include "app/toolchain/shell_profile.h"

#include "app/toolchain/install_record.h"

#include "core/host/errors.h"
#include "tests/support/test_support.h"
#include "tests/support/hosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
using tarnwick::test::readFile;
using tarnwick::test::testRoot;
using tarnwick::test::writeFile;

namespace {

// Holds the characters that stay special inside double quotes in a shell: quote, dollar sign,
// backtick and backslash. Were the dollar sign or a backtick left unescaped, sourcing the line
// would run touch and leave a file named X. There is no colon, since a folder with one gets no
// line.
const QString kSpecial = QStringLiteral("a b\"c$(touch X)`touch X`\\d");

// Follows links, as stat does, and drops the file type bits so that the result compares directly
// with 0600. A failed stat leaves the zeroed struct, which reads as mode 0 and fails that
// comparison.
mode_t modeOf(const QString &path) {
  struct stat status{};
  ::stat(QFile::encodeName(path).constData(), &status);
  return status.st_mode & 07777;
}

class ShellProfileFiles : public ::testing::Test {
protected:
  QString path(const QString &name) const { return dir.filePath(name); }
  QTemporaryDir dir{testRoot() + QStringLiteral("/profile-XXXXXX")};
};

TEST(ShellProfile, ResolvesTheProfileOfTheShell) {
  struct Case {
    HostPlatform host;
    Environment environment;
    // Empty where no profile is resolved, as for fish on Linux or sh on macOS.
    std::optional<QString> profile;
  };
  const QString home = QStringLiteral("/home/me");
  // The shell's name picks the file, and a Linux host without SHELL is treated like one with zsh.
  // ZDOTDIR counts only as an absolute path, so the case with "relative" falls back to the home
  // folder.
  const std::vector<Case> cases = {
      {linuxHost, {{"SHELL", "/usr/bin/zsh"}}, "/home/me/.zshenv"},
      {linuxHost, {{"SHELL", "/usr/bin/zsh"}, {"ZDOTDIR", "/home/me/.config/zsh"}}, "/home/me/.config/zsh/.zshenv"},
      {linuxHost, {{"SHELL", "/usr/bin/zsh"}, {"ZDOTDIR", "relative"}}, "/home/me/.zshenv"},
      {linuxHost, Environment(), "/home/me/.zshenv"},
      {linuxHost, {{"SHELL", "/bin/bash"}}, "/home/me/.bashrc"},
      {linuxHost, {{"SHELL", "/bin/sh"}}, "/home/me/.profile"},
      {linuxHost, {{"SHELL", "/bin/ksh"}}, "/home/me/.profile"},
      {linuxHost, {{"SHELL", "/usr/bin/fish"}}, std::nullopt},
      {macHost, {{"SHELL", "/bin/zsh"}}, "/home/me/.zprofile"},
      {macHost, {{"SHELL", "/bin/bash"}}, "/home/me/.bash_profile"},
      {macHost, {{"SHELL", "/bin/sh"}}, std::nullopt},
      {windowsHost, Environment(), kUserPathRegistryMarker},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ShellProfile::resolve(home, c.host, c.environment).path, c.profile)
        << c.host.toString().toStdString() << " " << c.environment.value("SHELL").toStdString();
  EXPECT_TRUE(ShellProfile::candidates(home, linuxHost, Environment({{"ZDOTDIR", "/z"}}))
                  .contains(QStringLiteral("/z/.zshenv")));
}

TEST(ShellProfile, LinesNameTheFolderOrAreNotMade) {
  const QString home = QStringLiteral("/home/me");
  // The home prefix is written as $HOME and left for the shell to expand. Flutter's folder goes
  // before the old PATH and so wins over another copy; the Dart install folder goes after it.
  EXPECT_EQ(flutterPathLine("/home/me/develop/flutter/bin", home, linuxHost),
            QStringLiteral("export PATH=\"$HOME/develop/flutter/bin:$PATH\""));
  EXPECT_EQ(dartInstallPathLine("/home/me/.local/state/Dart/install/bin", home, linuxHost),
            QStringLiteral("export PATH=\"$PATH\":\"$HOME/.local/state/Dart/install/bin\""));
  EXPECT_EQ(flutterPathLine("/opt/flutter/bin", home, linuxHost), QStringLiteral("export PATH=\"/opt/flutter/bin:$PATH\""));
  // After the unescaped $HOME, the quote, the dollar sign, both backticks and the backslash each
  // gain a backslash, while the space needs none inside the quotes.
  EXPECT_EQ(flutterPathLine("/home/me/" + kSpecial, home, linuxHost),
            QStringLiteral("export PATH=\"$HOME/a b\\\"c\\$(touch X)\\`touch X\\`\\\\d:$PATH\""));
  EXPECT_EQ(dartInstallPathLine("/opt/$x", home, linuxHost), QStringLiteral("export PATH=\"$PATH\":\"/opt/\\$x\""));
  // A colon would split the folder into two PATH entries, and a line feed or carriage return would
  // break the line, so neither function returns one.
  for (const QString &unsafe : {QStringLiteral("/home/me/a:b"), QStringLiteral("/opt/a\nb"), QStringLiteral("/opt/a\rb")}) {
    EXPECT_FALSE(flutterPathLine(unsafe, home, linuxHost)) << unsafe.toStdString();
    EXPECT_FALSE(dartInstallPathLine(unsafe, home, linuxHost)) << unsafe.toStdString();
  }
  // A home holding ":" splits PATH once $HOME is expanded.
  EXPECT_FALSE(flutterPathLine("/home/a:b/develop/flutter/bin", "/home/a:b", linuxHost));
}

TEST(ShellProfile, RecognisesOnlySafeLinesOfTheTwoForms) {
  for (const QString &line : {*flutterPathLine("/home/me/" + kSpecial, "/home/me", linuxHost),
                              *dartInstallPathLine("/opt/b", "/home/me", linuxHost),
                              QStringLiteral("export PATH=\"/opt/flutter/bin:$PATH\"")})
    EXPECT_TRUE(isShellPathLine(line)) << line.toStdString();
  // Rejected in turn: two live command substitutions, a quote closed midway, an escape the writers
  // do not make, an empty folder, another command, and two folders in one entry.
  for (const QString &line :
       {QStringLiteral("export PATH=\"$(touch X):$PATH\""), QStringLiteral("export PATH=\"/a`id`:$PATH\""),
        QStringLiteral("export PATH=\"/a\":\"/b:$PATH\""), QStringLiteral("export PATH=\"/a\\q:$PATH\""),
        QStringLiteral("export PATH=\":$PATH\""), QStringLiteral("alias ls=rm"), QStringLiteral("export PATH=\"$PATH\":\"/a:/b\"")})
    EXPECT_FALSE(isShellPathLine(line)) << line.toStdString();
}

TEST(ShellProfile, SourcingTheLinesPutsExactlyTheFolderOnPath) {
  QTemporaryDir home(testRoot() + QStringLiteral("/home-XXXXXX"));
  QTemporaryDir elsewhere(testRoot() + QStringLiteral("/elsewhere-XXXXXX"));
  // This folder lies under the home, so its line goes through $HOME; the other lies outside and is
  // written in full. Both ways of writing a folder are thus sourced.
  const QString front = home.filePath(kSpecial);
  const QString back = elsewhere.filePath(kSpecial);
  const QString profile = home.filePath(".profile");
  ASSERT_TRUE(appendShellLine(profile, *flutterPathLine(front, home.path(), linuxHost)));
  ASSERT_TRUE(appendShellLine(profile, *dartInstallPathLine(back, home.path(), linuxHost)));
  for (const QString &shell : {QStringLiteral("/bin/sh"), QStringLiteral("/bin/bash"), QStringLiteral("/usr/bin/zsh")}) {
    ASSERT_TRUE(QFileInfo(shell).isExecutable()) << shell.toStdString();
    // A fresh working folder for each shell, so that an X found below can only come from this run.
    QTemporaryDir work(testRoot() + QStringLiteral("/work-XXXXXX"));
    QProcess process;
    QProcessEnvironment environment;
    environment.insert("HOME", home.path());
    environment.insert("PATH", "/usr/bin:/bin");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(work.path());
    // After -c, "sh" becomes $0 and the profile path $1, so the path needs no quoting of its own.
    // printf adds no newline that would stick to the last entry.
    process.start(shell, {"-c", ". \"$1\"; printf %s \"$PATH\"", "sh", profile});
    ASSERT_TRUE(process.waitForFinished(20000)) << shell.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList entries = QString::fromUtf8(process.readAllStandardOutput()).split(':');
    // The front folder, /usr/bin, /bin and the back folder make four; a colon slipping through
    // would give more.
    ASSERT_EQ(entries.size(), 4) << entries.join(':').toStdString();
    EXPECT_EQ(entries.first(), front) << shell.toStdString();
    EXPECT_EQ(entries.last(), back) << shell.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work.filePath("X")));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("X")));
  }
}

TEST(ShellProfile, AddsAndRemovesLines) {
  const QString line = QStringLiteral("export PATH=\"/x:$PATH\"");
  struct Case {
    QByteArray before, added, removed;
  };
  // An unfinished last line is closed first, so "a" comes back as "a\n" after removal. The new
  // line ends in "\n" even among CRLF lines, and a lone "\r" counts as a line end.
  const std::vector<Case> cases = {
      {"", "export PATH=\"/x:$PATH\"\n", ""},
      {"a", "a\nexport PATH=\"/x:$PATH\"\n", "a\n"},
      {"a\n", "a\nexport PATH=\"/x:$PATH\"\n", "a\n"},
      {"a\r\nb\r\n", "a\r\nb\r\nexport PATH=\"/x:$PATH\"\n", "a\r\nb\r\n"},
      {"a\rb\r", "a\rb\rexport PATH=\"/x:$PATH\"\n", "a\rb\r"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(withLine(c.before, line), c.added) << c.before.toStdString();
    EXPECT_EQ(withoutLine(c.added, line), c.removed) << c.before.toStdString();
  }
  EXPECT_EQ(withLine("export PATH=\"/x:$PATH\"\r\n", line), "export PATH=\"/x:$PATH\"\r\n");
  // Both copies go. The second has no line end, so the break before it goes too and "y" is left
  // unfinished.
  EXPECT_EQ(withoutLine("x\nexport PATH=\"/x:$PATH\"\ny\nexport PATH=\"/x:$PATH\"", line), "x\ny");
  EXPECT_EQ(withoutLine("export PATH=\"/x:$PATH\"\n", line), "");
  EXPECT_EQ(withoutLine("a\r\n", line), "a\r\n");
}

TEST(ShellProfile, RemovesLegacyBlocksOnlyWhenWhole) {
  struct Case {
    QByteArray before, after;
  };
  // Blank lines around a whole block go with it. Without an end marker nothing changes, not even
  // the trailing blanks, and with two start markers the cut begins at the first.
  const std::vector<Case> cases = {
      {"a\n\n# >>> Tarnwick >>>\nexport X=1\n# <<< Tarnwick <<<\n\n\n", "a\n"},
      {"# >>> Tarnwick >>>\nx\n# <<< Tarnwick <<<\n", ""},
      {"a\r\n# >>> Tarnwick >>>\r\nx\r\n# <<< Tarnwick <<<\r\nb\r\n", "a\r\nb\r\n"},
      {"a\n# >>> Tarnwick >>>\nx\n\n\n", "a\n# >>> Tarnwick >>>\nx\n\n\n"},
      {"# >>> Tarnwick >>>\n# >>> Tarnwick >>>\nx\n# <<< Tarnwick <<<\nb", "b"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(withoutLegacyShellBlock(c.before), c.after) << c.before.toStdString();
    EXPECT_TRUE(hasLegacyShellBlock(c.before));
  }
  // The trailing space makes this a different line: a marker has to match exactly.
  EXPECT_FALSE(hasLegacyShellBlock("# >>> Tarnwick >>> \n"));
}

TEST_F(ShellProfileFiles, AddThenRemoveLeavesTheProfileAsItWas) {
  // Mixed line ends and the byte E9, which is not valid UTF-8 here, would not survive a round trip
  // through decoded text. The final newline matters too: without it, removal could not restore the
  // same bytes.
  const QByteArray original = "# mine\r\nexport LANG=caf\xe9\r\nalias l='ls'\n";
  const QString real = path("real-profile");
  const QString link = path(".profile");
  ASSERT_TRUE(writeFile(real, original));
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(real, link));
  const QString line = *flutterPathLine(path(kSpecial), dir.path(), linuxHost);

  ASSERT_TRUE(appendShellLine(link, line));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(readFile(real), original + line.toUtf8() + '\n');
  EXPECT_EQ(modeOf(real), 0600u);
  // The second append finds the line, returns false and must not rewrite the file, which an
  // unchanged time shows.
  const QDateTime modified = QFileInfo(real).lastModified();
  EXPECT_FALSE(appendShellLine(link, line));
  EXPECT_EQ(QFileInfo(real).lastModified(), modified);

  ASSERT_TRUE(removeShellLine(link, line));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(readFile(real), original);
  EXPECT_EQ(modeOf(real), 0600u);
  EXPECT_FALSE(QFileInfo::exists(real + ".tarnwick-tmp"));
}

TEST_F(ShellProfileFiles, DanglingLinkGetsItsTargetAndStays) {
  const QString link = path(".bashrc");
  ASSERT_TRUE(QFile::link(path("dotfiles/bashrc"), link));
  ASSERT_TRUE(QDir().mkpath(path("dotfiles")));
  // With the link's target missing there is nothing to remove, which is answered with false and
  // not an exception.
  EXPECT_FALSE(removeShellLine(link, "x"));
  ASSERT_TRUE(appendShellLine(link, "x"));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(readFile(path("dotfiles/bashrc")), "x\n");
}

TEST_F(ShellProfileFiles, OnlyRegularFilesAreEdited) {
  const QString fifo = path(".profile");
  // Opening a FIFO to read can block until a writer comes, so the file type has to be checked
  // before any open.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_THROW(appendShellLine(fifo, "x"), FileSystemException);
  EXPECT_FALSE(fileHasLegacyShellBlock(fifo));
  ASSERT_TRUE(QDir().mkpath(path("folder")));
  EXPECT_THROW(appendShellLine(path("folder"), "x"), FileSystemException);
  EXPECT_FALSE(removeShellLine(path("missing"), "x"));
  EXPECT_FALSE(QFileInfo::exists(path("missing")));
}

TEST_F(ShellProfileFiles, StrayTempLinkIsRemovedNotFollowed) {
  const QString profile = path(".profile");
  const QString victim = path("victim");
  ASSERT_TRUE(writeFile(profile, "a\n"));
  ASSERT_TRUE(writeFile(victim, "keep me\n"));
  // Opening the temporary name for writing without removing this link first would overwrite the
  // victim.
  ASSERT_TRUE(QFile::link(victim, profile + ".tarnwick-tmp"));
  ASSERT_TRUE(appendShellLine(profile, "x"));
  EXPECT_EQ(readFile(profile), "a\nx\n");
  EXPECT_EQ(readFile(victim), "keep me\n");
  EXPECT_FALSE(QFileInfo(profile + ".tarnwick-tmp").isSymLink());
}

TEST_F(ShellProfileFiles, FailedWriteLeavesTheFile) {
  // The temp sibling cannot be made where a folder of its name stands.
  const QString profile = path(".profile");
  ASSERT_TRUE(writeFile(profile, "a\n"));
  // The inner folder keeps the obstacle from being empty, so a plain remove cannot clear it out of
  // the way.
  ASSERT_TRUE(QDir().mkpath(profile + ".tarnwick-tmp/inside"));
  EXPECT_THROW(appendShellLine(profile, "x"), FileSystemException);
  EXPECT_EQ(readFile(profile), "a\n");
}

TEST(ShellProfile, EditsTheWindowsUserPathValue) {
  EXPECT_EQ(userPathWith("", "C:\\b"), "C:\\b");
  EXPECT_EQ(userPathWith("C:\\a;", "C:\\b"), "C:\\a;C:\\b");
  EXPECT_EQ(userPathWith("C:\\a", "C:\\b"), "C:\\a;C:\\b");
  EXPECT_FALSE(userPathWith("C:\\a", "C:\\b;C:\\evil"));
  // The match ignores case and a final backslash, and the empty entry between the semicolons
  // stays. When nothing matches, the next call returns no value instead of an equal one.
  EXPECT_EQ(userPathWithout("C:\\a;;c:\\B\\;C:\\d", "C:\\b", windowsHost), "C:\\a;;C:\\d");
  EXPECT_FALSE(userPathWithout("C:\\a;;C:\\d", "C:\\b", windowsHost));
}

} // namespace
