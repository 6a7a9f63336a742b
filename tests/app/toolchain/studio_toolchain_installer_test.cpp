// The installer on this machine: real files in private homes, the fake SDK
// packed and served from the loopback server, and the real shells.

#include "app/toolchain/studio_toolchain_installer.h"

#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"
#include "tests/support/hosts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// The real machine, with a hand-set clock, waits that only move it, a
// scripted login PATH and renames or removals that can be made to fail.
class TestMachine : public MachineInstallerSystem {
public:
  using MachineInstallerSystem::MachineInstallerSystem;

  // Counts the call before choosing a source, so a test can also prove that the shell was not
  // consulted. With realLoginShell set the base class asks the real shell; otherwise the scripted
  // loginPath comes back, and an empty optional stands for a shell that gave no answer.
  QCoro::Task<std::optional<QString>> loginShellPath(std::chrono::milliseconds limit) override {
    ++loginShellCalls;
    if (realLoginShell)
      co_return co_await MachineInstallerSystem::loginShellPath(limit);
    co_return loginPath;
  }
  // A blocked rename throws before the base class is reached, so the disk stays as it was and the
  // installer sees a move that failed with its source still in place.
  void rename(const QString &from, const QString &to) override {
    if (blockRename && blockRename(from, to))
      throw FileSystemException(QStringLiteral("blocked"), from);
    MachineInstallerSystem::rename(from, to);
  }
  // Skips a kept path without any sign, like a removal that failed silently. The comparison is by
  // exact string, so a child of a kept folder or another spelling of its path would still be
  // removed.
  void removeQuietly(const QString &path) override {
    if (!keep.contains(path))
      MachineInstallerSystem::removeQuietly(path);
  }
  InstallTime now() const override { return clock; }
  // Moves the clock instead of sleeping and finishes at once. Code that waits and then compares
  // now() with a deadline sees the full time pass, while the test takes none.
  QCoro::Task<void> wait(std::chrono::milliseconds duration) override {
    waits.push_back(duration);
    clock += duration;
    co_return;
  }

  bool realLoginShell = false;
  std::optional<QString> loginPath;
  int loginShellCalls = 0;
  // Sees both ends of a rename and returns true to make it fail. An empty function blocks nothing.
  std::function<bool(const QString &, const QString &)> blockRename;
  QStringList keep;
  // Starts at the real time, so that files written by a test have modification times that fit this
  // clock.
  InstallTime clock = systemInstallTime();
  std::vector<std::chrono::milliseconds> waits;
};

