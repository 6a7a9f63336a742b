// The probe of a Windows host, over a machine in memory.

#include "app/toolchain/tool_probe.h"

#include "tests/fakes/fake_tools/memory_probe_system.h"
#include "tests/support/await_task.h"
#include "tests/support/hosts.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kHome = "C:\\Users\\Me";
// The same value name is read under two keys with different meanings: 1 under the unlock key turns
// Developer Mode on, while 0 under the policy key marks it as locked by the organization.
const QString kUnlockKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock";
const QString kPolicyKey = "SOFTWARE\\Policies\\Microsoft\\Windows\\Appx";
const QString kDevValue = "AllowDevelopmentWithoutDevLicense";

// The order of the tools here differs from the order expected of an inventory, which puts flutter
// before developer_mode. The tests dereference the parsed manifest unchecked, so this text must
// stay valid for windowsHost.
const char *const kWindowsManifest = R"({"schemaVersion": 2, "tools": [
  {"id": "developer_mode"}, {"id": "git", "accepts": ">=2.30.0"},
  {"id": "flutter", "accepts": ">=3.24.0 <4.0.0"}, {"id": "brevix_cli", "accepts": ">=2.0.0 <3.0.0"}]})";

std::vector<ToolId> idsOf(const ToolchainInventory &inventory) {
  std::vector<ToolId> out;
  for (const auto &[id, status] : inventory.statuses.entries())
    out.push_back(id);
  return out;
}

// Each test describes a machine in `system`, and perhaps an earlier install in `record`, then
// calls inventory(), which builds a new probe from both. Changes made between two inventories
// therefore count in the second.
class WindowsProbe : public ::testing::Test {
protected:
  WindowsProbe() { reset(windowsEnvironment()); }
  // A new machine with this environment; Developer Mode is on.
  void reset(const Environment &environment) {
    // Replacing the whole machine drops its files, registry values and logged calls, so a test
    // must call reset() before it adds any. The loops over cases rely on this to count the calls
    // of one case alone. `record` is left as it was.
    system = std::make_shared<MemoryProbeSystem>(windowsHost, environment);
    system->registry.setDword(RegistryRoot::localMachine, kUnlockKey, kDevValue, 1);
  }
  // Starts from the default environment and overwrites or adds the given entries. Tests pass PATH
  // although the default spells it Path, and expect their value to take the place of the default
  // one.
  static Environment windowsEnvironment(std::initializer_list<Environment::Entry> changes) {
    Environment e = windowsEnvironment();
    for (const auto &[key, value] : changes)
      e.set(key, value);
    return e;
  }
  static Environment windowsEnvironment() {
    // SECRET is there to be withheld: tests check that it doesn't reach the tools being run.
    // APPDATA is left out on purpose of the defaults, so a value seen for it in a child process
    // must have been derived.
    return Environment({{"USERPROFILE", kHome},
                        {"Path", "C:\\Windows\\System32"},
                        {"PATHEXT", ".COM;.EXE;.BAT;.CMD"},
                        {"SystemRoot", "C:\\Windows"},
                        {"ProgramFiles", "C:\\Program Files"},
                        {"LOCALAPPDATA", kHome + "\\AppData\\Local"},
                        {"SECRET", "stays here"}},
                       true);
  }
  QString join(std::initializer_list<QString> parts) const { return windowsHost.path().join(parts); }
  // Lays out the launcher, the tools package, the bundled Dart and the version file of an SDK. The
  // version comes from the JSON file, so tests using this need no prepared answer for flutter.bat.
  void addSdk(const QString &root, const QString &version = "3.27.1") {
    system->addFile(join({root, "bin", "flutter.bat"}));
    system->addDirectory(join({root, "packages", "flutter_tools"}));
    system->addFile(join({root, "bin", "cache", "dart-sdk", "bin", "dart.exe"}));
    system->addFile(join({root, "bin", "cache", "flutter.version.json"}),
                    "{\"frameworkVersion\": \"" + version + "\", \"channel\": \"stable\"}");
  }
  ToolchainPaths paths() const { return ToolchainPaths::forHome(kHome, system->environment(), windowsHost); }
  ToolProbe probe() { return ToolProbe(*ToolManifest::tryParse(kWindowsManifest, windowsHost), paths(), record, system); }
  // The probe is kept in a local so that it outlives the task, which awaitTask() finishes before
  // this returns.
  ToolchainInventory inventory(bool deep = false) {
    ToolProbe p = probe();
    return awaitTask(p.inventory(deep));
  }
  // Compares paths by the host's rules, so a call logged as C:\USERS\ME\... is found when asked
  // for as C:\Users\Me\... The calls come back in the order they were made.
  std::vector<MemoryProbeSystem::Call> callsOf(const QString &executable) const {
    std::vector<MemoryProbeSystem::Call> out;
    for (const auto &call : system->calls)
      if (windowsHost.pathEquals(call.command.executable, executable))
        out.push_back(call);
    return out;
  }

