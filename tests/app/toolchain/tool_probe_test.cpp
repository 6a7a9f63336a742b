// The probe on this machine: real files, fake tools and real processes.

#include "app/toolchain/tool_probe.h"

#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/await_task.h"
#include "tests/support/hosts.h"
#include "tests/support/group_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

const char *const kManifest = R"({"schemaVersion": 2, "tools": [
  {"id": "system_packages"}, {"id": "flutter", "accepts": ">=3.24.0 <4.0.0"},
  {"id": "brevix_cli", "accepts": ">=2.0.0 <3.0.0"}]})";

// Returns the ids in the order in which the inventory holds them, so tests can check that order as
// well as the set. It differs from the manifest, which names system_packages first.
std::vector<ToolId> keys(const ToolchainInventory &inventory) {
  std::vector<ToolId> out;
  for (const auto &[id, status] : inventory.statuses.entries())
    out.push_back(id);
  return out;
}

// Writes a dash for a candidate without an install folder. That is how a deep inventory lists a
// standard place where nothing was found.
std::vector<QString> installDirs(const ToolStatus &status) {
  std::vector<QString> out;
  for (const auto &c : status.candidates)
    out.push_back(c.installDir.value_or("-"));
  return out;
}

class Probe : public ::testing::Test {
protected:
  QString path(const QString &relative) const { return dir.filePath(relative); }
  QString homePath(const QString &relative) const { return home + "/" + relative; }

  // On failure the test is marked as failed but gets an SDK object for the same root, so that it
  // can go on and report its other checks.
  FakeFlutterSdk sdk(const QString &root, FakeFlutterSdkOptions options = {}) {
    auto made = FakeFlutterSdk::create(root, std::move(options));
    EXPECT_TRUE(made.has_value());
    return made.value_or(FakeFlutterSdk{root});
  }
  void linkOnPath(const QString &target, const QString &name = "flutter") {
    QDir().mkpath(bin);
    ASSERT_TRUE(QFile::link(target, bin + "/" + name));
  }
  // Built anew for each probe from the current members. A test can therefore change the
  // environment, the login shell or the limit between two inventories, and the next one uses the
  // new values.
  std::shared_ptr<MachineProbeSystem> system() {
    auto system = std::make_shared<MachineProbeSystem>(linuxHost, environment);
    system->loginShell = loginShell;
    // Points into the private folder, where no such file exists until a test writes one. The
    // distribution of this machine has no influence.
    system->osRelease = path("os-release");
    system->limits.command = commandLimit;
    return system;
  }
  ToolProbe makeProbe() {
    return ToolProbe(*ToolManifest::tryParse(kManifest, linuxHost), ToolchainPaths::forHome(home, environment, linuxHost),
                     record, system());
  }
  ToolchainInventory inventory(bool deep = false) {
    ToolProbe probe = makeProbe();
    // The outer wait of 300 s is longer than the limit of 120 s for one command, so a slow tool
    // runs into its own limit first.
    return awaitTask(probe.inventory(deep), 300s);
  }
  ToolStatus flutter(bool deep = false) { return *inventory(deep)[ToolId::flutter]; }
  void recordFlutter(const QString &root) {
    // withTool gives back a changed record, which has to be stored; the next probe then treats the
    // SDK at this root as the studio's own.
    record = record.withTool(RecordedInstall{ToolId::flutter, root, "3.27.1", InstallTime{}, {}});
  }

  QTemporaryDir dir{testRoot() + "/tp-XXXXXX"};
  QString home = dir.filePath("home");
  QString bin = dir.filePath("bin");
  // Holds just a PATH with one private folder and a private HOME, so a flutter or brevix installed
  // on this machine is not picked up. It is built from bin and home, so it must be declared after
  // them.
  Environment environment{{"PATH", bin}, {"HOME", home}};
  InstallRecord record = InstallRecord::empty();
  // No file has this name, so asking the login shell brings no PATH unless a test sets up a shell
  // of its own.
  std::optional<QString> loginShell = dir.filePath("no-login-shell");
  // The fake tools are shell scripts: on a busy two-core machine one can take
  // many seconds to answer, so only the cases about limits set a short one.
  std::chrono::milliseconds commandLimit = 120s;
};

} // namespace

