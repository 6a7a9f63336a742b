/*
 * Pins the folders and files ToolchainPaths derives from a home folder, an environment and a host.
 * The tests pass all three to forHome(), so Windows and macOS layouts can be checked on another
 * system. Only the resolve() test reads the real process environment. The last test feeds
 * forHome() results into isOwnInstallLocation(), which has to accept a tool's own install path and
 * refuse its parents, its look-alike siblings and relative paths.
 */
#include "app/toolchain/toolchain_paths.h"

#include "tests/support/test_support.h"
#include "tests/support/hosts.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Flattens every path into one list, so a single EXPECT_EQ covers a host and a mismatch prints all
// values. A missing optional becomes "-", which no real path equals, and a list becomes one string
// joined with '|'.
QStringList members(const ToolchainPaths &p) {
  // The expected lists in FoldersPerHost are matched by position, so an entry added or moved here
  // has to be added or moved in all three of them.
  return {p.dataRoot(),
          p.localDataRoot().value_or("-"),
          p.preferencesRoot().value_or("-"),
          p.brevixStateDir(),
          p.installRecordFile(),
          p.installScriptEnvFile(),
          p.installScriptFlutterDir(),
          p.flutterInstallDir(),
          p.downloadsDir(),
          p.dartInstallBinDir(),
          p.defaultPubCache(),
          p.legacyToolchainRoot(),
          p.legacyShimDir(),
          p.keptOnUninstall().join('|'),
          p.legacyPaths().join('|'),
          p.legacyShellFiles().join('|')};
}

} // namespace

// With an empty environment every path has to come from the home folder and the host alone. Of the
// three hosts only Windows has a local data root and a preferences root; macOS and Linux expect
// "-" in both places.
TEST(ToolchainPaths, FoldersPerHost) {
  const Environment none;
  EXPECT_EQ(members(ToolchainPaths::forHome("C:\\Users\\me", none, windowsHost)),
            (QStringList{"C:\\Users\\me\\AppData\\Roaming\\Tarnwick",
                         "C:\\Users\\me\\AppData\\Local\\Tarnwick",
                         "C:\\Users\\me\\AppData\\Roaming\\Brevix\\Tarnwick",
                         "C:\\Users\\me\\.brevix",
                         "C:\\Users\\me\\.brevix\\tarnwick_installs.json",
                         "C:\\Users\\me\\.brevix\\env.sh",
                         "C:\\Users\\me\\.brevix\\flutter",
                         "C:\\Users\\me\\develop\\flutter",
                         "C:\\Users\\me\\AppData\\Roaming\\Tarnwick\\downloads",
                         "C:\\Users\\me\\AppData\\Local\\Dart\\install\\bin",
                         "C:\\Users\\me\\AppData\\Local\\Pub\\Cache",
                         "C:\\Users\\me\\AppData\\Roaming\\Tarnwick\\toolchain",
                         "C:\\Users\\me\\AppData\\Roaming\\Tarnwick\\bin",
                         "C:\\Users\\me\\.brevix\\flutter|C:\\Users\\me\\.brevix\\env.sh",
                         "",
                         ""}));
  // On macOS the app data and the Dart install folder share Application Support, while the pub
  // cache and .brevix sit directly in the home. The legacy list holds the toolchain and bin
  // folders plus a separate "Tarnwick Studio" folder.
  const QString support = "/Users/me/Library/Application Support";
  EXPECT_EQ(members(ToolchainPaths::forHome("/Users/me", none, macHost)),
            (QStringList{support + "/Tarnwick", "-", "-", "/Users/me/.brevix",
                         "/Users/me/.brevix/tarnwick_installs.json", "/Users/me/.brevix/env.sh",
                         "/Users/me/.brevix/flutter", "/Users/me/develop/flutter", support + "/Tarnwick/downloads",
                         support + "/Dart/install/bin", "/Users/me/.pub-cache", support + "/Tarnwick/toolchain",
                         support + "/Tarnwick/bin", "/Users/me/.brevix/flutter|/Users/me/.brevix/env.sh",
                         support + "/Tarnwick/toolchain|" + support + "/Tarnwick/bin|" + support + "/Tarnwick Studio",
                         "/Users/me/.zshrc|/Users/me/.bash_profile|/Users/me/.profile"}));
  // Linux splits its folders: app data goes below .local/share under the application id, but the
  // dart-install folder goes below .local/state. They follow two different XDG variables, which
  // the next test sets.
  EXPECT_EQ(members(ToolchainPaths::forHome("/home/me", none, linuxHost)),
            (QStringList{"/home/me/.local/share/dev.brevix.tarnwick", "-", "-", "/home/me/.brevix",
                         "/home/me/.brevix/tarnwick_installs.json", "/home/me/.brevix/env.sh",
                         "/home/me/.brevix/flutter", "/home/me/develop/flutter",
                         "/home/me/.local/share/dev.brevix.tarnwick/downloads",
                         "/home/me/.local/state/Dart/install/bin", "/home/me/.pub-cache",
                         "/home/me/.local/share/dev.brevix.tarnwick/toolchain",
                         "/home/me/.local/share/dev.brevix.tarnwick/bin",
                         "/home/me/.brevix/flutter|/home/me/.brevix/env.sh", "", ""}));
}

