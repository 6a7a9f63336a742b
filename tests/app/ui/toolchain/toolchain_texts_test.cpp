// The texts the toolchain screens build from a probe: how to update a tool
// by hand, the command for it, the missing tools and the install caption.

#include "app/ui/toolchain/manage_tools_pane.h"
#include "app/ui/toolchain/toolchain_notices.h"
#include "app/ui/toolchain/toolchain_setup_dialog.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The probe results in these tests are built by hand, so this folder need not exist. Paths below
// it are expected to be shortened, as from /home/u/sdk/flutter to ~/sdk/flutter, and others to
// stay whole.
const QString kHome = QStringLiteral("/home/u");

// The range is dereferenced without a check, so accepts must be a valid version range. The default
// one turns up word for word in the expected messages, and changing it means changing them too.
ToolSpec spec(ToolId id, const QString &accepts = QStringLiteral(">=3.24.0 <4.0.0")) {
  return ToolSpec{id, displayName(id), *VersionRange::tryParse(accepts), {}};
}

// The optional arguments default to nothing found out about the tool, so each case names only what
// matters to it. Details are put in one by one in the order given.
ToolCandidate candidate(ToolId id, ToolFitness fitness, std::optional<QString> dir = std::nullopt,
                        std::vector<std::pair<QString, QString>> details = {},
                        std::optional<QString> version = std::nullopt, std::optional<QString> reason = std::nullopt) {
  ToolCandidate c{id, ToolSource::host, fitness, std::move(dir), std::nullopt, ToolVersion::tryParse(version),
                  std::move(reason), {}};
  for (const auto &[key, value] : details)
    c.details.put(key, value);
  return c;
}

// Without a rejected candidate the list stays empty, which is how these tests express that a tool
// was not found at all. The action is manual in either case.
ToolStatus status(ToolId id, std::optional<ToolCandidate> rejected) {
  ToolStatus s{spec(id), {}, ToolAction::manual};
  if (rejected)
    s.candidates.push_back(*rejected);
  return s;
}

// The two lists serve different sentences: missing holds the commands Flutter needs, and names
// holds what the package manager calls them, such as xz and xz-utils. The command detail is left
// out entirely when there is none, not stored as an empty text.
ToolStatus packages(const QString &missing, const QString &names, std::optional<QString> command) {
  std::vector<std::pair<QString, QString>> details{{"missing", missing}, {"packages", names}};
  if (command)
    details.emplace_back("installCommand", *command);
  return status(ToolId::systemPackages, candidate(ToolId::systemPackages, ToolFitness::incomplete, {}, details));
}

// The version is fixed at 3.19.0, below the 3.24.0 that spec() asks for, so the candidate is too
// old whatever its channel. Extra details, such as the launcher, go in next to the channel.
ToolCandidate flutterAt(const QString &dir, const QString &channel = QStringLiteral("stable"),
                        std::vector<std::pair<QString, QString>> more = {}) {
  more.emplace_back("channel", channel);
  return candidate(ToolId::flutter, ToolFitness::wrongVersion, dir, more, QStringLiteral("3.19.0"));
}