QString sha256Hex(const QByteArray &bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What the process writes to its standard error while the guard lives.
class CapturedStandardError {
public:
  // Works on descriptor 2 and not on the stream object, so output of child processes that inherit
  // the descriptor lands in the file too. The flush comes first, or text buffered earlier would
  // end up in the capture.
  explicit CapturedStandardError(const QString &file) : _file(file) {
    std::fflush(stderr);
    // Keeps the original standard error open under another number; without this copy restore()
    // would have nothing to go back to.
    _saved = ::dup(2);
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CapturedStandardError() { restore(); }
  // Ends the capture before reading, because restore() flushes what is still buffered into the
  // file. Output after this call goes to the original standard error again.
  QByteArray text() {
    restore();
    return readFile(_file);
  }

private:
  // Runs from text() and again from the destructor, so a second call must do nothing.
  void restore() {
    if (_saved < 0)
      return;
    // Must happen while descriptor 2 still points at the file. After the dup2 the buffered text
    // would go to the original stream and be missing from text().
    std::fflush(stderr);
    ::dup2(_saved, 2);
    ::close(_saved);
    // Marks the capture as ended. The closed number may be given to another file, which a second
    // dup2 would then put in place of standard error.
    _saved = -1;
  }
  QString _file;
  int _saved = -1;
};

// Asks for hidden entries because the staging folders start with a dot, and for system entries so
// that a broken link shows up too. A folder that does not exist gives an empty list, just like an
// empty one.
QStringList namesIn(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class Installer : public ::testing::Test {
protected:
  // The handler reads the archive member at each request, so a test can swap the bytes after the
  // server has started. It sends the same body for whatever path is asked.
  Installer() {
    server.setHandler([this](const ReceivedRequest &, QTcpSocket *socket) {
      socket->write(LoopbackServer::response(200, archive));
    });
  }

  // An installer for `home` (its own private one unless given) and `host`.
  void make(const QString &forHome, const HostPlatform &host = linuxHost,
            std::optional<ShellProfile> profile = std::nullopt) {
    // Set first, since the environment, the paths and the default profile below are all built from
    // it. A second call to make() replaces the machine too, so its counters and scripted answers
    // start afresh.
    home = forHome;
    Environment environment = Environment::system(false);
    // Replaces the HOME of the test process, so that paths derived from this environment lie in
    // the home of the test.
    environment.set("HOME", home);
    paths = std::make_unique<ToolchainPaths>(ToolchainPaths::forHome(home, environment, host));
    machine = std::make_shared<TestMachine>(host, environment);
    Downloads::Options options;
    // The two lambdas hold a plain pointer to the machine, so these Downloads must not be used
    // once that machine is gone. They share its clock: a retry delay moves the time that the
    // installer sees.
    options.clock = [m = machine.get()] { return m->now(); };
    options.wait = [m = machine.get()](std::chrono::milliseconds d) { return m->wait(d); };
    // Answers that the free space is unknown, so the outcome does not depend on how full the disk
    // of this machine is.
    options.freeBytes = [](const QString &) { return std::optional<std::int64_t>(); };
    downloads = std::make_shared<Downloads>(std::make_shared<DefaultHttpClient>(), *paths, options);
    StudioToolchainInstaller::Options installerOptions;
    // A profile that was passed wins even when it is an empty ShellProfile{}, because the optional
    // then holds a value. Only a missing one falls back to .bashrc in the test home.
    installerOptions.profile = profile ? profile : ShellProfile{home + "/.bashrc"};
    installer = std::make_unique<StudioToolchainInstaller>(*paths, downloads, machine, installerOptions);
  }
  void makePrivate(const HostPlatform &host = linuxHost) { make(ownHome.path(), host); }

  // Serves a packed fake SDK as the planned release.
  FlutterRelease serve(FakeFlutterSdkOptions options = {}) {
    const QString file = packs.filePath("flutter.tar.xz");
    EXPECT_TRUE(FakeFlutterSdk::pack(file, std::move(options)));
    archive = readFile(file);
    // Digest and size come from the very bytes the handler will send, so the download passes its
    // checks. The version and the URL stay 3.27.1 whatever version the options give the packed
    // SDK.
    return FlutterRelease{*ToolVersion::tryParse("3.27.1"), server.url("/releases/flutter_3.27.1.tar.xz"),
                          sha256Hex(archive), archive.size()};
  }

  // Each call gets a token of its own that nobody cancels, and adds its progress to phases, which
  // is not cleared between calls. Without a recorded install, an SDK folder that already exists
  // counts as foreign.
  RecordedInstall installFlutter(const FlutterRelease &release, std::optional<RecordedInstall> recorded = std::nullopt) {
    auto token = std::make_shared<CancelToken>();
    const ToolProgressReport report = [this](const ToolProgress &p) { phases.push_back(p.phase); };
    return awaitTask(installer->installFlutter(release, token, report, std::move(recorded)));
  }

  QString sdkRoot() const { return paths->flutterInstallDir(); }
  QString develop() const { return QFileInfo(sdkRoot()).path(); }
  // The filter matches part of a name, so it finds both the staging folder and the one ending in
  // -old that holds a replaced SDK.
  QStringList stagingLeft() const { return namesIn(develop()).filter(".flutter-install-"); }

  LoopbackServer server;
  QByteArray archive;
  QTemporaryDir packs{testRoot() + "/packs-XXXXXX"};
  QTemporaryDir ownHome{testRoot() + "/home-XXXXXX"};
  QString home;
  std::unique_ptr<ToolchainPaths> paths;
  // Declared before the downloads and the installer, so it is destroyed after them; the Downloads
  // options point at it without owning it.
  std::shared_ptr<TestMachine> machine;
  std::shared_ptr<Downloads> downloads;
  std::unique_ptr<StudioToolchainInstaller> installer;
  std::vector<ToolPhase> phases;
};

// Walks through the whole life of an installation: Flutter, its PATH line, the CLI, a real shell
// that uses both, then removal in reverse. The profile must end up byte for byte as the user had
// it.
TEST_F(Installer, ANewUserInstallsAndRemovesFlutterAndTheCli) {
  // The test main's HOME: the login shell started below reads it.
  EnvGuard shell("SHELL", "/bin/bash");
  const QString processHome = qEnvironmentVariable("HOME");
  const QByteArray own = "# my settings\nalias ll='ls -l'\n";
  ASSERT_TRUE(writeFile(processHome + "/.bashrc", own));
  // Resolves the profile from SHELL and the home instead of naming it, which is why SHELL is set
  // to bash above. The check two lines below stops the test if another file was chosen.
  make(processHome, linuxHost, ShellProfile::resolve(processHome, linuxHost));
  machine->realLoginShell = true;
  ASSERT_EQ(installer->profile().path, processHome + "/.bashrc");

  const FlutterRelease release = serve({.version = QStringLiteral("3.27.1")});
  const RecordedInstall flutter = installFlutter(release);
  EXPECT_EQ(flutter.path, sdkRoot());
  EXPECT_EQ(flutter.version, "3.27.1");
  EXPECT_TRUE(flutter.pathLines.empty());
  // Compares order and number of the reports: two while downloading, then verifying before
  // extracting, so nothing is unpacked before its digest was checked.
  EXPECT_EQ(phases, (std::vector<ToolPhase>{ToolPhase::downloading, ToolPhase::downloading, ToolPhase::verifying,
                                            ToolPhase::extracting}));
  EXPECT_TRUE(QFileInfo(sdkRoot() + "/bin/flutter").isExecutable());
  EXPECT_TRUE(stagingLeft().isEmpty());
  EXPECT_TRUE(namesIn(paths->downloadsDir()).isEmpty());

  // Installing left pathLines empty; the line is written in this separate step, and its return
  // value is what a caller has to record in order to undo it later.
  const auto flutterLine = awaitTask(installer->configureFlutter(sdkRoot(), nullptr));
  // The folder stands before $PATH, so this flutter wins over another one further back. The home
  // is written as $HOME and not as the full path.
  const QString frontLine = "export PATH=\"$HOME/develop/flutter/bin:$PATH\"";
  EXPECT_EQ(flutterLine, (RecordedPathLine{processHome + "/.bashrc", frontLine}));

  const QString dart = sdkRoot() + "/bin/cache/dart-sdk/bin/dart";
  const RecordedInstall cli = awaitTask(installer->installBrevix(*ToolVersion::tryParse("2.1.0"), dart, nullptr));
  const QString launcher = paths->dartInstallBinDir() + "/brevix";
  // Here the folder goes behind $PATH, the reverse of the Flutter line: a brevix the user already
  // has on the PATH keeps its precedence.
  const QString backLine = "export PATH=\"$PATH\":\"$HOME/.local/state/Dart/install/bin\"";
  EXPECT_EQ(cli.path, launcher);
  EXPECT_EQ(cli.version, "2.1.0");
  EXPECT_EQ(cli.pathLines, (std::vector<RecordedPathLine>{{processHome + "/.bashrc", backLine}}));
  // Both lines follow the user's own text, in the order of the steps, each closed by one newline.
  EXPECT_EQ(readFile(processHome + "/.bashrc"), own + frontLine.toUtf8() + "\n" + backLine.toUtf8() + "\n");
  EXPECT_EQ(machine->loginShellCalls, 2);

  // A terminal of the user now finds both.
  QProcess terminal;
  // A bash started with -c does not read .bashrc by itself, so the command sources it first. Then
  // it prints where flutter is found and runs brevix by its bare name.
  terminal.start("/bin/bash", {"-c", ". \"$HOME/.bashrc\"; command -v flutter; brevix --version"});
  ASSERT_TRUE(terminal.waitForFinished(20000));
  EXPECT_EQ(QString::fromUtf8(terminal.readAllStandardOutput()),
            sdkRoot() + "/bin/flutter\nBrevix version: 2.1.0\n");

  // The CLI has to go before Flutter, because its removal is handed the dart inside the SDK that
  // the next step deletes.
  awaitTask(installer->uninstallBrevix(cli, dart));
  EXPECT_FALSE(QFileInfo::exists(launcher));
  RecordedInstall recorded = flutter;
  // The record from installFlutter has no lines, so the one configureFlutter returned is put in by
  // hand. With it the uninstall can take the line out of the profile.
  recorded.pathLines = {*flutterLine};
  awaitTask(installer->uninstallFlutter(recorded));
  EXPECT_FALSE(QFileInfo::exists(sdkRoot()));
  EXPECT_TRUE(stagingLeft().isEmpty());
  EXPECT_EQ(readFile(processHome + "/.bashrc"), own);
  // This home belongs to the whole test process and not to the fixture, so the profile is taken
  // away by hand for the tests that follow.
  QFile::remove(processHome + "/.bashrc");
}

// Runs three reinstalls over an existing SDK: one whose final move fails, one that succeeds and
// one with a record for another folder.
TEST_F(Installer, ReinstallReplacesOurSdkOnlyOnceTheNewOneIsInPlace) {
  makePrivate();
  const FlutterRelease release = serve();
  RecordedInstall first = installFlutter(release);
  // Both installs use the same release, so this extra file is what tells the old tree from the new
  // one.
  ASSERT_TRUE(writeFile(sdkRoot() + "/old-marker", "old"));

  // The new SDK cannot be moved in: the old one comes back.
  machine->blockRename = [this](const QString &from, const QString &to) {
    // Blocks just the move of the new SDK into place. The old one is put back to the same target
    // from a folder whose path does not end in /flutter, so that rename still goes through.
    return to == sdkRoot() && from.endsWith("/flutter");
  };
  EXPECT_THROW(installFlutter(release, first), FileSystemException);
  EXPECT_TRUE(QFileInfo::exists(sdkRoot() + "/old-marker"));
  EXPECT_TRUE(stagingLeft().isEmpty()) << stagingLeft().join(' ').toStdString();

  machine->blockRename = nullptr;
  const RecordedInstall second = installFlutter(release, first);
  EXPECT_EQ(second.path, sdkRoot());
  // The marker is gone, so the old folder was replaced as a whole and not unpacked over.
  EXPECT_FALSE(QFileInfo::exists(sdkRoot() + "/old-marker"));
  EXPECT_TRUE(QFileInfo::exists(sdkRoot() + "/bin/flutter"));
  EXPECT_TRUE(stagingLeft().isEmpty());

  // A record naming another folder does not make a foreign SDK ours.
  RecordedInstall foreign = first;
  // Ownership depends on the path in the record matching the install folder. This record is
  // genuine but for its path, and so the SDK in develop/flutter counts as someone else's.
  foreign.path = home + "/elsewhere";
  try {
    installFlutter(release, foreign);
    ADD_FAILURE() << "installed over a folder it did not make";
  } catch (const ToolInstallException &error) {
    EXPECT_EQ(error.message(), "~/develop/flutter already exists, and Tarnwick did not put it there. Move it "
                               "somewhere else and try again.");
  }
}

TEST_F(Installer, AZipReleaseIsSavedAndUnpackedAsZip) {
  makePrivate();
  const QString file = packs.filePath("flutter.zip");
  ASSERT_TRUE(FakeFlutterSdk::pack(file));
  archive = readFile(file);
  const FlutterRelease release{*ToolVersion::tryParse("3.27.1"), server.url("/releases/flutter_windows_3.27.1.zip"),
                               sha256Hex(archive), archive.size()};
  // A successful install clears its archive away. Keeping this one lets the test see its name,
  // which is built from the version and the type: flutter_windows_3.27.1.zip in the URL is saved
  // as flutter_3.27.1.zip.
  machine->keep = {paths->downloadsDir() + "/flutter_3.27.1.zip"};
  installFlutter(release);
  EXPECT_TRUE(QFileInfo(sdkRoot() + "/bin/flutter").isExecutable());
  EXPECT_EQ(namesIn(paths->downloadsDir()), QStringList{"flutter_3.27.1.zip"});
}

TEST_F(Installer, CancelledOrBlockedInstallsFetchNothing) {
  makePrivate();
  const FlutterRelease release = serve();
  auto token = std::make_shared<CancelToken>();
  token->cancel();
  // The token is cancelled before the start, so the install ends with its own exception type,
  // which callers can tell from a failure. The report may be null.
  EXPECT_THROW(awaitTask(installer->installFlutter(release, token, nullptr, std::nullopt)), InstallCancelled);
  ASSERT_TRUE(writeFile(sdkRoot() + "/mine", "x"));
  EXPECT_THROW(installFlutter(release), ToolInstallException);
  // Neither attempt reached the server: the cancelled token and the occupied folder are both
  // noticed before the download, so the user does not wait for an archive that cannot be used.
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(stagingLeft().isEmpty());
  EXPECT_EQ(namesIn(sdkRoot()), QStringList{"mine"});
}

TEST_F(Installer, AnIncompleteArchiveLeavesNothingBehind) {
  makePrivate();
  const FlutterRelease release = serve();
  // Packing leaves its source tree beside the archive, under the archive's name plus .tree.
  // Removing bin there and packing again gives a valid archive of an SDK without its launcher.
  QDir(packs.filePath("flutter.tar.xz.tree/flutter/bin")).removeRecursively();
  QProcess packer;
  packer.setWorkingDirectory(packs.filePath("flutter.tar.xz.tree"));
  packer.start("/usr/bin/tar", {"-cJf", packs.filePath("broken.tar.xz"), "flutter"});
  ASSERT_TRUE(packer.waitForFinished(20000));
  archive = readFile(packs.filePath("broken.tar.xz"));
  // Digest and size are those of the broken archive, so the download itself passes its checks and
  // the failure can come just from what was unpacked.
  const FlutterRelease broken{release.version, release.url, sha256Hex(archive), archive.size()};
  // Trying again asks the server again instead of unpacking the same
  // archive into the same failure.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    try {
      installFlutter(broken);
      ADD_FAILURE() << "installed an SDK without launcher";
    } catch (const ToolInstallException &error) {
      EXPECT_EQ(error.message(), "The Flutter download is incomplete. Try again.");
    }
    // One request after the first attempt and two after the second: the archive from the first was
    // thrown away and not reused.
    EXPECT_EQ(server.requests().size(), attempt);
    EXPECT_FALSE(QFileInfo::exists(sdkRoot()));
    EXPECT_TRUE(stagingLeft().isEmpty());
    EXPECT_TRUE(namesIn(paths->downloadsDir()).isEmpty());
  }
}

TEST_F(Installer, ConfiguringAddsTheLineOnlyWhereATerminalLacksTheFolder) {
  makePrivate();
  ASSERT_TRUE(FakeFlutterSdk::create(sdkRoot(), {.precache = FakeAnswer::failing("no web\n", 2)}));
  // A failed precache does not fail the step; it is told on standard error.
  CapturedStandardError failed(home + "/stderr-failed");
  const auto line = awaitTask(installer->configureFlutter(sdkRoot(), nullptr));
  // Two newlines end the text: the first belongs to the tool's own output, the second closes the
  // message.
  EXPECT_EQ(failed.text(), "flutter precache --web failed: no web\n\n");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->line, "export PATH=\"$HOME/develop/flutter/bin:$PATH\"");
  EXPECT_EQ(readFile(home + "/.bashrc"), line->line.toUtf8() + "\n");
  // Again: the line is there already, so nothing is recorded.
  EXPECT_FALSE(awaitTask(installer->configureFlutter(sdkRoot(), nullptr)));

  QFile::remove(home + "/.bashrc");
  // The login PATH already has the folder, with a slash at its end that must not matter. So no
  // line is returned and the deleted profile is not created again.
  machine->loginPath = "/usr/bin:" + sdkRoot() + "/bin/";
  EXPECT_FALSE(awaitTask(installer->configureFlutter(sdkRoot(), nullptr)));
  EXPECT_FALSE(QFileInfo::exists(home + "/.bashrc"));

  // An empty profile means there is no file to write to. The fresh machine also starts its shell
  // count at zero, and the last check shows that the shell is not asked when its answer could
  // change nothing.
  make(home, linuxHost, ShellProfile{});
  ASSERT_TRUE(FakeFlutterSdk::create(sdkRoot()));
  CapturedStandardError quiet(home + "/stderr-quiet");
  EXPECT_FALSE(awaitTask(installer->configureFlutter(sdkRoot(), nullptr)));
  EXPECT_EQ(quiet.text(), "");
  EXPECT_EQ(machine->loginShellCalls, 0);
}

