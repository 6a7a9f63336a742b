/*
 * Checks how the outcome of a tool search is read and turned into an environment for child
 * processes. Small builders make candidates, wrap them in statuses and gather these in an
 * inventory, so no probe runs and each fitness and action is set by hand. The inventory answers
 * questions about setup; a Toolchain built from it and a host gives executables, PATH and
 * variables, or the reason a tool can't be used. Passing the host in lets Windows and Linux rules
 * be tested on one machine. The DART_SDK rule looks at the real disk, hence the temporary folder.
 */
#include "app/toolchain/tool_status.h"

#include "tests/support/test_support.h"
#include "tests/support/hosts.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The range accepts every version, since these tests state the fitness themselves and nothing is
// compared with it.
ToolSpec spec(ToolId id) { return ToolSpec{id, displayName(id), *VersionRange::tryParse("*"), {}}; }

ToolCandidate candidate(ToolId id, ToolFitness fitness, std::optional<QString> executable = std::nullopt,
                        std::vector<std::pair<QString, QString>> details = {},
                        std::optional<QString> reason = std::nullopt) {
  ToolCandidate c{id, ToolSource::host, fitness, std::nullopt, std::move(executable), std::nullopt,
                  std::move(reason), {}};
  for (const auto &[key, value] : details)
    c.details.put(key, value);
  return c;
}

// The action is taken as given and not worked out from the candidates, so a test can pair any
// action with any fitness.
ToolStatus status(ToolId id, ToolAction action, std::vector<ToolCandidate> candidates = {}) {
  return ToolStatus{spec(id), std::move(candidates), action};
}

// Statuses go in by tool id and keep the order given, which the expected missingRequired() list
// depends on.
ToolchainInventory inventory(std::vector<ToolStatus> statuses) {
  ToolchainInventory out;
  for (auto &s : statuses)
    out.statuses.put(s.spec.id, std::move(s));
  return out;
}

std::vector<ToolId> ids(const std::vector<ToolStatus> &statuses) {
  std::vector<ToolId> out;
  for (const auto &s : statuses)
    out.push_back(s.spec.id);
  return out;
}

// Builds the launcher path from the root by the host's rules: C:\sdk on Windows gives
// C:\sdk\bin\flutter.bat. Extra details follow flutterRoot and can add a Dart path or mark the SDK
// as run through a version manager.
ToolStatus satisfiedFlutter(const QString &root, const HostPlatform &host,
                            std::vector<std::pair<QString, QString>> extra = {}) {
  extra.insert(extra.begin(), {"flutterRoot", root});
  return status(ToolId::flutter, ToolAction::none,
                {candidate(ToolId::flutter, ToolFitness::satisfied,
                           host.path().join({root, "bin", host.flutterLauncherName()}), extra)});
}

ToolStatus satisfiedCli(const QString &executable) {
  return status(ToolId::brevixCli, ToolAction::none,
                {candidate(ToolId::brevixCli, ToolFitness::satisfied, executable)});
}

} // namespace

TEST(ToolStatus, LabelsAndWrappers) {
  EXPECT_EQ(label(ToolSource::host), "System");
  EXPECT_EQ(label(ToolSource::tarnwick), "Tarnwick");
  EXPECT_EQ(command(FlutterWrapper::puro), "puro");
  EXPECT_EQ(label(FlutterWrapper::fvm), "FVM");
  // A wrapper is recognized by a whole folder name, in exact case, with either kind of slash:
  // fvmtools and FVM don't match. When both names occur, as in /p/fvm/.puro/x, puro wins.
  const std::pair<const char *, std::optional<FlutterWrapper>> cases[] = {
      {"/home/me/.puro/envs/stable/flutter", FlutterWrapper::puro},
      {"C:\\Users\\me\\fvm\\versions\\3.27.1", FlutterWrapper::fvm},
      {"/p/.fvm/flutter_sdk", FlutterWrapper::fvm},
      {"/p/fvm/.puro/x", FlutterWrapper::puro},
      {"/opt/fvmtools/flutter", std::nullopt},
      {"/opt/FVM/flutter", std::nullopt},
  };
  for (const auto &[path, wrapper] : cases)
    EXPECT_EQ(flutterWrapperFor(path), wrapper) << path;
}