// --- Shared routines -------------------------------------------------------

TEST_F(Probe, WhichOnPathTakesTheFirstExecutableInFolderOrder) {
  ASSERT_TRUE(writeScript(path("a/tool"), "#!/bin/sh\n"));
  ASSERT_TRUE(writeFile(path("b/tool"), "not executable"));
  ASSERT_TRUE(writeScript(path("c/tool"), "#!/bin/sh\n"));
  QDir().mkpath(path("d/tool")); // a folder of that name
  // The search passes two empty entries, b with a file that cannot be run, and d with a folder of
  // that name. It stops at c, which stands before a in the list.
  const QString list = "::" + path("b") + ":" + path("d") + ":" + path("c") + ":" + path("a");
  EXPECT_EQ(whichOnPath("tool", list, linuxHost), path("c/tool"));
  EXPECT_EQ(whichOnPath("tool", QString(), linuxHost), std::nullopt);
  EXPECT_EQ(whichOnPath("tool", std::nullopt, linuxHost), std::nullopt);
  EXPECT_EQ(whichOnPath("tool", path("b"), linuxHost), std::nullopt);

  // An empty entry and a slash at the end do not disturb the comparison. The next check shows that
  // upper and lower case count on Linux.
  EXPECT_TRUE(pathContainsDir("/usr/bin::/opt/x/", "/opt/x", linuxHost));
  EXPECT_FALSE(pathContainsDir("/usr/bin:/opt/X", "/opt/x", linuxHost));
  EXPECT_FALSE(pathContainsDir(std::nullopt, "/opt/x", linuxHost));
}

TEST_F(Probe, CommandsGetExactlyTheirEnvironmentAndAtMostAMebibytePerStream) {
  MachineProbeSystem machine(linuxHost, environment);
  // The env command prints what it was given, so empty output shows that nothing from the
  // environment of the test process came along.
  const auto empty = awaitTask(machine.run({"/usr/bin/env", {}}, Environment(), 15s));
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.standardOutput, "");
  const auto two = awaitTask(machine.run({"/usr/bin/env", {}}, Environment{{"A", "1"}, {"B", "2"}}, 15s));
  EXPECT_EQ(two.standardOutput, "A=1\nB=2\n");

  // Prints 3 << 20 = 3145728 bytes, three times what is kept, and ends with code 3.
  ASSERT_TRUE(FakeTool(path("loud")).otherwise(FakeAnswer::printing(QByteArray(3 << 20, 'x'), 3)).write());
  const auto loud = awaitTask(machine.run({path("loud"), {}}, Environment(), 15s));
  EXPECT_EQ(loud.exitCode, 3);
  // Exactly 1 << 20 = 1048576 bytes are kept. The exit code is still the tool's own, so a loud
  // command is neither ended at the cap nor left hanging on a full pipe.
  EXPECT_EQ(loud.standardOutput.size(), 1 << 20);
  const auto missing = awaitTask(machine.run({path("absent"), {}}, Environment(), 15s));
  // A program that cannot be started gives a result without an exit code and does not throw, the
  // same answer as for a command that ran out of time.
  EXPECT_EQ(missing.exitCode, std::nullopt);
}

TEST_F(Probe, AHangingCommandIsAnsweredAtItsLimitAndEndedWithItsGroup) {
  MachineProbeSystem machine(linuxHost, environment);
  // The tool also starts a child of its own. Ending the tool alone would leave that child running.
  FakeAnswer hang = FakeAnswer::hanging(/*grandchild=*/true);
  hang.pidFile = path("pid");
  ASSERT_TRUE(FakeTool(path("hang")).otherwise(hang).write());
  const auto result = awaitTask(machine.run({path("hang"), {"--version"}}, Environment(), 300ms), 10s);
  EXPECT_EQ(result.exitCode, std::nullopt);
  EXPECT_EQ(result.standardOutput, "");
  // The tool's process id serves as a group id, which works because the command is started as the
  // leader of its own group.
  const qint64 pgid = readFile(path("pid")).trimmed().toLongLong();
  // Text that is no number would read as 0, and neither 0 nor 1 can be the group of the tool.
  // Without this check the next line would test the wrong processes.
  ASSERT_GT(pgid, 1);
  // The answer at the limit may come before the last process has gone, so the end of the group is
  // waited for and not expected at once.
  EXPECT_TRUE(waitUntil([&] { return !groupAlive(pgid); }, 5s));
}