TEST_F(Installer, UpgradeReadsTheNewVersionOfOurSdk) {
  makePrivate();
  ASSERT_TRUE(FakeFlutterSdk::create(sdkRoot(), {.upgradeTo = QStringLiteral("3.29.2")}));
  // Written by hand with an unusual time and path line, so that an upgrade which lost or rebuilt
  // one of these fields would fail the comparison. Just the version may differ.
  const RecordedInstall entry{ToolId::flutter, sdkRoot(), "3.27.1", InstallTime(std::chrono::seconds(5)),
                              {{home + "/.bashrc", "export PATH=\"/x:$PATH\""}}};
  RecordedInstall expected = entry;
  expected.version = "3.29.2";
  EXPECT_EQ(awaitTask(installer->upgradeFlutter(entry, nullptr)), expected);

  ASSERT_TRUE(FakeFlutterSdk::create(sdkRoot(), {.upgrade = FakeAnswer::failing("network down\n")}));
  try {
    awaitTask(installer->upgradeFlutter(entry, nullptr));
    ADD_FAILURE();
  } catch (const ToolInstallException &error) {
    EXPECT_EQ(error.message(), "Flutter could not be updated.");
    EXPECT_TRUE(error.output() && error.output()->contains("network down"));
  }
  RecordedInstall none = entry;
  // Without a path the record does not say which SDK is meant, so the upgrade refuses instead of
  // falling back to the standard folder.
  none.path.reset();
  EXPECT_THROW(awaitTask(installer->upgradeFlutter(none, nullptr)), ToolInstallException);
}