  std::shared_ptr<MemoryProbeSystem> system;
  InstallRecord record = InstallRecord::empty();
};

} // namespace

TEST_F(WindowsProbe, CommandSearchRanksFoldersAbovePathext) {
  system->addFile("C:\\one\\flutter.bat");
  system->addFile("C:\\one\\tool.exe");
  system->addFile("C:\\one\\tool.bat");
  system->addFile("C:\\two\\flutter.exe");
  system->addFile("C:\\two\\git.exe");
  struct Case {
    const char *command;
    std::optional<QString> pathExt;
    std::optional<QString> found;
  };
  // The first folder with any match wins, so one\flutter.bat beats two\flutter.exe although .EXE
  // is listed first. Within a folder the order of the extensions decides. Without a list, the
  // default still prefers tool.exe to tool.bat, and a name that already has its extension is found
  // even if the list lacks it.
  const Case cases[] = {
      {"flutter", ".EXE;.BAT", "C:\\one\\flutter.bat"},
      {"tool", ".EXE;.BAT", "C:\\one\\tool.exe"},
      {"tool", ".BAT;.EXE", "C:\\one\\tool.bat"},
      {"tool", std::nullopt, "C:\\one\\tool.exe"},
      {"tool", ".CMD", std::nullopt},
      {"git.exe", ".BAT", "C:\\two\\git.exe"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    // The leading and doubled semicolons make empty PATH entries, which must not disturb the
    // search.
    EXPECT_EQ(whichOnPath(*system, c.command, ";C:\\one;;C:\\two", windowsHost, c.pathExt), c.found);
  }
  EXPECT_TRUE(pathContainsDir("C:\\x;c:\\SDK\\bin\\", "C:\\sdk\\bin", windowsHost));
}

TEST_F(WindowsProbe, AnSdkSpelledInAnotherCaseIsJudgedOnce) {
  // Names the folder that is also one of the probe's usual roots, in other letter case and with a
  // trailing backslash. Were the two taken as different, the SDK would show up as a second
  // candidate and the count below would be 7.
  reset(windowsEnvironment({{"FLUTTER_ROOT", "c:\\users\\me\\DEVELOP\\Flutter\\"}}));
  addSdk(join({kHome, "develop", "flutter"}), "3.19.0");
  const ToolStatus status = *inventory(true)[ToolId::flutter];
  ASSERT_EQ(status.candidates.size(), 6u); // the SDK, then five empty roots up to C:\src\flutter
  EXPECT_EQ(status.candidates[0].fitness, ToolFitness::wrongVersion);
  // The reason joins the version found with the range from the manifest.
  EXPECT_EQ(status.candidates[0].reason, "3.19.0 (needs >=3.24.0 <4.0.0)");
  for (size_t i = 1; i < status.candidates.size(); ++i)
    EXPECT_EQ(status.candidates[i].fitness, ToolFitness::notFound);
}

TEST_F(WindowsProbe, TheFixedSourceFolderIsTheLastRoot) {
  addSdk("C:\\src\\flutter");
  const ToolStatus status = *inventory()[ToolId::flutter];
  ASSERT_TRUE(status.resolved());
  EXPECT_EQ(status.resolved()->executable, "C:\\src\\flutter\\bin\\flutter.bat");
  EXPECT_EQ(status.resolved()->detail("dartExecutable"), "C:\\src\\flutter\\bin\\cache\\dart-sdk\\bin\\dart.exe");
}

TEST_F(WindowsProbe, TheStoredPathStandsInForTheLoginShell) {
  const QString root = join({kHome, "sdk", "flutter"});
  addSdk(root);
  // The inherited Path holds just System32, so flutterOnPath can become true only through this
  // stored value.
  system->registry.setString(RegistryRoot::currentUser, "Environment", "Path", root + "\\bin");
  const ToolchainInventory result = inventory();
  EXPECT_EQ(result[ToolId::flutter]->resolved()->installDir, root);
  EXPECT_TRUE(result.flutterOnPath);
  EXPECT_EQ(system->loginShellCalls, 1);
}

TEST_F(WindowsProbe, AShimIsRunWithoutItsOwnFolderOnPath) {
  const QString shimDir = join({kHome, "AppData", "Local", "Pub", "Cache", "bin"});
  const QString shim = shimDir + "\\flutter.bat";
  const QString root = join({kHome, "fvm", "versions", "3.27.1"});
  // PATH holds the shim's folder spelled in another case, and the system folder.
  reset(windowsEnvironment({{"PATH", shimDir.toUpper() + ";C:\\Windows\\System32"}}));
  addSdk(root);
  system->addFile(shim);
  // The shim prints a line before its JSON, so the reader has to get past it. The backslashes are
  // escaped twice, for C++ and for JSON: four here are one in the resulting path.
  system->answerOutput(shim, "Checking...\n{\"flutterRoot\": \"C:\\\\Users\\\\Me\\\\fvm\\\\versions\\\\3.27.1\"}\n");

  const ToolchainInventory result = inventory();
  const ToolCandidate candidate = *result[ToolId::flutter]->resolved();
  // The candidate keeps the spelling found on PATH, while installDir comes from the flutterRoot
  // that the shim reported.
  EXPECT_EQ(candidate.executable, shimDir.toUpper() + "\\flutter.bat");
  EXPECT_EQ(candidate.installDir, root);
  EXPECT_EQ(candidate.launcherPath(), shimDir.toUpper() + ";C:\\Windows\\System32");
  const auto calls = callsOf(shim);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command.arguments, (QStringList{"--version", "--machine"}));
  // The shim's folder is gone from the child's PATH even though its case differs from the file's.
  // A shim that looks up flutter on PATH could otherwise start itself again. launcherPath() above
  // still holds the full PATH.
  EXPECT_EQ(calls[0].environment.get("PATH"), "C:\\Windows\\System32");
  EXPECT_EQ(calls[0].environment.get("SystemRoot"), "C:\\Windows");
  EXPECT_EQ(calls[0].environment.get("SECRET"), std::nullopt);
  EXPECT_EQ(calls[0].environment.get("HOME"), std::nullopt);
}