TEST_F(Probe, ParseFlutterRootFindsTheFirstObjectAmongTheLines) {
  struct Case {
    QString output;
    std::optional<QString> root;
  };
  // An object may span several lines, and lines may end in a lone carriage return. The search
  // passes objects without a root and braces that are not JSON, as in the third and fourth case. A
  // root that is no string, an object inside a list and an object that is not closed give nothing.
  const Case cases[] = {
      {"Banner\n{\n  \"flutterRoot\": \"/sdk\"\n}\ntrailer", "/sdk"},
      {"  {\"flutterRoot\": \"/a\"}  \r\n{\"flutterRoot\": \"/b\"}", "/a"},
      {"{\"x\": 1}\r{\"flutterRoot\": \"/c\"}", "/c"},
      {"{ note }\n{\"flutterRoot\": \"/d\"}", "/d"},
      {"{\"flutterRoot\": 5}", std::nullopt},
      {"[{\"flutterRoot\": \"/e\"}]", std::nullopt},
      {"{\"flutterRoot\": \"/f\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output.toStdString());
    EXPECT_EQ(parseFlutterRoot(c.output), c.root);
  }
}

TEST_F(Probe, VersionFilesOfTheWrongShapeReadAsNoVersion) {
  // Text that is not JSON, or JSON that is no object, gives no info at all. An object with one
  // field of the wrong type does give an info, but one without a version, as the loop below
  // checks.
  EXPECT_EQ(FlutterInfo::parse("not json"), std::nullopt);
  EXPECT_EQ(FlutterInfo::parse("[1]"), std::nullopt);
  const auto info = FlutterInfo::parse(R"({"frameworkVersion": "3.27.1", "channel": " beta "})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->frameworkVersion, ToolVersion(3, 27, 1));
  EXPECT_EQ(info->channel, "beta");
  // In three of these the version itself is well formed, yet it is dropped because a field beside
  // it has the wrong type. Such a file is not trusted in part.
  for (const char *bad : {R"({"frameworkVersion": 3})", R"({"frameworkVersion": "3.27.1", "channel": []})",
                          R"({"frameworkVersion": "3.27.1", "dartSdkVersion": {}})",
                          R"({"frameworkVersion": "3.27.1", "frameworkRevision": true})"}) {
    SCOPED_TRACE(bad);
    const auto parsed = FlutterInfo::parse(bad);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->frameworkVersion, std::nullopt);
  }
}

// --- Flutter ---------------------------------------------------------------

TEST_F(Probe, TheStateOfAnSdkGivesItsVerdict) {
  struct Case {
    const char *name;
    FakeFlutterSdkOptions options;
    ToolFitness fitness;
    std::optional<QString> reason;
    // These two change the version file after the SDK was made, since the fake's options cannot
    // describe a folder in its place or a file without read permission.
    bool folderForVersionFile = false;
    bool unreadableVersionFile = false;
  };
  const QString unusable = "could not read the Flutter version";
  // The rows go from a good SDK through a missing Dart and a wrong channel or version to
  // unreadable files. For example 3.19.0 is below the lower bound 3.24.0 and so has the wrong
  // version, while a version file that cannot be understood makes the SDK unusable.
  std::vector<Case> cases = {
      {"good", {}, ToolFitness::satisfied, std::nullopt},
      {"no dart", {.dart = false}, ToolFitness::incomplete, "its Dart SDK has not been downloaded yet"},
      {"beta", {.channel = "beta"}, ToolFitness::wrongVersion, "on channel beta (needs stable)"},
      {"old", {.version = "3.19.0"}, ToolFitness::wrongVersion, "3.19.0 (needs >=3.24.0 <4.0.0)"},
      {"no frameworkVersion", {.version = std::nullopt}, ToolFitness::unusable, unusable},
      {"no version file", {.versionFile = false}, ToolFitness::unusable, unusable},
      {"not JSON", {.versionFileText = "{oops"}, ToolFitness::unusable, unusable},
      {"version a number", {.versionFileText = R"({"frameworkVersion": 3})"}, ToolFitness::unusable, unusable},
      {"channel a list", {.versionFileText = R"({"frameworkVersion": "3.27.1", "channel": ["stable"]})"},
       ToolFitness::unusable, unusable},
      {"a folder in its place", {.versionFile = false}, ToolFitness::unusable, unusable, true},
  };
  if (::geteuid() != 0) // root reads any file
    cases.push_back({"unreadable", {}, ToolFitness::unusable, unusable, false, true});
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the SDK of the previous case, which would otherwise mix its files with those of the
    // new one.
    QDir(home).removeRecursively();
    const FakeFlutterSdk made = sdk(homePath("develop/flutter"), c.options);
    if (c.folderForVersionFile)
      QDir().mkpath(made.versionFile());
    if (c.unreadableVersionFile)
      QFile::setPermissions(made.versionFile(), {});
    const ToolchainInventory result = inventory();
    const ToolStatus status = *result[ToolId::flutter];
    // A quick inventory lists just what it found; the empty standard places appear in a deep one.
    ASSERT_EQ(status.candidates.size(), 1u);
    const ToolCandidate &candidate = status.candidates[0];
    EXPECT_EQ(candidate.fitness, c.fitness);
    EXPECT_EQ(candidate.reason, c.reason);
    EXPECT_EQ(candidate.installDir, made.root);
    EXPECT_EQ(candidate.executable, made.flutter());
    EXPECT_EQ(candidate.detail("flutterRoot"), made.root);
    // The dart path is given just when the file is there, so a caller need not check it again.
    EXPECT_EQ(candidate.detail("dartExecutable").has_value(), c.options.dart);
    // A bad version file spoils one candidate, never the inventory.
    EXPECT_EQ(keys(result), (std::vector{ToolId::flutter, ToolId::systemPackages, ToolId::brevixCli}));
    if (c.fitness == ToolFitness::unusable) {
      // The record is empty, so this SDK belongs to the user. The studio does not replace it and
      // leaves the repair to them.
      EXPECT_EQ(status.action, ToolAction::manual);
      EXPECT_TRUE(result.needsSetup());
    }
  }
}