TEST(ToolStatus, ResolvedAndBestRejected) {
  // The first satisfied candidate is resolved, so c is chosen over d. The best rejected one skips
  // a, which wasn't found, because a tool that is there but unfit tells the user more.
  const auto s = status(ToolId::git, ToolAction::none,
                        {candidate(ToolId::git, ToolFitness::notFound, "a"),
                         candidate(ToolId::git, ToolFitness::wrongVersion, "b"),
                         candidate(ToolId::git, ToolFitness::satisfied, "c"),
                         candidate(ToolId::git, ToolFitness::satisfied, "d")});
  EXPECT_EQ(s.resolved()->executable, "c");
  EXPECT_EQ(s.bestRejected()->executable, "b");
  const auto none = status(ToolId::git, ToolAction::install, {candidate(ToolId::git, ToolFitness::notFound)});
  EXPECT_FALSE(none.isSatisfied());
  EXPECT_FALSE(none.bestRejected());
}

TEST(ToolchainInventory, Queries) {
  auto inv = inventory({
      status(ToolId::flutter, ToolAction::update),
      status(ToolId::brevixCli, ToolAction::none, {candidate(ToolId::brevixCli, ToolFitness::satisfied)}),
      status(ToolId::git, ToolAction::install),
      status(ToolId::systemPackages, ToolAction::manual),
      status(ToolId::developerMode, ToolAction::install),
  });
  // Installable tools come in an order of their own, with Developer Mode and Git ahead of Flutter,
  // and include updates but not manual ones. The missing tools below keep the inventory's order
  // and do include the manual one.
  EXPECT_EQ(ids(inv.installable()), (std::vector{ToolId::developerMode, ToolId::git, ToolId::flutter}));
  EXPECT_EQ(ids(inv.missingRequired()),
            (std::vector{ToolId::flutter, ToolId::git, ToolId::systemPackages, ToolId::developerMode}));
  EXPECT_EQ(ids(inv.needsManualUpdate()), (std::vector{ToolId::systemPackages}));
  EXPECT_TRUE(inv.needsSetup());
  EXPECT_FALSE(inv[ToolId::commandLineTools]);
  EXPECT_EQ(inv[ToolId::git]->action, ToolAction::install);

  // An action of none is enough to need no setup, even with no candidates. An old install found,
  // or a tool left to the user, is each enough to need it.
  const auto settled = inventory({status(ToolId::brevixCli, ToolAction::none)});
  EXPECT_FALSE(settled.needsSetup());
  auto legacy = settled;
  legacy.legacyInstallFound = true;
  EXPECT_TRUE(legacy.needsSetup());
  EXPECT_TRUE(inventory({status(ToolId::flutter, ToolAction::manual)}).needsSetup());

  // The shim counts as missing only when a wrapper is present and flutter is not on PATH, so the
  // flags are switched on one at a time.
  ToolchainInventory wrappers;
  EXPECT_FALSE(wrappers.flutterShimMissing());
  wrappers.flutterWrappers = {FlutterWrapper::fvm};
  EXPECT_TRUE(wrappers.flutterShimMissing());
  wrappers.flutterOnPath = true;
  EXPECT_FALSE(wrappers.flutterShimMissing());
}