TEST_F(Installer, ARecordNamingAnotherFolderRunsAndRemovesNothing) {
  makePrivate();
  ASSERT_TRUE(FakeFlutterSdk::create(sdkRoot(), {.upgradeTo = QStringLiteral("3.29.2")}));
  ASSERT_TRUE(writeFile(paths->dartInstallBinDir() + "/other", "x"));
  ASSERT_TRUE(writeFile(home + "/.bashrc", "mine\n"));
  const QString dartBin = paths->dartInstallBinDir();
  struct Case {
    ToolId id;
    QString path;
  };
  // Near misses of the real places: folders above the SDK, one inside it, and for the CLI the bin
  // folder instead of the launcher in it. Removing one of the upper ones would take the user's
  // files along.
  for (const Case &c : {Case{ToolId::flutter, home}, Case{ToolId::flutter, home + "/develop"},
                        Case{ToolId::flutter, home + "/develop/flutter/bin"}, Case{ToolId::brevixCli, dartBin},
                        Case{ToolId::brevixCli, home}}) {
    // The recorded line really is in .bashrc, so the check at the end shows that a refused
    // uninstall leaves the profile alone as well.
    const RecordedInstall entry{c.id, c.path, "1.0.0", InstallTime{}, {{home + "/.bashrc", "mine"}}};
    const auto expectRefused = [&](QCoro::Task<> task) {
      try {
        awaitTask(std::move(task));
        ADD_FAILURE() << c.path.toStdString();
      } catch (const ToolInstallException &error) {
        EXPECT_TRUE(error.message().startsWith("Tarnwick did not install ")) << error.message().toStdString();
      }
    };
    if (c.id == ToolId::flutter) {
      expectRefused(installer->uninstallFlutter(entry));
      EXPECT_THROW(awaitTask(installer->upgradeFlutter(entry, nullptr)), ToolInstallException);
    } else {
      expectRefused(installer->uninstallBrevix(entry, std::nullopt));
    }
  }
  EXPECT_TRUE(QFileInfo::exists(sdkRoot() + "/bin/flutter"));
  // The fake upgrade would have written 3.29.2 here, so its absence shows that the refused
  // upgrades did not start the tool.
  EXPECT_EQ(readFile(sdkRoot() + "/bin/cache/flutter.version.json").contains("3.29.2"), false);
  EXPECT_TRUE(QFileInfo::exists(dartBin + "/other"));
  EXPECT_EQ(readFile(home + "/.bashrc"), "mine\n");
}

