/*
 * Tests path handling for Windows and POSIX rules, both on whatever system runs the tests, since
 * each PathContext carries its own style and current folder. Nothing here needs the paths to
 * exist: the answers follow from the text and the context alone. The tables and checks go from
 * normalizing and joining to comparing, with drive-relative and share paths in a test of their
 * own.
 */
#include "core/host/host_path.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The current folder is part of the context, so relative inputs resolve against C:\work or /work
// and not against the process's folder.
const PathContext windows(PathStyle::windows, QStringLiteral("C:\\work"));
const PathContext posix(PathStyle::posix, QStringLiteral("/work"));

struct Case {
  const PathContext *context;
  const char *input;
  const char *expected;
};

} // namespace

TEST(HostPath, Normalize) {
  // A ".." cancels the part before it, stops at a root, and stays when a relative path has nothing
  // left to cancel. In ..\a\..\..\b the second ".." removes a, the third finds only the first
  // "..", and the result is ..\..\b. A share's root keeps its trailing separator, and under POSIX
  // rules a backslash is an ordinary character.
  const Case cases[] = {
      {&windows, "C:/Foo//Bar\\", "C:\\Foo\\Bar"},
      {&windows, "C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {&windows, "C:\\..\\a", "C:\\a"},
      {&windows, "..\\a\\..\\..\\b", "..\\..\\b"},
      {&windows, "\\\\server\\share\\x\\..", "\\\\server\\share\\"},
      {&windows, "//server/share", "\\\\server\\share\\"},
      {&windows, "", "."},
      {&posix, "/a/./b/", "/a/b"},
      {&posix, "/../a", "/a"},
      {&posix, "a/../../b", "../b"},
      {&posix, "a\\b", "a\\b"},
      {&posix, "//x", "/x"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.context->normalize(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
        << c.input;
}

TEST(HostPath, JoinRestartsAtAbsolutePartsAndKeepsTheDriveForRootedOnes) {
  EXPECT_EQ(windows.join({"C:\\a", "b", "c.txt"}), "C:\\a\\b\\c.txt");
  EXPECT_EQ(windows.join({"C:\\a\\", "D:\\b"}), "D:\\b");
  // A rooted part without a drive replaces the folders but not the drive: C:\a and \b give C:\b.
  EXPECT_EQ(windows.join({"C:\\a", "\\b"}), "C:\\b");
  EXPECT_EQ(windows.join({"C:\\a", "", "b"}), "C:\\a\\b");
  EXPECT_EQ(posix.join({"/a", "b/", "c"}), "/a/b/c");
  EXPECT_EQ(posix.join({"/a", "/b"}), "/b");
}

TEST(HostPath, DirnameBasenameExtension) {
  EXPECT_EQ(windows.dirname("C:\\a\\b.txt"), "C:\\a");
  EXPECT_EQ(windows.dirname("C:\\a"), "C:\\");
  EXPECT_EQ(windows.dirname("a"), ".");
  EXPECT_EQ(posix.dirname("/a/b/"), "/a");
  EXPECT_EQ(posix.dirname("/"), "/");
  EXPECT_EQ(windows.basename("C:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(windows.basename("C:/a/b/"), "b");
  EXPECT_EQ(posix.basename("a\\b"), "a\\b");
  EXPECT_EQ(windows.extension("x.tar.gz"), ".gz");
  // The dot belongs to the folder, and only the last part of the path counts.
  EXPECT_EQ(windows.extension("C:\\dir.d\\git"), "");
  // A leading dot marks a hidden name and starts no extension.
  EXPECT_EQ(posix.extension("/home/.bashrc"), "");
  EXPECT_EQ(posix.basenameWithoutExtension("/a/flutter.bat"), "flutter");
}

TEST(HostPath, AbsoluteRelativeWithin) {
  EXPECT_TRUE(windows.isAbsolute("C:\\x"));
  EXPECT_TRUE(windows.isAbsolute("\\\\srv\\share"));
  EXPECT_FALSE(windows.isAbsolute("C:x"));
  EXPECT_FALSE(posix.isAbsolute("C:\\x"));
  EXPECT_EQ(windows.absolute("sub"), "C:\\work\\sub");
  EXPECT_EQ(windows.relative("C:\\work\\a\\b", "c:\\WORK"), "a\\b");
  // Two steps up from /a/c/d reach /a, then b follows.
  EXPECT_EQ(posix.relative("/a/b", "/a/c/d"), "../../b");
  EXPECT_EQ(posix.relative("/work"), ".");
  // No relative path leads from one drive to another, so the path comes back whole.
  EXPECT_EQ(windows.relative("D:\\x", "C:\\y"), "D:\\x");
  EXPECT_TRUE(windows.isWithin("C:\\Users\\Me", "c:/users/me/app"));
  // Whole parts are compared, so Me is no prefix of Meter.
  EXPECT_FALSE(windows.isWithin("C:\\Users\\Me", "C:\\Users\\Meter"));
  // A folder is not within itself.
  EXPECT_FALSE(posix.isWithin("/a", "/a"));
  EXPECT_TRUE(posix.isWithin("/", "/a"));
  EXPECT_FALSE(posix.isWithin("/a/B", "/a/b/c"));
  EXPECT_EQ(windows.canonicalize("c:/Work/../X"), "c:\\x");
}

TEST(HostPath, DriveRelativeAndUncPathsOnWindows) {
  const PathContext share(PathStyle::windows, QStringLiteral("\\\\srv\\share\\work"));
  // Joining: a part on another drive restarts, one on the same drive goes on
  // from where the path is; a rooted part keeps the drive or the share.
  EXPECT_EQ(windows.join({"C:\\a", "D:b"}), "D:b");
  EXPECT_EQ(windows.join({"C:\\a", "c:b"}), "C:\\a\\b");
  // No separator goes in after a bare drive, as C:\b would name the root's b and not the one in
  // the drive's current folder.
  EXPECT_EQ(windows.join({"C:", "b"}), "C:b");
  EXPECT_EQ(windows.join({"\\\\srv\\share\\a", "\\b"}), "\\\\srv\\share\\b");
  EXPECT_EQ(windows.join({"\\\\srv\\share\\a", "C:b"}), "C:b");
  // Resolving: the current folder serves its own drive; another drive's
  // current folder is unknown, so its root stands in.
  EXPECT_EQ(windows.absolute("C:sub"), "C:\\work\\sub");
  EXPECT_EQ(windows.absolute("D:sub"), "D:\\sub");
  EXPECT_EQ(share.absolute("\\x"), "\\\\srv\\share\\x");
  EXPECT_EQ(windows.absolute("\\x"), "C:\\x");
  EXPECT_TRUE(windows.equals("\\work\\a", "c:\\work\\a"));
  EXPECT_TRUE(windows.equals("C:sub", "c:\\WORK\\sub"));
  EXPECT_EQ(windows.relative("C:sub"), "sub");
  // Resolved first to D:\Sub\.., then normalized to the root and put in lower case.
  EXPECT_EQ(windows.canonicalize("d:Sub\\.."), "d:\\");
  // A share named with or without its trailing separator is the same root.
  for (const char *other : {"\\\\srv\\share\\", "//SRV/share/x/..", "\\\\srv\\share\\.."})
    EXPECT_TRUE(windows.equals("\\\\srv\\share", other)) << other;
  EXPECT_EQ(windows.relative("\\\\srv\\share\\x\\y", "\\\\SRV\\Share"), "x\\y");
  EXPECT_EQ(windows.relative("\\\\srv\\share", "\\\\srv\\share\\x"), "..");
  EXPECT_TRUE(windows.isWithin("\\\\srv\\share", "//SRV/share/x"));
  EXPECT_FALSE(windows.isWithin("\\\\srv\\share", "\\\\srv\\shared\\x"));
  // The second ".." would leave the share, so it is dropped and b lands at the share's root.
  EXPECT_EQ(windows.normalize("//srv/share/a/../../b"), "\\\\srv\\share\\b");
  EXPECT_EQ(windows.dirname("\\\\srv\\share\\a"), "\\\\srv\\share\\");
  EXPECT_EQ(windows.basename("\\\\srv\\share\\a"), "a");
}

// The names "." and ".." consist of dots alone and are kept whole as base names.
TEST(HostPath, DotsAreNoExtension) {
  EXPECT_EQ(posix.extension("/a/.."), "");
  EXPECT_EQ(posix.extension("."), "");
  EXPECT_EQ(posix.basenameWithoutExtension("/a/.."), "..");
  EXPECT_EQ(windows.extension("C:\\a\\b.c\\."), "");
}