TEST(ManualUpdateMessage, SaysWhatIsWrongAndHowToMendIt) {
  const QString apt = QStringLiteral("sudo apt-get install -y curl");
  struct Case {
    const char *name;
    ToolStatus status;
    QString message;
  };
  // The advice on how to mend things is added only where no command can be offered, since a
  // command would be shown in its place. The beta rows also carry version 3.19.0, yet their
  // message names the channel, so the channel takes precedence over the version. The row with two
  // blanks in a row checks that splitting the list yields no empty name.
  const Case cases[] = {
      {"one package, with a command", packages("curl", "curl", apt), "Flutter needs curl, and it is not installed."},
      {"one package, no command", packages("curl", "curl", std::nullopt),
       "Flutter needs curl, and it is not installed. Install it with your distribution's package manager: curl."},
      {"two packages, no command", packages("curl xz", "curl xz-utils", std::nullopt),
       "Flutter needs curl and xz, and they are not installed. Install them with your distribution's package "
       "manager: curl, xz-utils."},
      {"a double blank", packages("curl  unzip", "curl unzip", apt),
       "Flutter needs curl and unzip, and they are not installed."},
      {"three packages, with a command", packages("git curl unzip", "git curl unzip", apt),
       "Flutter needs git, curl and unzip, and they are not installed."},
      {"stable, with a command", status(ToolId::flutter, flutterAt("/home/u/sdk/flutter")),
       "Flutter in ~/sdk/flutter is 3.19.0, and Tarnwick needs >=3.24.0 <4.0.0 on the stable channel."},
      {"beta, with a command", status(ToolId::flutter, flutterAt("/home/u/sdk/flutter", "beta")),
       "Flutter in ~/sdk/flutter is on the beta channel, and Tarnwick needs >=3.24.0 <4.0.0 on the stable channel."},
      {"stable, no command",
       status(ToolId::flutter, flutterAt("/opt/flutter", "stable", {{"launcher", "asdf"}})),
       "Flutter in /opt/flutter is 3.19.0, and Tarnwick needs >=3.24.0 <4.0.0 on the stable channel. Update it "
       "with the tool that manages it."},
      {"beta under Puro without an environment",
       status(ToolId::flutter, flutterAt("C:\\Users\\me\\.puro\\flutter", "beta")),
       "Flutter in C:\\Users\\me\\.puro\\flutter is on the beta channel, and Tarnwick needs >=3.24.0 <4.0.0 on the "
       "stable channel. Update it with the tool that manages it."},
      {"unusable, with a reason",
       status(ToolId::brevixCli, candidate(ToolId::brevixCli, ToolFitness::unusable, "/home/u/.pub-cache/bin", {},
                                           std::nullopt, "it does not start")),
       "Brevix in ~/.pub-cache/bin cannot be used: it does not start."},
      {"unusable, no reason", status(ToolId::flutter, candidate(ToolId::flutter, ToolFitness::unusable)),
       "Flutter cannot be used: unknown."},
      {"nothing found", status(ToolId::flutter, std::nullopt), "Flutter cannot be used: unknown."},
  };
  // The case name is printed with a mismatch, because all rows share this one line.
  for (const Case &c : cases)
    EXPECT_EQ(manualUpdateMessage(c.status, kHome), c.message) << c.name;
}