TEST_F(WindowsProbe, GitIsJudgedOncePerFileAndByItsVersion) {
  const QString programFilesGit = "C:\\Program Files\\Git\\cmd\\git.exe";
  struct Case {
    const char *name;
    QString output;
    ToolFitness fitness;
    std::optional<QString> reason;
    ToolAction action;
  };
  // Only the leading three numbers count as the version: 2.47.1.windows.2 is read as 2.47.1 and
  // meets >=2.30.0. Output without a version makes the tool unusable rather than missing, yet the
  // action is still to install.
  const Case cases[] = {
      {"current", "git version 2.47.1.windows.2\n", ToolFitness::satisfied, std::nullopt, ToolAction::none},
      {"old", "git version 2.29.0.windows.1\n", ToolFitness::wrongVersion, "2.29.0 (needs >=2.30.0)",
       ToolAction::install},
      {"silent", "", ToolFitness::unusable, "could not read its version", ToolAction::install},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // PATH leads to the same git.exe that lies under ProgramFiles, in another case. One candidate
    // and one run are expected, with installDir in PATH's spelling and without its last folder,
    // CMD.
    reset(windowsEnvironment({{"PATH", "c:\\program files\\git\\CMD;C:\\Windows\\System32"}}));
    system->addFile(programFilesGit);
    system->answerOutput(programFilesGit, c.output);
    const ToolStatus status = *inventory()[ToolId::git];
    ASSERT_EQ(status.candidates.size(), 1u);
    EXPECT_EQ(status.candidates[0].fitness, c.fitness);
    EXPECT_EQ(status.candidates[0].reason, c.reason);
    EXPECT_EQ(status.candidates[0].installDir, "c:\\program files\\git");
    EXPECT_EQ(status.action, c.action);
    const auto calls = callsOf(programFilesGit);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].environment.get("PATH"), std::nullopt);
    EXPECT_EQ(calls[0].environment.get("ProgramFiles"), "C:\\Program Files");
  }
}

TEST_F(WindowsProbe, TheRecordedGitIsTheStudiosAndNoGitIsToInstall) {
  const ToolStatus none = *inventory()[ToolId::git];
  ASSERT_EQ(none.candidates.size(), 1u);
  EXPECT_EQ(none.candidates[0].fitness, ToolFitness::notFound);
  EXPECT_EQ(none.action, ToolAction::install);

  // withTool() returns the changed record, so it has to be assigned back. This folder is neither
  // on PATH nor under ProgramFiles, which leaves the record as the way to find it and gives the
  // source below.
  record = record.withTool(RecordedInstall{ToolId::git, "D:\\Tools\\Git", "2.47.1", InstallTime{}, {}});
  system->addFile("D:\\Tools\\Git\\cmd\\git.exe");
  system->answerOutput("D:\\Tools\\Git\\cmd\\git.exe", "git version 2.47.1.windows.2");
  const ToolStatus recorded = *inventory()[ToolId::git];
  EXPECT_EQ(recorded.resolved()->source, ToolSource::tarnwick);
  EXPECT_EQ(recorded.resolved()->version, ToolVersion(2, 47, 1));
}