TEST_F(Probe, FlutterRootThatIsGoodEndsTheSearch) {
  const FakeFlutterSdk own = sdk(path("sdks/own"));
  const FakeFlutterSdk onPath = sdk(path("sdks/path"));
  const FakeFlutterSdk standard = sdk(homePath("develop/flutter"));
  linkOnPath(onPath.flutter());
  // The variable is searched first, before the PATH and the standard folders, and all three lead
  // to a good SDK here.
  environment.set("FLUTTER_ROOT", own.root);

  const ToolchainInventory quick = inventory();
  EXPECT_EQ(installDirs(*quick[ToolId::flutter]), (std::vector<QString>{own.root}));
  // The search ended before the PATH had its turn as a source, and still the flutter on it is
  // noticed.
  EXPECT_TRUE(quick.flutterOnPath);
  EXPECT_EQ(quick[ToolId::flutter]->action, ToolAction::none);

  // Deep: every place, the empty standard roots included, in search order.
  const ToolStatus deep = flutter(true);
  // Seven places: the variable, the PATH and five standard folders, of which the first holds an
  // SDK and the other four are empty.
  EXPECT_EQ(installDirs(deep), (std::vector<QString>{own.root, onPath.root, standard.root, "-", "-", "-", "-"}));
  EXPECT_EQ(deep.candidates[3].fitness, ToolFitness::notFound);
}