TEST_F(Installer, RemovingAFlutterThatStaysFailsAndNamesIt) {
  makePrivate();
  ASSERT_TRUE(FakeFlutterSdk::create(sdkRoot()));
  // The removal of this folder does nothing and reports nothing. The uninstall must still fail, so
  // it cannot take a quiet removal for a successful one.
  machine->keep = {sdkRoot()};
  const RecordedInstall entry{ToolId::flutter, sdkRoot(), "3.27.1", InstallTime{}, {}};
  try {
    awaitTask(installer->uninstallFlutter(entry));
    ADD_FAILURE();
  } catch (const ToolInstallException &error) {
    EXPECT_EQ(error.message(),
              "Flutter could not be removed from ~/develop/flutter. Close the programs using it and try again.");
  }
}

TEST_F(Installer, RecordedLinesAreRemovedOnlyFromOurProfilesAndInTheirForms) {
  makePrivate();
  const QByteArray notes = "export PATH=\"/opt/x:$PATH\"\n";
  ASSERT_TRUE(writeFile(home + "/notes", notes));
  const QByteArray profile = "alias x=y\nexport PATH=\"/opt/x:$PATH\"\nexport PATH=\"$(evil):$PATH\"\n";
  ASSERT_TRUE(writeFile(home + "/.profile", profile));
  // One of the four records is honoured. The first names a file that is no shell profile, the
  // second a line that sets no PATH, and the third has a command substitution where a plain folder
  // belongs. The last is removed, although .profile is not the profile configured here.
  awaitTask(installer->removeShellLines({{home + "/notes", "export PATH=\"/opt/x:$PATH\""},
                                         {home + "/.profile", "alias x=y"},
                                         {home + "/.profile", "export PATH=\"$(evil):$PATH\""},
                                         {home + "/.profile", "export PATH=\"/opt/x:$PATH\""}}));
  EXPECT_EQ(readFile(home + "/notes"), notes);
  EXPECT_EQ(readFile(home + "/.profile"), "alias x=y\nexport PATH=\"$(evil):$PATH\"\n");
}