// The folder decides who does the update. Below fvm/versions or .fvm/versions it is FVM, and below
// .puro/envs it is Puro, with the next part of the path as the environment:
// .puro/envs/stable/flutter gives puro upgrade stable. With no name after envs, or with another
// launcher, there is no command. Otherwise the SDK's own launcher is called, and a beta SDK is
// first switched to the stable channel.
TEST(ManualUpdateCommand, TheManagerOrTheLauncherOfTheSdk) {
  struct Case {
    const char *name;
    ToolCandidate candidate;
    std::optional<QString> command;
  };
  // Quoting follows the shell that the path belongs to. A plain path stays bare, a blank brings
  // double quotes, and characters the shell would act on bring single quotes. A quote inside those
  // is written '\'' for a POSIX shell and doubled for PowerShell, which also needs & in front to
  // run a quoted path. The home is shortened to ~ only in a bare path, because a shell does not
  // expand ~ inside quotes.
  const Case cases[] = {
      {"Windows, beta, a blank", flutterAt("C:\\Program Files\\flutter", "beta"),
       "& \"C:\\Program Files\\flutter\\bin\\flutter.bat\" channel stable\n"
       "& \"C:\\Program Files\\flutter\\bin\\flutter.bat\" upgrade"},
      {"Windows, stable", flutterAt("C:\\src\\flutter"), "C:\\src\\flutter\\bin\\flutter.bat upgrade"},
      {"under the home", flutterAt("/home/u/sdk/flutter"), "~/sdk/flutter/bin/flutter upgrade"},
      {"under the home, a blank", flutterAt("/home/u/my sdk/flutter"), "\"/home/u/my sdk/flutter/bin/flutter\" upgrade"},
      {"elsewhere, beta", flutterAt("/opt/flutter", "beta"),
       "/opt/flutter/bin/flutter channel stable\n/opt/flutter/bin/flutter upgrade"},
      {"FVM", flutterAt("/home/u/fvm/versions/3.19.0"), "fvm install stable\nfvm global stable"},
      {"FVM, dotted", flutterAt("C:\\Users\\me\\.fvm\\versions\\3.19.0"), "fvm install stable\nfvm global stable"},
      {"Puro", flutterAt("C:\\Users\\me\\.puro\\envs\\stable\\flutter"), "puro upgrade stable"},
      {"Puro, no environment", flutterAt("C:\\Users\\me\\.puro\\flutter"), std::nullopt},
      {"Puro, envs last", flutterAt("/home/u/.puro/envs"), std::nullopt},
      {"a launcher", flutterAt("/opt/flutter", "stable", {{"launcher", "asdf"}}), std::nullopt},
      {"no folder", candidate(ToolId::flutter, ToolFitness::wrongVersion), "/bin/flutter upgrade"},
      // Folder names a shell would read as syntax are written literally.
      {"POSIX, $", flutterAt("/home/u/$HOME/flutter"), "'/home/u/$HOME/flutter/bin/flutter' upgrade"},
      {"POSIX, ' and a blank", flutterAt("/home/u/it's mine/flutter"),
       "'/home/u/it'\\''s mine/flutter/bin/flutter' upgrade"},
      {"POSIX, backtick and ;", flutterAt("/opt/`x`;y/flutter", "beta"),
       "'/opt/`x`;y/flutter/bin/flutter' channel stable\n'/opt/`x`;y/flutter/bin/flutter' upgrade"},
      {"Windows, ' and a blank", flutterAt("C:\\Users\\O'Neil Dev\\flutter"),
       "& 'C:\\Users\\O''Neil Dev\\flutter\\bin\\flutter.bat' upgrade"},
      {"Windows, $ and parentheses", flutterAt("C:\\$(calc)\\flutter"), "& 'C:\\$(calc)\\flutter\\bin\\flutter.bat' upgrade"},
      {"Puro, an environment with ;", flutterAt("/home/u/.puro/envs/a;b/flutter"), "puro upgrade 'a;b'"},
      {"Puro, Windows, an environment with '", flutterAt("C:\\Users\\me\\.puro\\envs\\it's\\flutter"),
       "puro upgrade 'it''s'"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(manualUpdateCommand(c.candidate, kHome), c.command) << c.name;
}

// A status can need mending without having a command for it. The packages pass on the command the
// probe found, a wrong version gets the update command, and an unusable or absent tool gets
// nothing, even when its folder is known.
TEST(ManualCommandFor, PackagesGiveTheirInstallCommandAndWrongVersionsTheirUpdate) {
  const QString apt = QStringLiteral("sudo apt-get install -y curl");
  EXPECT_EQ(manualCommandFor(packages("curl", "curl", apt), kHome), apt);
  EXPECT_EQ(manualCommandFor(packages("curl", "curl", std::nullopt), kHome), std::nullopt);
  EXPECT_EQ(manualCommandFor(status(ToolId::flutter, flutterAt("/home/u/sdk/flutter")), kHome),
            "~/sdk/flutter/bin/flutter upgrade");
  EXPECT_EQ(manualCommandFor(status(ToolId::flutter, candidate(ToolId::flutter, ToolFitness::unusable, "/opt/f")),
                             kHome),
            std::nullopt);
  EXPECT_EQ(manualCommandFor(status(ToolId::flutter, std::nullopt), kHome), std::nullopt);
}

// The hint names the shell that the commands are written for, so it has to follow the same split
// between Windows and the rest as the quoting does.
TEST(ManualUpdateHint, PowerShellOnWindowsATerminalElsewhere) {
  const std::pair<HostOs, QString> cases[] = {
      {HostOs::windows, "Run this in PowerShell, then check again."},
      {HostOs::linux, "Run this in a terminal, then check again."},
      {HostOs::macos, "Run this in a terminal, then check again."},
  };
  for (const auto &[os, hint] : cases)
    EXPECT_EQ(manualUpdateHint(HostPlatform(os)), hint) << hostOsName(os).toStdString();
}

// Off Windows the shim steps name no PowerShell, batch file or user Path.
TEST(FlutterShimSteps, WindowsKeepsPowerShellAndElsewhereNoneOfIt) {
  // These words belong to Windows alone. The check below compares in both directions: each word
  // must turn up somewhere in the Windows texts and must be absent from those for Linux and macOS.
  const QStringList windowsOnly{"PowerShell", "New-Item", "Set-Content", "$env:", "%USERPROFILE%", "flutter.bat",
                                "where.exe", "Environment Variables"};
  for (const HostOs os : {HostOs::windows, HostOs::linux, HostOs::macos}) {
    SCOPED_TRACE(hostOsName(os).toStdString());
    const HostPlatform host(os);
    // All texts for one host are joined into a single string, the message for a shim still missing
    // and the steps and commands of both wrappers, so a word may come from any of them.
    QString all = flutterShimStillMissing(host);
    for (const FlutterWrapper wrapper : {FlutterWrapper::fvm, FlutterWrapper::puro})
      for (const FlutterShimStep &step : flutterShimSteps(wrapper, host))
        all += QLatin1Char('\n') + step.text + QLatin1Char('\n') + step.command.value_or(QString());
    for (const QString &word : windowsOnly)
      EXPECT_EQ(all.contains(word), os == HostOs::windows) << word.toStdString();
  }
  // The exact command is pinned as well, since the search for words would not notice a broken one.
  // The batch file hands its arguments on through %*, and the @ keeps the command itself from
  // being echoed.
  const std::vector<FlutterShimStep> windows = flutterShimSteps(FlutterWrapper::fvm, HostPlatform(HostOs::windows));
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].command, QStringLiteral("New-Item -ItemType Directory -Force \"$env:USERPROFILE\\.fvm_shim\" | "
                                               "Out-Null\nSet-Content \"$env:USERPROFILE\\.fvm_shim\\flutter.bat\" "
                                               "\"@fvm flutter %*\""));
}