TEST_F(Probe, AnSdkReachedTwiceIsJudgedOnce) {
  sdk(homePath("develop/flutter"), {.version = "3.19.0"});
  // Another spelling of the standard folder, with a dot and a slash at the end. Both are brought
  // to one form before they are compared, so the SDK appears once, under the clean path.
  environment.set("FLUTTER_ROOT", homePath("develop/./flutter/"));
  const ToolStatus status = flutter(true);
  EXPECT_EQ(installDirs(status), (std::vector<QString>{homePath("develop/flutter"), "-", "-", "-", "-"}));
  EXPECT_EQ(status.candidates[0].reason, "3.19.0 (needs >=3.24.0 <4.0.0)");
}

// The action depends on the record as well as on the verdict. An old SDK of the user is left to
// them, while the studio updates its own old one and installs again over its own incomplete one. A
// good SDK of the user settles the matter even if the studio's is old.
TEST_F(Probe, TheActionFollowsWhoseSdkItIs) {
  struct Case {
    const char *name;
    std::optional<FakeFlutterSdkOptions> user;   // at home/flutter
    std::optional<FakeFlutterSdkOptions> studio; // at home/develop/flutter, recorded
    ToolAction action;
  };
  const FakeFlutterSdkOptions good{};
  const FakeFlutterSdkOptions old{.version = "3.19.0"};
  const FakeFlutterSdkOptions noDart{.dart = false};
  const Case cases[] = {
      {"user's good, studio's old", good, old, ToolAction::none},
      {"only the user's, old", old, std::nullopt, ToolAction::manual},
      {"only the studio's, old", std::nullopt, old, ToolAction::update},
      {"only the studio's, incomplete", std::nullopt, noDart, ToolAction::install},
      {"none", std::nullopt, std::nullopt, ToolAction::install},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(home).removeRecursively();
    // The record outlives a case, so without this reset the user's SDK would be judged beside a
    // studio entry from the case before.
    record = InstallRecord::empty();
    if (c.user)
      sdk(homePath("flutter"), *c.user);
    if (c.studio) {
      sdk(homePath("develop/flutter"), *c.studio);
      recordFlutter(homePath("develop/flutter"));
    }
    const ToolStatus status = flutter();
    EXPECT_EQ(status.action, c.action);
    if (c.studio) {
      // The recorded SDK comes first among the candidates, also when the user has one of their
      // own.
      EXPECT_EQ(status.candidates[0].source, ToolSource::tarnwick);
    }
  }
}

TEST_F(Probe, AShimOutsideAnySdkIsAskedForItsSdk) {
  const FakeFlutterSdk target = sdk(path("sdks/managed"));
  // The shim prints a banner before its JSON, so the root has to be found among other lines. It
  // also writes down the environment it was started with.
  FakeAnswer answer = FakeAnswer::printing(bannered(machineVersionJson(target.root)));
  answer.environmentFile = path("shim-env");
  ASSERT_TRUE(writeFlutterLauncher(bin + "/flutter", answer));
  environment.set("TMPDIR", "/tmp/x");
  environment.set("SECRET", "not passed on");

  ToolchainInventory result = inventory();
  ASSERT_EQ(result[ToolId::flutter]->candidates.size(), 1u);
  ToolCandidate candidate = result[ToolId::flutter]->candidates[0];
  EXPECT_EQ(candidate.fitness, ToolFitness::satisfied);
  EXPECT_EQ(candidate.installDir, target.root);
  // The folder is that of the SDK behind the shim, but the command to run stays the shim, as the
  // user set it up.
  EXPECT_EQ(candidate.executable, bin + "/flutter");
  EXPECT_EQ(candidate.launcher(), bin + "/flutter");
  EXPECT_EQ(candidate.launcherPath(), bin);
  EXPECT_EQ(candidate.detail("dartExecutable"), target.dart());
  EXPECT_TRUE(result.flutterOnPath);
  // The shim's own folder is left off its PATH, so it cannot call itself.
  QStringList seen = QString::fromUtf8(readFile(path("shim-env"))).split('\n', Qt::SkipEmptyParts);
  // The shell that runs the fake sets PWD itself, so it says nothing about what the probe passed
  // on.
  seen.removeIf([](const QString &line) { return line.startsWith("PWD="); });
  seen.sort();
  // PATH is empty because the shim's folder was its one entry. TMPDIR is handed over, while SECRET
  // is not, so the child gets a chosen set of variables.
  EXPECT_EQ(seen, (QStringList{"HOME=" + home, "PATH=", "TMPDIR=/tmp/x"}));

  // Beside a version manager the search path stays whole.
  ASSERT_TRUE(writeWrapperShim(bin, FlutterWrapper::fvm));
  result = inventory();
  // The fvm command now lies in the same folder as the shim. Taking the folder off the PATH would
  // hide it from a shim that calls it.
  EXPECT_TRUE(QString::fromUtf8(readFile(path("shim-env"))).contains("PATH=" + bin + "\n"));
  EXPECT_EQ(result.flutterWrappers, std::vector{FlutterWrapper::fvm});
  EXPECT_FALSE(result.flutterShimMissing());
}