TEST_F(Installer, TheCliKeepsItsPathLineWhileOtherCommandsNeedIt) {
  makePrivate();
  const auto sdk = FakeFlutterSdk::create(home + "/sdk");
  ASSERT_TRUE(sdk);
  const RecordedInstall cli = awaitTask(installer->installBrevix(*ToolVersion::tryParse("2.1.0"), sdk->dart(), nullptr));
  ASSERT_EQ(cli.pathLines.size(), 1u);
  ASSERT_TRUE(writeFile(paths->dartInstallBinDir() + "/other_tool", "x"));
  awaitTask(installer->uninstallBrevix(cli, sdk->dart()));
  EXPECT_FALSE(QFileInfo::exists(*cli.path));
  // The folder still holds other_tool, which the user could no longer call by name if the line
  // went with the launcher.
  EXPECT_TRUE(readFile(home + "/.bashrc").contains(cli.pathLines[0].line.toUtf8()));

  QFile::remove(paths->dartInstallBinDir() + "/other_tool");
  // Without a dart the launcher file itself goes.
  ASSERT_TRUE(writeFile(*cli.path, "#!/bin/sh\n"));
  // The same record serves a second time. Now no other command is left in the folder, so the PATH
  // line goes too, and the profile stays behind as an empty file.
  awaitTask(installer->uninstallBrevix(cli, std::nullopt));
  EXPECT_FALSE(QFileInfo::exists(*cli.path));
  EXPECT_EQ(readFile(home + "/.bashrc"), "");
}