TEST(ToolchainInventory, FlutterFoundIsAnyFlutterCandidateThatWasThere) {
  EXPECT_FALSE(ToolchainInventory().flutterFound());
  EXPECT_FALSE(inventory({status(ToolId::flutter, ToolAction::install)}).flutterFound());
  EXPECT_FALSE(inventory({status(ToolId::flutter, ToolAction::install,
                                 {candidate(ToolId::flutter, ToolFitness::notFound)})})
                   .flutterFound());
  // The notFound candidate stands first to show that the search goes on past it. Each other
  // fitness means that a Flutter was there, even if it can't be used.
  for (const ToolFitness fitness : {ToolFitness::satisfied, ToolFitness::wrongVersion, ToolFitness::unusable,
                                    ToolFitness::incomplete})
    EXPECT_TRUE(inventory({status(ToolId::flutter, ToolAction::none,
                                  {candidate(ToolId::flutter, ToolFitness::notFound), candidate(ToolId::flutter, fitness)})})
                    .flutterFound())
        << enumName(fitness).toStdString();
  // Another tool's candidates do not count.
  EXPECT_FALSE(inventory({status(ToolId::git, ToolAction::none, {candidate(ToolId::git, ToolFitness::satisfied)})})
                   .flutterFound());
}

TEST(Toolchain, ExecutablesAndPrefix) {
  const Toolchain chain(inventory({satisfiedFlutter("C:\\sdk", windowsHost, {{"dartExecutable", "C:\\sdk\\dart.exe"}}),
                                   satisfiedCli("C:\\sdk\\bin\\brevix.bat")}),
                        windowsHost);
  EXPECT_EQ(chain.flutterExecutable(), "C:\\sdk\\bin\\flutter.bat");
  EXPECT_EQ(chain.flutterRoot(), "C:\\sdk");
  EXPECT_EQ(chain.dartExecutable(), "C:\\sdk\\dart.exe");
  EXPECT_EQ(chain.brevixExecutable(), "C:\\sdk\\bin\\brevix.bat");
  // Flutter and the CLI share this folder, so it is listed once.
  EXPECT_EQ(chain.binPathPrefix(), QStringList{"C:\\sdk\\bin"});
  EXPECT_EQ(chain.host(), windowsHost);
  EXPECT_EQ(Toolchain(ToolchainInventory()).host(), currentHost());
  EXPECT_FALSE(Toolchain(ToolchainInventory()).resolvedTool(ToolId::flutter));
}

TEST(Toolchain, WindowsPathPutsTheToolchainFirst) {
  const Toolchain chain(
      inventory({satisfiedFlutter("C:\\sdk", windowsHost), satisfiedCli("C:\\Users\\me\\Dart\\bin\\brevix.bat")}),
      windowsHost);
  const Environment inherited{{"Path", "c:\\SDK\\bin\\;;C:\\Windows;c:\\windows"}, {"term", "dumb"}};
  const Environment env = chain.processEnvironment(inherited);
  EXPECT_EQ(env.get("PATH"), "C:\\sdk\\bin;C:\\Users\\me\\Dart\\bin;C:\\Windows");
  // Inherited names keep their place and spelling, so the new PATH is stored under Path and TERM
  // under term. A second entry differing only in case would be ambiguous on Windows. New variables
  // are added at the end.
  EXPECT_EQ(env.keys(), (QStringList{"Path", "term", "FLUTTER_ROOT", "COLORTERM", "COLORFGBG"}));
  EXPECT_EQ(env.get("FLUTTER_ROOT"), "C:\\sdk");
  EXPECT_FALSE(env.contains("DART_SDK"));
  EXPECT_EQ(env.get("TERM"), "xterm-256color");
  EXPECT_EQ(env.get("COLORTERM"), "truecolor");
  EXPECT_EQ(env.get("COLORFGBG"), "0;15");
}