TEST_F(Probe, LaunchersThatGiveNoSdkLeadNowhere) {
  commandLimit = 300ms;
  // Each line opens like an object and is no JSON. At 6 bytes a line this makes 1200000 bytes,
  // more than the mebibyte kept per stream, and a search that tried each brace up to the end of
  // the text would take far too long.
  QByteArray garbage;
  for (int i = 0; i < 200000; ++i)
    garbage += "{ x }\n";
  const FakeFlutterSdk real = sdk(path("sdks/real"));
  struct Case {
    const char *name;
    FakeAnswer answer;
  };
  const Case cases[] = {
      {"silent", FakeAnswer::printing("")},
      {"hanging", FakeAnswer::hanging(true)},
      {"200 000 lines of { x }", FakeAnswer::printing(garbage)},
      {"a root that is no SDK", FakeAnswer::printing(machineVersionJson(path("sdks")))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFlutterLauncher(bin + "/flutter", c.answer));
    // Does not use the helper, because that waits up to 300 s. Here the answer has to arrive
    // within 10 s, whatever the launcher does.
    ToolProbe probe = makeProbe();
    const ToolchainInventory result = awaitTask(probe.inventory(), 10s);
    EXPECT_TRUE(result[ToolId::flutter]->candidates.empty());
    // A launcher that leads to no SDK does not count as a flutter on the PATH, although its file
    // can be run.
    EXPECT_FALSE(result.flutterOnPath);
  }
}

TEST_F(Probe, TheLoginShellPathIsAskedOnceWhenTheOwnPathMisses) {
  const FakeFlutterSdk target = sdk(path("sdks/login"));
  QDir().mkpath(path("login-bin"));
  ASSERT_TRUE(QFile::link(target.flutter(), path("login-bin/flutter")));
  // Adds a line to a file at each run, which makes the number of runs visible, and prints its PATH
  // between two markers so that it can be told from other output of a shell.
  ASSERT_TRUE(writeScript(path("login-shell"),
                          "#!/bin/sh\necho run >> '" + path("shell-runs").toUtf8() + "'\n"
                          "printf '__TARNWICK_PATH__" + path("login-bin").toUtf8() + "__TARNWICK_PATH__'\n"));
  loginShell = path("login-shell");
  const ToolchainInventory result = inventory();
  EXPECT_EQ(installDirs(*result[ToolId::flutter]), (std::vector<QString>{target.root}));
  EXPECT_TRUE(result.flutterOnPath);
  // One line, so one run. Other tools are missing from the own PATH as well, and they have to
  // share this answer instead of starting the shell again.
  EXPECT_EQ(readFile(path("shell-runs")), "run\n");
}

// --- The other tools -------------------------------------------------------

