/*
 * Checks how a tool's name and arguments become the command that is started, with the Windows
 * rules run on any host. Programs, and everything off Windows, pass through unchanged. A batch
 * file is parsed by cmd.exe, so it either takes arguments from a narrow set of characters or is
 * refused with an exception naming the first bad one. A launcher that carries the marker line is
 * replaced by the program it points to, which lifts that limit.
 */
#include "app/process/tool_command.h"

#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const HostPlatform windows(HostOs::windows);

// Answers the argument that was refused, or nothing if the command was accepted, in which case it
// also checks that executable and arguments came through unchanged.
std::optional<QString> refusedArgument(const QString &executable, const QStringList &arguments) {
  try {
    const ToolCommand command = resolveToolCommand(executable, arguments, windows);
    EXPECT_EQ(command, (ToolCommand{executable, arguments}));
    return std::nullopt;
  } catch (const UnsafeBatchArgumentException &error) {
    EXPECT_EQ(error.executable(), executable);
    return error.argument();
  }
}

} // namespace

TEST(ToolCommand, PassesThroughOffWindowsAndForPrograms) {
  // A space, percent signs and an empty string: each would be refused for a batch file, so passing
  // them through shows that the check doesn't apply.
  const QStringList arguments{"a b", "%PATH%", ""};
  const HostPlatform linuxHost(HostOs::linux);
  EXPECT_EQ(resolveToolCommand("flutter.bat", arguments, linuxHost), (ToolCommand{"flutter.bat", arguments}));
  EXPECT_EQ(resolveToolCommand("C:\\tools\\tool.exe", arguments, windows),
            (ToolCommand{"C:\\tools\\tool.exe", arguments}));
  // The ".bat" belongs to a folder here; only the ending of the file's own name counts.
  EXPECT_EQ(resolveToolCommand("C:\\tools.bat\\tool", arguments, windows),
            (ToolCommand{"C:\\tools.bat\\tool", arguments}));
  EXPECT_EQ((ToolCommand{"flutter", {"pub", "get"}}).toString(), "flutter pub get");
}

TEST(ToolCommand, OrdinaryBatchFilesTakePlainArgumentsOnly) {
  const QStringList accepted{"pub", "get", "--directory", "C:\\Users\\me\\my_app", "a=b,c", "user@host:1/x+y_z.-"};
  EXPECT_EQ(refusedArgument("C:\\sdk\\bin\\flutter.bat", accepted), std::nullopt);
  // The ending is compared without regard to case.
  EXPECT_EQ(refusedArgument("C:\\sdk\\bin\\FLUTTER.CMD", {}), std::nullopt);
  const char *refused[] = {"", "a b", "\"x\"", "%PATH%", "a&b", "a|b", "a^b", "<in", ">out", "(x)", "tab\t", "é"};
  for (const char *argument : refused) {
    const QString text = QString::fromUtf8(argument);
    // "%also%" is just as unacceptable but comes later, so this also fixes that the first offender
    // is the one reported.
    EXPECT_EQ(refusedArgument("C:\\sdk\\bin\\FLUTTER.CMD", {"pub", text, "%also%"}), text) << argument;
  }
  EXPECT_EQ(QString::fromUtf8(UnsafeBatchArgumentException("x.bat", "a b").what()),
            "Refusing to pass \"a b\" to x.bat: cmd.exe would not hand it over intact.");
}

TEST(ToolCommand, DartInstallLaunchersStartTheirProgram) {
  QTemporaryDir dir;
  const QString exe = dir.filePath("brevix.exe");
  ASSERT_TRUE(test::writeFile(exe, "MZ"));
  const QString launcher = dir.filePath("brevix.bat");
  // Blanks before the quote, several before %* and some after it must not keep the line from being
  // recognised.
  const QByteArray target = "  \"" + exe.toUtf8() + "\"   %*  ";
  ASSERT_TRUE(test::writeFile(launcher, "@echo off\r\nrem target_file_path_marker\r\n" + target + "\r\n"));

  EXPECT_EQ(dartInstallLauncherTarget(launcher), exe);
  const QStringList arguments{"create", "my app", "%x%"};
  // The program is started directly, without cmd.exe in between, so the space and the percent
  // signs need no refusal.
  EXPECT_EQ(resolveToolCommand(launcher, arguments, windows), (ToolCommand{exe, arguments}));

  // With its program gone the launcher is an ordinary batch file again: "create" passes and "my
  // app" is the first argument refused.
  ASSERT_TRUE(QFile::remove(exe));
  EXPECT_EQ(dartInstallLauncherTarget(launcher), std::nullopt);
  EXPECT_EQ(refusedArgument(launcher, arguments), "my app");
}

TEST(ToolCommand, MalformedLaunchersHaveNoTarget) {
  QTemporaryDir dir;
  const QString exe = dir.filePath("tool.EXE");
  ASSERT_TRUE(test::writeFile(exe, "MZ"));
  const QByteArray quoted = "\"" + exe.toUtf8() + "\"";
  // The line after the first marker decides: a quoted path to an existing .exe in any case, then a
  // blank or tab, then %* and nothing more. Lines may end in a lone carriage return, and a second
  // marker further down changes nothing. A path before the marker, another ending, missing quotes
  // or malformed UTF-8 leaves no target.
  const std::pair<QByteArray, bool> cases[] = {
      {"rem target_file_path_marker\n" + quoted + " %*", true},
      {"rem target_file_path_marker\r" + quoted + "\t%*\n", true},
      {"x\nrem target_file_path_marker\n" + quoted + " %*\nrem target_file_path_marker\nnothing", true},
      {quoted + " %*\nrem target_file_path_marker", false},
      {quoted + " %*\nrem target_file_path_marker\n", false},
      {"rem target_file_path_marker\n" + quoted, false},
      {"rem target_file_path_marker\n" + quoted + "%*", false},
      {"rem target_file_path_marker\n" + quoted + " %* x", false},
      {"rem target_file_path_marker\n\"" + dir.filePath("tool.com").toUtf8() + "\" %*", false},
      {"rem target_file_path_marker\n" + exe.toUtf8() + " %*", false},
      {"rem target_file_path_marker\n\"" + dir.path().toUtf8() + "/dir.exe\" %*", false},
      {"rem target_file_path_marker \xff\n" + quoted + " %*", false},
  };
  // The folder really exists, so that case fails for not being a file and not for being absent.
  ASSERT_TRUE(QDir(dir.path()).mkdir("dir.exe"));
  // Exists as well, which leaves its ending as the only ground for refusal.
  ASSERT_TRUE(test::writeFile(dir.filePath("tool.com"), "MZ"));
  for (const auto &[content, hasTarget] : cases) {
    const QString launcher = dir.filePath("launcher.bat");
    ASSERT_TRUE(test::writeFile(launcher, content));
    EXPECT_EQ(dartInstallLauncherTarget(launcher), hasTarget ? std::optional(exe) : std::nullopt) << content.data();
  }
  EXPECT_EQ(dartInstallLauncherTarget(dir.filePath("missing.bat")), std::nullopt);
  // A folder in place of a launcher reads as no target, like a missing file.
  EXPECT_EQ(dartInstallLauncherTarget(dir.path()), std::nullopt);
}