TEST_F(WindowsProbe, DeveloperModeAndItsPolicy) {
  struct Case {
    const char *name;
    std::optional<std::uint32_t> enabled;
    std::optional<std::uint32_t> policy;
    ToolFitness fitness;
    std::optional<QString> reason;
  };
  const QString locked = "turned off by your organization's policy";
  // A policy of 0 gives a reason only while the mode is off or absent; with the mode on, the tool
  // is satisfied regardless. A policy of 1 or none leaves the reason empty.
  const Case cases[] = {
      {"on", 1, 0, ToolFitness::satisfied, std::nullopt},
      {"off, locked", 0, 0, ToolFitness::notFound, locked},
      {"absent, locked", std::nullopt, 0, ToolFitness::notFound, locked},
      {"off, no policy", 0, std::nullopt, ToolFitness::notFound, std::nullopt},
      {"off, policy allows", 0, 1, ToolFitness::notFound, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    reset(windowsEnvironment());
    // reset() has just switched Developer Mode on, so the registry is emptied to let the absent
    // case be truly absent.
    system->registry = MemoryWindowsSystem();
    // Tests for presence and not for the number, so a 0 is still written.
    if (c.enabled)
      system->registry.setDword(RegistryRoot::localMachine, kUnlockKey, kDevValue, *c.enabled);
    if (c.policy)
      system->registry.setDword(RegistryRoot::localMachine, kPolicyKey, kDevValue, *c.policy);
    const ToolStatus status = *inventory()[ToolId::developerMode];
    ASSERT_EQ(status.candidates.size(), 1u);
    EXPECT_EQ(status.candidates[0].fitness, c.fitness);
    EXPECT_EQ(status.candidates[0].reason, c.reason);
    EXPECT_EQ(status.action, c.fitness == ToolFitness::satisfied ? ToolAction::none : ToolAction::install);
  }
}

TEST_F(WindowsProbe, BrevixRunsWithTheSdksDartAndTheSystemFoldersOnly) {
  const QString root = join({kHome, "develop", "flutter"});
  addSdk(root);
  const QString cli = join({paths().dartInstallBinDir(), "brevix.bat"});
  system->addFile(cli);
  system->answerOutput(cli, "Brevix version: 2.3.1\n");
  const ToolStatus status = *inventory()[ToolId::brevixCli];
  ASSERT_TRUE(status.resolved());
  EXPECT_EQ(status.resolved()->executable, cli);
  const auto calls = callsOf(cli);
  ASSERT_EQ(calls.size(), 1u);
  const Environment &e = calls[0].environment;
  // The SDK's Dart comes first, then the two system folders. Nothing else is let in, so brevix.bat
  // runs with the Dart of the SDK found in the same inventory.
  EXPECT_EQ(e.get("PATH"), root + "\\bin\\cache\\dart-sdk\\bin;C:\\Windows\\System32;C:\\Windows");
  EXPECT_EQ(e.get("USERPROFILE"), kHome);
  EXPECT_EQ(e.get("LOCALAPPDATA"), kHome + "\\AppData\\Local");
  // The environment of this machine has no APPDATA, so this value is worked out from the home
  // folder.
  EXPECT_EQ(e.get("APPDATA"), kHome + "\\AppData\\Roaming");
  EXPECT_EQ(e.get("SECRET"), std::nullopt);
}

TEST_F(WindowsProbe, TheInventoryKeepsItsOrderAndFlags) {
  const ToolchainInventory full = inventory();
  EXPECT_EQ(idsOf(full), (std::vector{ToolId::flutter, ToolId::developerMode, ToolId::git, ToolId::brevixCli}));
  // A missing LongPathsEnabled value counts as off; writing 1 below clears the flag.
  EXPECT_TRUE(full.longPathsOff);
  EXPECT_TRUE(full.needsSetup());

  system->registry.setDword(RegistryRoot::localMachine, "SYSTEM\\CurrentControlSet\\Control\\FileSystem",
                            "LongPathsEnabled", 1);
  // The folder alone is enough for fvm to be reported as a wrapper; no executable is added.
  system->addDirectory(join({kHome, "AppData", "Local", "fvm"}));
  const ToolchainInventory later = inventory();
  EXPECT_FALSE(later.longPathsOff);
  EXPECT_EQ(later.flutterWrappers, std::vector{FlutterWrapper::fvm});
}

TEST_F(WindowsProbe, OneFailingProbeLeavesNoInventory) {
  // A registry read that fails is not the same as an absent value: it ends the whole inventory
  // with an exception, and Toolchain::resolve() passes the failure on instead of returning a
  // partial result.
  system->registry.failOn(RegistryRoot::localMachine, kUnlockKey, kDevValue);
  ToolProbe p = probe();
  EXPECT_THROW(awaitTask(p.inventory()), AppException);
  EXPECT_THROW(awaitTask(Toolchain::resolve(*ToolManifest::tryParse(kWindowsManifest, windowsHost), paths(), record, false,
                                            system)),
               AppException);
}