TEST_F(Probe, BrevixCopiesAreJudgedInOrderWithTheSdksDartFirstOnPath) {
  const FakeFlutterSdk flutterSdk = sdk(homePath("develop/flutter"));
  const QString dartInstall = homePath(".local/state/Dart/install/bin/brevix");
  const QString pubCache = homePath(".pub-cache/bin/brevix");
  // Too old for the range, so the search goes on to the copy in the pub cache, which fits.
  ASSERT_TRUE(writeBrevix(dartInstall, FakeAnswer::printing("Brevix version: 1.9.0\n")));
  FakeAnswer second = FakeAnswer::printing("Brevix version: 2.1.0\n");
  second.environmentFile = path("brevix-env");
  ASSERT_TRUE(writeBrevix(pubCache, second));
  ASSERT_TRUE(writeBrevix(bin + "/brevix", FakeAnswer::printing("brevix 2.2.0")));

  const ToolStatus quick = *inventory()[ToolId::brevixCli];
  // The quick search ends at the second copy and does not ask the one on the PATH; the deep one
  // below lists all three.
  EXPECT_EQ(quick.candidates.size(), 2u);
  EXPECT_EQ(quick.candidates[0].reason, "1.9.0 (needs >=2.0.0 <3.0.0)");
  // The resolved copy is the first one that fits, not the first one found.
  EXPECT_EQ(quick.resolved()->executable, pubCache);
  EXPECT_EQ(quick.resolved()->installDir, homePath(".pub-cache"));
  EXPECT_EQ(quick.action, ToolAction::none);
  QStringList seen = QString::fromUtf8(readFile(path("brevix-env"))).split('\n', Qt::SkipEmptyParts);
  seen.removeIf([](const QString &line) { return line.startsWith("PWD="); });
  seen.sort();
  // The SDK's dart folder comes first, ahead of the system folders, so the launcher runs with the
  // Dart that was found. The folder from the probe's own PATH is not passed on.
  EXPECT_EQ(seen, (QStringList{"HOME=" + home, "PATH=" + flutterSdk.root + "/bin/cache/dart-sdk/bin:/usr/bin:/bin"}));

  const ToolStatus deep = *inventory(true)[ToolId::brevixCli];
  EXPECT_EQ(deep.candidates.size(), 3u);
  EXPECT_EQ(deep.candidates[2].version, ToolVersion(2, 2, 0));
}

TEST_F(Probe, ABrevixThatCannotTellItsVersionIsUnusable) {
  commandLimit = 300ms;
  // Three ways to give no version: a failing exit, no answer within the 300 ms set above, and
  // output without a number. They all end in the same verdict.
  for (const FakeAnswer &answer : {FakeAnswer::failing(), FakeAnswer::hanging(), FakeAnswer::printing("brevix\n")}) {
    ASSERT_TRUE(writeBrevix(bin + "/brevix", answer));
    const ToolStatus status = *inventory()[ToolId::brevixCli];
    ASSERT_EQ(status.candidates.size(), 1u);
    EXPECT_EQ(status.candidates[0].fitness, ToolFitness::unusable);
    EXPECT_EQ(status.candidates[0].reason, "could not read its version");
    // A copy that is there but does not answer gets an update. Once the file is removed, the
    // action below turns into an install.
    EXPECT_EQ(status.action, ToolAction::update);
  }
  QFile::remove(bin + "/brevix");
  const ToolStatus none = *inventory()[ToolId::brevixCli];
  EXPECT_TRUE(none.candidates.empty());
  EXPECT_EQ(none.action, ToolAction::install);
}