TEST(ToolchainPaths, XdgFolders) {
  // `used` is what xdgStateHome() must report, and nullopt means the variable was ignored. The
  // relative value "data" is ignored, so dataRoot() stays at
  // /home/me/.local/share/dev.brevix.tarnwick, while the absolute "/xdg" gives
  // /xdg/dev.brevix.tarnwick.
  const struct {
    const char *value;
    std::optional<QString> used;
  } cases[] = {{"data", std::nullopt}, {"", std::nullopt}, {"/xdg", "/xdg"}};
  for (const auto &c : cases) {
    // Both variables get the same value, so one row checks the data rule and the state rule
    // together.
    const Environment env{{"XDG_DATA_HOME", c.value}, {"XDG_STATE_HOME", c.value}};
    const auto paths = ToolchainPaths::forHome("/home/me", env, linuxHost);
    // The fallbacks differ per variable, .local/share here and .local/state for the dart-install
    // folder, so swapping the two in the code would fail the ignored rows.
    EXPECT_EQ(paths.dataRoot(), c.used.value_or("/home/me/.local/share") + "/dev.brevix.tarnwick") << c.value;
    EXPECT_EQ(paths.xdgStateHome(), c.used) << c.value;
    EXPECT_EQ(paths.dartInstallBinDir(), c.used.value_or("/home/me/.local/state") + "/Dart/install/bin") << c.value;
  }
  // Captured everywhere, used by the Linux dart-install folder only.
  const Environment env{{"XDG_STATE_HOME", "/state"}, {"XDG_DATA_HOME", "/data"}};
  // Here the two variables differ, so a macOS path that wrongly picked one up would show which one
  // it was.
  const auto macPaths = ToolchainPaths::forHome("/Users/me", env, macHost);
  EXPECT_EQ(macPaths.xdgStateHome(), "/state");
  EXPECT_EQ(macPaths.dartInstallBinDir(), "/Users/me/Library/Application Support/Dart/install/bin");
  EXPECT_EQ(macPaths.dataRoot(), "/Users/me/Library/Application Support/Tarnwick");
}

TEST(ToolchainPaths, ResolveFallsBackToTheTemporaryFolder) {
  // resolve() takes no arguments and reads the process environment, so both variables must be set
  // before it is called. A developer's own XDG_DATA_HOME would otherwise change the expected data
  // root.
  test::EnvGuard home("HOME", "");
  test::EnvGuard data("XDG_DATA_HOME", "");
  const auto paths = ToolchainPaths::resolve();
  const QString temp = QDir::tempPath();
  EXPECT_EQ(paths.home(), temp);
  EXPECT_EQ(paths.installRecordFile(), temp + "/.brevix/tarnwick_installs.json");
  // This is the Linux layout below the temporary folder, so the expectation holds when the test
  // runs on a Linux host.
  EXPECT_EQ(paths.dataRoot(), temp + "/.local/share/dev.brevix.tarnwick");
  EXPECT_EQ(paths.host(), currentHost());
}