// The POSIX steps, run as given by a shell in a home of their own: the shim
// runs fvm flutter with its arguments and comes first on the PATH the
// profile sets; Puro's folder does too.
TEST(FlutterShimSteps, ThePosixCommandsWorkInAShell) {
  QTemporaryDir dir(tarnwick::test::testRoot() + QStringLiteral("/shim-XXXXXX"));
  const QString home = dir.filePath("home");
  const QString tools = dir.filePath("tools");
  QDir().mkpath(home);
  ASSERT_TRUE(tarnwick::test::writeFile(tools + "/fvm", "#!/bin/sh\necho \"fvm $*\"\n"));
  QFile::setPermissions(tools + "/fvm", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The shell gets nothing but HOME and PATH, so the profile and tools of whoever runs the tests
  // have no influence. Error output is merged into the result, which makes any complaint from the
  // shell break the comparison.
  const auto shell = [&](const QString &script) {
    QProcess sh;
    QProcessEnvironment env;
    env.insert("HOME", home);
    env.insert("PATH", tools + ":/usr/bin:/bin");
    sh.setProcessEnvironment(env);
    sh.setProcessChannelMode(QProcess::MergedChannels);
    sh.start("/bin/sh", {"-c", script});
    EXPECT_TRUE(sh.waitForFinished(60000));
    return QString::fromUtf8(sh.readAll()).trimmed();
  };
  const HostPlatform linux(HostOs::linux);
  const std::vector<FlutterShimStep> fvm = flutterShimSteps(FlutterWrapper::fvm, linux);
  ASSERT_EQ(fvm.size(), 3u);
  // The first two steps run in one shell and must print nothing, so an error message would show up
  // here. What they wrote stays in the temporary home for the shells that follow.
  EXPECT_EQ(shell(*fvm[0].command + "\n" + *fvm[1].command), "");
  // Each call starts a new shell, so the profile is read explicitly to pick up the PATH. The first
  // line of output shows that the shim is the flutter found, and the second that it passed its
  // arguments on to fvm.
  EXPECT_EQ(shell(". ~/.profile; command -v flutter; flutter --version 'a b'"),
            home + "/.fvm_shim/flutter\nfvm flutter --version a b");
  // The same home is used again, so the profile already holds the FVM line. Puro's line is read
  // after it and puts its folder in front, which explains the expected order: Puro, the FVM shim,
  // then the PATH the shell started with.
  EXPECT_EQ(shell(*flutterShimSteps(FlutterWrapper::puro, linux).front().command + "\n. ~/.profile; echo \"$PATH\""),
            home + "/.puro/bin:" + home + "/.fvm_shim:" + tools + ":/usr/bin:/bin");
}

// A single entry gives its own title, with one wording for packages and another for a tool by
// name. As soon as there are two entries, the title names neither.
TEST(ManualUpdateTitle, PackagesAloneOneToolOrSeveral) {
  const ToolStatus apt = packages("curl", "curl", std::nullopt);
  const ToolStatus flutter = status(ToolId::flutter, flutterAt("/opt/flutter"));
  EXPECT_EQ(manualUpdateTitle({apt}), "Install system packages");
  EXPECT_EQ(manualUpdateTitle({flutter}), "Update Flutter");
  EXPECT_EQ(manualUpdateTitle({apt, flutter}), "Update your tools");
}

// The last two items are joined by "and" with no comma before it, and an empty list gives an empty
// text. The messages about missing packages show lists in this same form.
TEST(AndList, JoinsTheLastWithAnd) {
  EXPECT_EQ(andList({}), "");
  EXPECT_EQ(andList({"a"}), "a");
  EXPECT_EQ(andList({"a", "b"}), "a and b");
  EXPECT_EQ(andList({"a", "b", "c"}), "a, b and c");
}

// One missing tool is called by its name. With three the names are dropped for the count, and the
// second sentence changes to the plural with it.
TEST(MissingMessage, OneToolByNameSeveralByCount) {
  EXPECT_EQ(missingMessage({status(ToolId::flutter, std::nullopt)}),
            "Flutter is missing. Some features will not work until it is installed.");
  EXPECT_EQ(missingMessage({status(ToolId::systemPackages, std::nullopt), status(ToolId::flutter, std::nullopt),
                            status(ToolId::brevixCli, std::nullopt)}),
            "3 tools are missing. Some features will not work until they are installed.");
}

TEST(InstallCaption, TheTransferWhileDownloadingElseTheHint) {
  const InstallTime start{};
  // Returns a clock that stands still at the given offset from the start, so that the rate and the
  // time left come out the same on every run.
  const auto at = [start](std::chrono::seconds s) { return [t = start + s] { return t; }; };
  // After 10 seconds 48.1 MB of 1200 MB have arrived, which is 4.81 MB a second. The remaining
  // 1151.9 MB take about 239 seconds at that rate, hence the 4 minutes in the first case.
  const ToolProgress download{ToolId::flutter, ToolPhase::downloading, 48'100'000, 1'200'000'000, start};
  struct Case {
    const char *name;
    InstallProgress progress;
    std::optional<QString> caption;
  };
  // A total of 0 stands for an unknown size, so only the bytes received are shown, with neither a
  // total nor a time left. Outside a download the caption falls back to the hint of the phase,
  // which extracting Flutter has, while installing the CLI and a finished tool have none.
  const Case cases[] = {
      {"downloading", InstallProgress({download}, at(std::chrono::seconds(10))),
       QStringLiteral("48 MB of 1.2 GB · 4 min left")},
      {"downloading, size unknown",
       InstallProgress({ToolProgress{ToolId::flutter, ToolPhase::downloading, 512, 0, start}}, at(std::chrono::seconds(10))),
       QStringLiteral("512 bytes")},
      {"with a hint", InstallProgress({ToolProgress{ToolId::flutter, ToolPhase::extracting}}),
       QStringLiteral("This takes a minute.")},
      {"neither", InstallProgress({ToolProgress{ToolId::brevixCli, ToolPhase::installing}}), std::nullopt},
      {"done", InstallProgress({ToolProgress{ToolId::brevixCli, ToolPhase::done}}), std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(installCaption(c.progress), c.caption) << c.name;
}

} // namespace