TEST_F(Probe, MissingSystemCommandsAreNamedWithTheirInstallCommand) {
  ASSERT_TRUE(writeScript(bin + "/git", "#!/bin/sh\n"));
  ASSERT_TRUE(writeScript(bin + "/curl", "#!/bin/sh\n"));
  // The file is there but cannot be run, so unzip counts as missing just like xz, which has no
  // file at all.
  ASSERT_TRUE(writeFile(bin + "/unzip", "not executable"));
  ASSERT_TRUE(writeFile(path("os-release"), "ID=debian\n"));
  ToolStatus status = *inventory()[ToolId::systemPackages];
  ASSERT_EQ(status.candidates.size(), 1u);
  ToolCandidate candidate = status.candidates[0];
  EXPECT_EQ(candidate.fitness, ToolFitness::incomplete);
  EXPECT_EQ(candidate.reason, "missing unzip, xz");
  // The commands keep their own names in missing, while packages follows the distribution: on
  // Debian the command xz comes in the package xz-utils.
  EXPECT_EQ(candidate.details.entries(),
            (OrderedMap<QString, QString>::Entries{
                {"missing", "unzip xz"}, {"packages", "unzip xz-utils"}, {"installCommand", "sudo apt install unzip xz-utils"}}));
  EXPECT_EQ(status.action, ToolAction::manual);

  QFile::remove(path("os-release"));
  candidate = inventory()[ToolId::systemPackages]->candidates[0];
  // Without a known distribution there is no install command to offer, and the packages fall back
  // to the names of the commands.
  EXPECT_EQ(candidate.detail("installCommand"), std::nullopt);
  EXPECT_EQ(candidate.detail("packages"), "unzip xz");

  ASSERT_TRUE(writeScript(bin + "/unzip", "#!/bin/sh\n"));
  ASSERT_TRUE(writeScript(bin + "/xz", "#!/bin/sh\n"));
  status = *inventory()[ToolId::systemPackages];
  EXPECT_EQ(status.candidates[0].fitness, ToolFitness::satisfied);
  EXPECT_EQ(status.action, ToolAction::none);
}

TEST_F(Probe, VersionManagersAreFoundByCommandOrHomeFolder) {
  ASSERT_TRUE(writeWrapperShim(bin, FlutterWrapper::puro));
  EXPECT_EQ(inventory().flutterWrappers, std::vector{FlutterWrapper::puro});
  QDir().mkpath(path("fvm-cache"));
  // The folder named by this variable is enough to find fvm; no fvm command exists here.
  environment.set("FVM_CACHE_PATH", path("fvm-cache"));
  const ToolchainInventory result = inventory();
  // The order is fixed and not that of discovery: puro was already found before, yet fvm stands
  // first.
  EXPECT_EQ(result.flutterWrappers, (std::vector{FlutterWrapper::fvm, FlutterWrapper::puro}));
  // Version managers are present but no flutter command is on the PATH, which is the state this
  // flag reports.
  EXPECT_TRUE(result.flutterShimMissing());
  QFile::remove(bin + "/puro");
  // The command was just removed, so puro is now found through its folder in the home alone.
  QDir().mkpath(homePath(".puro"));
  EXPECT_EQ(inventory().flutterWrappers, (std::vector{FlutterWrapper::fvm, FlutterWrapper::puro}));
}

TEST_F(Probe, ResolveAnswersTheToolchainOfTheInventory) {
  const FakeFlutterSdk flutterSdk = sdk(homePath("develop/flutter"));
  // The version 2.0.0 lies exactly on the lower bound of the range, which includes it. The output
  // is the bare number without a name before it.
  ASSERT_TRUE(writeBrevix(bin + "/brevix", FakeAnswer::printing("2.0.0")));
  // Goes through the same manifest, paths, record and system as makeProbe(), so the answers below
  // can be compared with what the inventory tests expect.
  const Toolchain toolchain =
      awaitTask(Toolchain::resolve(*ToolManifest::tryParse(kManifest, linuxHost),
                                   ToolchainPaths::forHome(home, environment, linuxHost), record, false, system()));
  EXPECT_EQ(toolchain.host(), linuxHost);
  EXPECT_EQ(keys(toolchain.inventory()), (std::vector{ToolId::flutter, ToolId::systemPackages, ToolId::brevixCli}));
  EXPECT_EQ(toolchain.flutterRoot(), flutterSdk.root);
  EXPECT_EQ(toolchain.dartExecutable(), flutterSdk.dart());
  EXPECT_EQ(toolchain.brevixExecutable(), bin + "/brevix");
  EXPECT_FALSE(toolchain.inventory().longPathsOff);
  EXPECT_FALSE(toolchain.inventory().legacyInstallFound);
}