TEST(Toolchain, VersionManagerLeavesTheSdkVariables) {
  // The launcher details mark an SDK that a version manager picks. Its PATH goes between the SDK's
  // bin and the inherited one, with the empty last entry dropped and /usr/bin kept once, and the
  // user's FLUTTER_ROOT stays /mine.
  const auto flutter = satisfiedFlutter("/home/me/fvm/versions/3.27.1", linuxHost,
                                        {{"launcher", "/home/me/.fvm_bin/flutter"},
                                         {"launcherPath", "/home/me/.fvm_bin:/usr/bin:"}});
  const Toolchain chain(inventory({flutter}), linuxHost);
  const Environment env =
      chain.processEnvironment(Environment{{"PATH", "/usr/bin:/bin"}, {"FLUTTER_ROOT", "/mine"}});
  EXPECT_EQ(env.get("PATH"), "/home/me/fvm/versions/3.27.1/bin:/home/me/.fvm_bin:/usr/bin:/bin");
  EXPECT_EQ(env.get("FLUTTER_ROOT"), "/mine");
  EXPECT_FALSE(env.contains("DART_SDK"));
}

TEST(Toolchain, WithoutFlutterAndDartSdk) {
  // With no Flutter resolved, an inherited FLUTTER_ROOT is passed on unchanged, and none is made
  // up when there was none.
  const Toolchain cliOnly(inventory({satisfiedCli("/opt/cli/bin/brevix")}), linuxHost);
  const Environment env = cliOnly.processEnvironment(Environment{{"PATH", "/usr/bin"}, {"FLUTTER_ROOT", "/x"}});
  EXPECT_EQ(env.get("PATH"), "/opt/cli/bin:/usr/bin");
  EXPECT_EQ(env.get("FLUTTER_ROOT"), "/x");
  EXPECT_FALSE(Toolchain(ToolchainInventory(), linuxHost).processEnvironment(Environment()).contains("FLUTTER_ROOT"));

  QTemporaryDir root;
  const Toolchain chain(inventory({satisfiedFlutter(root.path(), linuxHost)}), linuxHost);
  EXPECT_FALSE(chain.processEnvironment(Environment()).contains("DART_SDK"));
  // The same chain gives DART_SDK once this folder exists, so the disk is checked on each call to
  // processEnvironment() and not when the chain is built.
  ASSERT_TRUE(QDir(root.path()).mkpath("bin/cache/dart-sdk"));
  const Environment env2 = chain.processEnvironment(Environment());
  EXPECT_EQ(env2.get("DART_SDK"), root.path() + "/bin/cache/dart-sdk");
  // With no inherited PATH the result has no trailing separator, which a Linux shell would take as
  // the current folder.
  EXPECT_EQ(env2.get("PATH"), root.path() + "/bin");
}

TEST(Toolchain, UnavailableReasons) {
  // One tool for each outcome: Flutter reports the reason of the candidate that was there and not
  // "nothing here", Git has no reason and is called not installed, a satisfied CLI gives none.
  // Developer Mode has no status in this inventory, so it is called not configured, without the
  // hint to open the settings.
  const Toolchain chain(
      inventory({
          status(ToolId::flutter, ToolAction::update,
                 {candidate(ToolId::flutter, ToolFitness::notFound, std::nullopt, {}, "nothing here"),
                  candidate(ToolId::flutter, ToolFitness::wrongVersion, std::nullopt, {}, "on channel beta (needs stable)")}),
          status(ToolId::git, ToolAction::install, {candidate(ToolId::git, ToolFitness::notFound)}),
          status(ToolId::brevixCli, ToolAction::none, {candidate(ToolId::brevixCli, ToolFitness::satisfied)}),
      }),
      windowsHost);
  EXPECT_EQ(chain.unavailableReason(ToolId::flutter),
            "Flutter: on channel beta (needs stable). Open Settings → Tools to install it.");
  EXPECT_EQ(chain.unavailableReason(ToolId::git), "Git for Windows is not installed. Open Settings → Tools to install it.");
  EXPECT_EQ(chain.unavailableReason(ToolId::brevixCli), std::nullopt);
  EXPECT_EQ(chain.unavailableReason(ToolId::developerMode), "Developer Mode is not configured.");
}