TEST(ToolchainPaths, OwnInstallLocations) {
  // Each row carries its own ToolchainPaths, because the same path can be an own location on one
  // host or environment and not on another.
  struct Case {
    ToolchainPaths paths;
    ToolId id;
    QString path;
    bool own;
  };
  // The variable is spelled "LocalAppData" here and "LOCALAPPDATA" in the next line. The D:\Local
  // row below passes only if the mixed-case name is found too.
  const auto win = ToolchainPaths::forHome("C:\\Users\\me", Environment{{"LocalAppData", "D:\\Local"}}, windowsHost);
  // "rel" is not absolute, so it is ignored and Git is expected below the home again, at
  // AppData\Local\Programs\Git.
  const auto winNoLocal = ToolchainPaths::forHome("C:\\Users\\me", Environment{{"LOCALAPPDATA", "rel"}}, windowsHost);
  const auto lin = ToolchainPaths::forHome("/home/me", Environment{{"XDG_STATE_HOME", "/st"}}, linuxHost);
  const auto macPaths = ToolchainPaths::forHome("/Users/me", Environment(), macHost);
  // Windows paths compare without regard to case, slash direction, ".." or a trailing separator:
  // "c:/users/ME/develop/x/../flutter\" reduces to the flutter folder. Linux also resolves ".."
  // and a trailing slash but keeps case, so "develop/Flutter" is refused. For brevixCli the
  // location is the launcher file and not its folder. A Windows path without a drive,
  // "\Users\me\develop\flutter", counts as not absolute, and tools such as developerMode match
  // nowhere.
  const Case cases[] = {
      {win, ToolId::flutter, "C:\\Users\\me\\develop\\flutter", true},
      {win, ToolId::flutter, "c:/users/ME/develop/x/../flutter\\", true},
      {win, ToolId::brevixCli, "C:\\Users\\me\\AppData\\Local\\Dart\\install\\bin\\BREVIX.bat", true},
      {win, ToolId::git, "D:\\Local\\Programs\\Git\\", true},
      {win, ToolId::git, "C:\\Users\\me\\AppData\\Local\\Programs\\Git", false},
      {winNoLocal, ToolId::git, "C:\\Users\\me\\AppData\\Local\\Programs\\Git", true},
      {win, ToolId::flutter, "C:\\Users\\me", false},
      {win, ToolId::flutter, "C:\\Users\\me\\develop", false},
      {win, ToolId::flutter, "C:\\Users\\me\\develop\\flutter2", false},
      {win, ToolId::flutter, "develop\\flutter", false},
      {win, ToolId::flutter, "\\Users\\me\\develop\\flutter", false},
      {win, ToolId::brevixCli, "C:\\Users\\me\\AppData\\Local\\Dart\\install\\bin", false},
      {win, ToolId::developerMode, "C:\\Users\\me\\develop\\flutter", false},
      {lin, ToolId::flutter, "/home/me/develop/flutter/", true},
      {lin, ToolId::flutter, "/home/me/x/../develop/flutter", true},
      {lin, ToolId::flutter, "/home/me/develop/Flutter", false},
      {lin, ToolId::flutter, "/home/me", false},
      {lin, ToolId::flutter, "/home/me/develop", false},
      {lin, ToolId::flutter, "/home/me/develop/flutter-old", false},
      {lin, ToolId::flutter, "develop/flutter", false},
      {lin, ToolId::brevixCli, "/st/Dart/install/bin/brevix", true},
      {lin, ToolId::brevixCli, "/home/me/.local/state/Dart/install/bin/brevix", false},
      {lin, ToolId::git, "/home/me/AppData/Local/Programs/Git", false},
      {lin, ToolId::systemPackages, "/home/me/develop/flutter", false},
      {macPaths, ToolId::brevixCli, "/Users/me/Library/Application Support/Dart/install/bin/brevix", true},
      {macPaths, ToolId::flutter, "/Users/me/develop/flutter", true},
      {macPaths, ToolId::commandLineTools, "/Library/Developer/CommandLineTools", false},
  };
  // The rows share one expectation, so the message names host, tool and path to tell which of them
  // failed.
  for (const auto &c : cases)
    EXPECT_EQ(c.paths.isOwnInstallLocation(c.id, c.path), c.own)
        << c.paths.host().toString().toStdString() << " " << toString(c.id).toStdString() << " "
        << c.path.toStdString();
}
