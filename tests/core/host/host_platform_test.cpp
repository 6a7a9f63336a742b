/*
 * Tests what differs between the host systems: the path style, executable names, the home folder
 * and how environment names compare. The three hosts below are plain values, so the rules of each
 * system are checked on one machine. Only the check of currentHost depends on where the tests run.
 */
#include "core/host/host_platform.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {
const HostPlatform win(HostOs::windows);
const HostPlatform lin(HostOs::linux);
const HostPlatform mac(HostOs::macos);
} // namespace

TEST(HostPlatform, ValueSemantics) {
  // The numbers are pinned, so reordering the enumerators fails here.
  EXPECT_EQ(int(HostOs::macos), 0);
  EXPECT_EQ(int(HostOs::windows), 1);
  EXPECT_EQ(int(HostOs::linux), 2);
  EXPECT_EQ(hostOsToString(HostOs::windows), "HostOs.windows");
  EXPECT_EQ(win.toString(), "HostPlatform(windows)");
  const HostPlatform withContext(
      HostOs::windows, std::make_shared<const PathContext>(PathStyle::windows, "D:\\"));
  EXPECT_EQ(win, withContext);
  EXPECT_EQ(qHash(win), qHash(withContext));
  EXPECT_FALSE(win == lin);
  EXPECT_EQ(withContext.path().current(), "D:\\");
  EXPECT_EQ(win.path().current(), "C:\\");
  EXPECT_EQ(lin.path().current(), "/");
  // Hosts built without a context share one per system, so the reference outlives the temporary it
  // was taken from.
  EXPECT_EQ(&win.path(), &HostPlatform(HostOs::windows).path());
  EXPECT_EQ(win.pathListSeparator(), ";");
  EXPECT_EQ(mac.pathListSeparator(), ":");
  EXPECT_EQ(win.installedExecutableName(), "brevix.bat");
  EXPECT_EQ(lin.installedExecutableName(), "brevix");
  EXPECT_EQ(win.dartExecutableName(), "dart.exe");
  EXPECT_EQ(mac.flutterLauncherName(), "flutter");
  EXPECT_EQ(win.flutterLauncherName(), "flutter.bat");
  // Holds only when the tests run on Linux.
  EXPECT_EQ(currentHost().os(), HostOs::linux);
}