TEST_F(Installer, WithoutDartOnlyALauncherFileOrLinkIsRemoved) {
  makePrivate();
  const QString launcher = paths->dartInstallBinDir() + "/brevix";
  const RecordedInstall cli{ToolId::brevixCli, launcher, "2.1.0", InstallTime{}, {}};
  const QString elsewhere = home + "/elsewhere";
  ASSERT_TRUE(writeFile(elsewhere + "/kept", "mine"));
  ASSERT_TRUE(QDir().mkpath(paths->dartInstallBinDir()));

  ASSERT_TRUE(QFile::link(elsewhere + "/kept", launcher));
  awaitTask(installer->uninstallBrevix(cli, std::nullopt));
  // Looks at the link itself. An exists() check would follow it and could not tell a removed link
  // from one whose target is gone.
  EXPECT_FALSE(QFileInfo(launcher).isSymLink());
  EXPECT_EQ(readFile(elsewhere + "/kept"), "mine");

  // Now the link leads to a folder. The link alone may go: a recursive removal that followed it
  // would delete the user's file behind it.
  ASSERT_TRUE(QFile::link(elsewhere, launcher));
  awaitTask(installer->uninstallBrevix(cli, std::nullopt));
  EXPECT_FALSE(QFileInfo(launcher).isSymLink());
  EXPECT_EQ(readFile(elsewhere + "/kept"), "mine");

  // A real folder sits where the launcher belongs, with the file inside created along with it. The
  // uninstall leaves it, says so on standard error and does not throw.
  ASSERT_TRUE(writeFile(launcher + "/inside", "data"));
  CapturedStandardError log(home + "/stderr");
  awaitTask(installer->uninstallBrevix(cli, std::nullopt));
  EXPECT_TRUE(log.text().contains("Left " + QFile::encodeName(launcher) + " in place"));
  EXPECT_EQ(readFile(launcher + "/inside"), "data");
}