TEST(HostPlatform, HomeFrom) {
  struct Case {
    const HostPlatform *host;
    Environment env;
    std::optional<QString> expected;
  };
  // Windows prefers USERPROFILE and turns to HOME when it is missing, while the other systems read
  // HOME alone. An empty or relative value, such as "me" or "./home", gives no home at all. The
  // third row finds the name although it is written in lower case.
  const Case cases[] = {
      {&win, Environment({{"USERPROFILE", ""}, {"HOME", "/h"}}, true), std::nullopt},
      {&win, Environment({{"HOME", "C:\\h"}}, true), QString("C:\\h")},
      {&win, Environment({{"userprofile", "C:\\u"}, {"HOME", "x"}}, true), QString("C:\\u")},
      {&win, Environment({{"USERPROFILE", "C:\\u"}, {"HOME", "x"}}), QString("C:\\u")},
      {&lin, Environment({{"USERPROFILE", "/u"}}), std::nullopt},
      {&lin, Environment({{"HOME", ""}}), std::nullopt},
      {&mac, Environment({{"HOME", "/Users/me"}}), QString("/Users/me")},
      {&lin, Environment({{"HOME", "me"}}), std::nullopt},
      {&lin, Environment({{"HOME", "./home"}}), std::nullopt},
      {&win, Environment({{"USERPROFILE", "Users\\me"}}, true), std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.host->homeFrom(c.env), c.expected) << c.host->toString().toStdString();
}

TEST(HostPlatform, CopyEnvironmentFoldsCaseOnWindowsOnly) {
  // Path and PATH are two entries here but one on Windows. The copy keeps the first spelling and
  // place with the last value, so three entries become two, led by Path=b.
  const Environment source({{"Path", "a"}, {"PATH", "b"}, {"X", "1"}});
  Environment copy = win.copyEnvironment(source);
  ASSERT_EQ(copy.size(), 2);
  EXPECT_EQ(copy.entries()[0], Environment::Entry("Path", "b"));
  EXPECT_EQ(copy.get("path"), QString("b"));
  // Setting under another spelling changes the value in place and leaves the name as it was.
  copy.set("PATH", "c");
  EXPECT_EQ(copy.size(), 2);
  EXPECT_EQ(copy.entries()[0], Environment::Entry("Path", "c"));
  EXPECT_EQ(source.get("Path"), QString("a")); // independent copy

  const Environment plain = lin.copyEnvironment(source);
  EXPECT_EQ(plain, source);
  EXPECT_FALSE(plain.get("path").has_value());
}

TEST(HostPlatform, EssentialEnvironment) {
  // The result takes its order and spelling from the host's own list, not from the source:
  // systemroot comes third here but first in the answer, as SystemRoot. Path is not on that list
  // and is left out.
  const Environment source({{"TEMP", "t"}, {"Path", "p"}, {"systemroot", "C:\\Windows"},
                            {"programfiles(x86)", "pf"}});
  const Environment essential = win.essentialEnvironment(source);
  ASSERT_EQ(essential.size(), 3);
  EXPECT_EQ(essential.entries()[0], Environment::Entry("SystemRoot", "C:\\Windows"));
  EXPECT_EQ(essential.entries()[1], Environment::Entry("TEMP", "t"));
  EXPECT_EQ(essential.entries()[2], Environment::Entry("ProgramFiles(x86)", "pf"));
  EXPECT_TRUE(lin.essentialEnvironment(source).isEmpty());
  EXPECT_TRUE(mac.essentialEnvironment(source).isEmpty());
}

TEST(HostPlatform, ExecutableNames) {
  struct Case {
    const HostPlatform *host;
    const char *name;
    std::optional<QString> pathExt;
    QStringList expected;
  };
  // A missing or empty extension list falls back to the four defaults, and a name that already has
  // an extension is taken as it is. In ".EXE;;.Cmd" the empty piece is skipped and the rest put in
  // lower case. Blanks are not trimmed, so " .EXE" gives "git .exe".
  const Case cases[] = {
      {&win, "git", std::nullopt, {"git.com", "git.exe", "git.bat", "git.cmd"}},
      {&win, "git", QString(""), {"git.com", "git.exe", "git.bat", "git.cmd"}},
      {&win, "git.exe", QString(".BAT"), {"git.exe"}},
      {&win, "git", QString(".EXE;;.Cmd"), {"git.exe", "git.cmd"}},
      {&win, "git", QString(" .EXE"), {"git .exe"}},
      {&lin, "git", QString(".EXE"), {"git"}},
      {&mac, "git", std::nullopt, {"git"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.host->executableNames(c.name, c.pathExt), c.expected) << c.name;
}

TEST(HostPlatform, PathEquals) {
  EXPECT_TRUE(win.pathEquals("C:\\Foo\\Bar\\", "c:/foo/bar"));
  EXPECT_FALSE(win.pathEquals("C:\\Foo", "C:\\Foo\\Bar"));
  // The share's root is the same with or without its trailing separator, and ".." cannot climb
  // above it.
  for (const char *other : {"\\\\srv\\share\\", "//SRV/share/x/..", "\\\\srv\\share\\.."})
    EXPECT_TRUE(win.pathEquals("\\\\srv\\share", other)) << other;
  EXPECT_FALSE(lin.pathEquals("/a/B", "/a/b"));
  EXPECT_TRUE(lin.pathEquals("/a/./b", "/a/b"));
  EXPECT_TRUE(lin.pathEquals("/a/b/../c/", "/a/c"));
}