TEST_F(Installer, AFailedCliInstallSaysSo) {
  makePrivate();
  const auto sdk = FakeFlutterSdk::create(home + "/sdk", {.dartInstall = FakeAnswer::failing("pub.dev unreachable\n")});
  ASSERT_TRUE(sdk);
  try {
    awaitTask(installer->installBrevix(*ToolVersion::tryParse("2.1.0"), sdk->dart(), nullptr));
    ADD_FAILURE();
  } catch (const ToolInstallException &error) {
    EXPECT_EQ(error.message(), "Brevix could not be installed.");
    EXPECT_TRUE(error.output() && error.output()->contains("pub.dev unreachable"));
  }
  // The PATH line is written after the CLI is in place, so a failed install leaves no profile
  // behind.
  EXPECT_FALSE(QFileInfo::exists(home + "/.bashrc"));
}

TEST_F(Installer, GarbageIsStagingFoldersAndWeekOldDownloads) {
  makePrivate();
  const QString downloadsDir = paths->downloadsDir();
  ASSERT_TRUE(QDir().mkpath(develop() + "/.flutter-install-1"));
  ASSERT_TRUE(writeFile(develop() + "/.flutter-install-2-old/bin/flutter", "x"));
  ASSERT_TRUE(FakeFlutterSdk::create(sdkRoot()));
  // The clock counts microseconds and Qt wants milliseconds, hence the division by 1000. File ages
  // are set against this clock because the installer reads the same one.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(machine->clock.time_since_epoch().count() / 1000);
  // The two ages lie on either side of the limit of a week: the file of 6 days stays, the partial
  // download of 8 days goes.
  for (const auto &[name, days] : {std::pair{"flutter_1.tar.xz", 6}, std::pair{"flutter_2.tar.xz.part", 8}}) {
    ASSERT_TRUE(writeFile(downloadsDir + "/" + name, "x"));
    QFile file(downloadsDir + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(now.addDays(-days), QFileDevice::FileModificationTime));
  }
  // A folder among the downloads is not a download and stays.
  ASSERT_TRUE(QDir().mkpath(downloadsDir + "/folder"));
  awaitTask(installer->collectGarbage());
  EXPECT_EQ(namesIn(develop()), QStringList{"flutter"});
  EXPECT_EQ(namesIn(downloadsDir), (QStringList{"flutter_1.tar.xz", "folder"}));
}

TEST_F(Installer, LegacyLeftoversGoOnMacos) {
  makePrivate(macHost);
  const QByteArray kept = "export A=1\n";
  // The blank line before the block belongs to what is removed, so the file ends exactly after the
  // user's own line.
  ASSERT_TRUE(writeFile(home + "/.zshrc", kept + "\n# >>> Tarnwick >>>\nexport PATH=old\n# <<< Tarnwick <<<\n"));
  // A start marker without its end does not show where the block stops. The file is left
  // unchanged, since cutting to its end could take the user's lines.
  ASSERT_TRUE(writeFile(home + "/.profile", "# >>> Tarnwick >>>\nunfinished\n"));
  for (const QString &folder : paths->legacyPaths())
    ASSERT_TRUE(writeFile(folder + "/file", "x"));
  ASSERT_TRUE(writeFile(paths->dataRoot() + "/keep", "x"));
  awaitTask(installer->removeLegacyInstall());
  EXPECT_EQ(readFile(home + "/.zshrc"), kept);
  EXPECT_EQ(readFile(home + "/.profile"), "# >>> Tarnwick >>>\nunfinished\n");
  EXPECT_FALSE(QFileInfo::exists(home + "/.bash_profile"));
  for (const QString &folder : paths->legacyPaths())
    EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
  EXPECT_TRUE(QFileInfo::exists(paths->dataRoot() + "/keep"));
}

} // namespace
