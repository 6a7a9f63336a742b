// The installer of a Windows and a macOS host: files in memory under the
// host's path rules, a scripted runner, a hand-set clock and, for Windows,
// the real Win32 service logic over the scripted Win32 table.

#include "app/toolchain/studio_toolchain_installer.h"

#include "app/platform/win32/win32_services.h"
#include "app/platform/win32_system.h"
#include "tests/app/platform/fake_win32_api.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"
#include "tests/support/hosts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QSet>

#include <map>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

const QString kHome = "C:\\Users\\Me";
// The value kDevValue is looked up under two keys: this one holds the machine's own setting, and
// the policy key below overrules it when it says 0.
const std::u16string kUnlockKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock";
const std::u16string kPolicyKey = u"SOFTWARE\\Policies\\Microsoft\\Windows\\Appx";
const std::u16string kDevValue = u"AllowDevelopmentWithoutDevLicense";
const std::u16string kMachineEnvironment = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const win32::KeyHandle kUser = win32::rootHandle(win32::Root::currentUser);
const win32::KeyHandle kMachine = win32::rootHandle(win32::Root::localMachine);

// The result of a program that ran to its end, whatever its code. A program that cannot start is a
// different case: ScriptedSystem::run throws for it.
InstallerCommandResult exited(int code, QString out = {}, QString err = {}) {
  return InstallerCommandResult{code, std::move(out), std::move(err)};
}

// A machine in memory: files and folders by the host's rules, programs
// answered by script, time that moves only when waited on.
class ScriptedSystem : public InstallerSystem {
public:
  using Answer = std::function<InstallerCommandResult(const ToolCommand &)>;

  // The host comes first among the members because its path rules make the keys of the files,
  // folders and answers.
  ScriptedSystem(HostPlatform host, Environment environment, win32::Api &api)
      : _host(std::move(host)), _environment(std::move(environment)), _windows(api, 1ms) {}

  // Adding a file also makes its parent folders exist, since isDirectory derives them from the
  // file paths.
  void addFile(const QString &path) { _files.insert(key(path)); }
  void dropFile(const QString &path) { _files.remove(key(path)); }
  // A later answer for the same program replaces the earlier one, which lets a test change a
  // program's behaviour between two calls.
  void answer(const QString &executable, Answer answer) { _answers[key(executable)] = std::move(answer); }

  const Environment &environment() const override { return _environment; }
  // The call and its environment are recorded before the lookup, so an attempt to start an
  // unscripted program shows in the lists too. That attempt then fails with an AppException, like
  // a program missing from the machine.
  QCoro::Task<InstallerCommandResult> run(ToolCommand command, std::optional<Environment> environment) override {
    calls.push_back(command);
    environments.push_back(environment);
    const auto found = _answers.find(key(command.executable));
    if (found == _answers.end())
      throw AppException("Could not start " + command.executable);
    co_return found->second(command);
  }
  QCoro::Task<std::optional<QString>> loginShellPath(std::chrono::milliseconds) override { co_return std::nullopt; }
  WindowsSystem &windows() override { return _windows; }
  bool exists(const QString &path) const override { return isFile(path) || isDirectory(path); }
  bool isFile(const QString &path) const override { return _files.contains(key(path)); }
  bool isDirectory(const QString &path) const override {
    // The separator at the end keeps C:\Git from matching files under C:\GitHub.
    const QString folder = key(path) + _host.path().separator();
    return std::any_of(_files.begin(), _files.end(), [&](const QString &file) { return file.startsWith(folder); }) ||
           _folders.contains(key(path));
  }
  QStringList entries(const QString &) const override { return {}; }
  std::optional<InstallTime> modified(const QString &) const override { return std::nullopt; }
  std::optional<QByteArray> readFile(const QString &) const override { return std::nullopt; }
  // Keeps the existence of the file and drops its bytes, in line with readFile, which has no
  // content to give.
  bool writeFile(const QString &path, const QByteArray &) override {
    addFile(path);
    return true;
  }
  void makeFolders(const QString &path) override { _folders.insert(key(path)); }
  // Moves nothing: it counts the try and fails while the clock is before renameBlockedUntil.
  // Without that limit each try succeeds.
  void rename(const QString &from, const QString &) override {
    ++renames;
    if (renameBlockedUntil && clock < *renameBlockedUntil)
      throw FileSystemException("in use", from);
  }
  // Recorded even when nothing is there, so a test can tell that removal was asked for. Taking a
  // folder also takes the files below it.
  void removeQuietly(const QString &path) override {
    removed << path;
    const QString folder = key(path) + _host.path().separator();
    _files.remove(key(path));
    _folders.remove(key(path));
    for (auto it = _files.begin(); it != _files.end();)
      it = it->startsWith(folder) ? _files.erase(it) : std::next(it);
  }
  bool removeFile(const QString &path) override {
    removed << path;
    return _files.remove(key(path)) > 0;
  }
  InstallTime now() const override { return clock; }
  // Returns without real waiting, so minutes of polling cost no time. The clock moves before
  // onWait runs, so the hook sees the new time, and what it changes is visible to the caller's
  // next check.
  QCoro::Task<void> wait(std::chrono::milliseconds duration) override {
    clock += duration;
    if (onWait)
      onWait();
    co_return;
  }

  std::vector<ToolCommand> calls;
  // Runs parallel to calls; an entry is empty when the caller passed no environment of its own.
  std::vector<std::optional<Environment>> environments;
  QStringList removed;
  InstallTime clock{std::chrono::seconds(1000)};
  std::function<void()> onWait;
  std::optional<InstallTime> renameBlockedUntil;
  int renames = 0;

private:
  // Spellings that the host's rules hold equal share one key, so a test may add a file in one
  // spelling and have it found in another.
  QString key(const QString &path) const { return _host.path().canonicalize(path); }

  HostPlatform _host;
  Environment _environment;
  Win32System _windows;
  QSet<QString> _files;
  QSet<QString> _folders;
  std::map<QString, Answer> _answers;
};

// Builds the real installer and the real Downloads over the scripted system. A test first calls
// make or makeWindows, then sets up files and answers on the new system; the registry state lives
// in api and may be set before or after.
class HostInstaller : public ::testing::Test {
protected:
  // Builds a fresh set on each call while api stays, so registry values set earlier are still
  // there for the new installer.
  void make(const HostPlatform &host, Environment environment, const QString &home) {
    paths = std::make_unique<ToolchainPaths>(ToolchainPaths::forHome(home, environment, host));
    system = std::make_shared<ScriptedSystem>(host, environment, api);
    Downloads::Options options;
    // Downloads share the hand-set clock, so their waits also pass at once. The lambdas hold a
    // plain pointer, which is why the system has to outlive any use of the downloads.
    options.clock = [s = system.get()] { return s->now(); };
    options.wait = [s = system.get()](std::chrono::milliseconds d) { return s->wait(d); };
    options.freeBytes = [](const QString &) { return std::optional<std::int64_t>(); };
    downloads = std::make_shared<Downloads>(std::make_shared<DefaultHttpClient>(), *paths, options);
    StudioToolchainInstaller::Options installerOptions;
    // Resolved from the same environment as the rest, so a Windows host gets the registry marker
    // in place of a profile file.
    installerOptions.profile = ShellProfile::resolve(home, host, environment);
    installer = std::make_unique<StudioToolchainInstaller>(*paths, downloads, system, installerOptions);
  }
  void makeWindows(std::initializer_list<Environment::Entry> changes = {}) {
    // SystemRoot names a folder that differs from the one the Win32 table reports, so code that
    // took the system folder from the environment would give a different path for reg.exe.
    Environment environment({{"USERPROFILE", kHome},
                             {"LOCALAPPDATA", kHome + "\\AppData\\Local"},
                             {"ProgramFiles", "C:\\Program Files"},
                             {"SystemRoot", "D:\\Elsewhere"},
                             {"Path", "C:\\Windows"}},
                            true);
    // Applied last, so a test can replace a default as well as add a variable.
    for (const auto &[name, value] : changes)
      environment.set(name, value);
    make(windowsHost, environment, kHome);
  }
  QString ownGit() const { return kHome + "\\AppData\\Local\\Programs\\Git"; }

  // Turns the message of a ToolInstallException into text to compare. Another exception type
  // passes through and fails the test, and success yields a text that matches no expected message.
  template <typename T> std::string failureOf(QCoro::Task<T> task) {
    try {
      awaitTask(std::move(task));
    } catch (const ToolInstallException &error) {
      return error.message().toStdString();
    }
    return "(no failure)";
  }

  // Declared first and so destroyed last, because the scripted system is built on a reference to
  // it.
  FakeWin32Api api;
  std::unique_ptr<ToolchainPaths> paths;
  std::shared_ptr<ScriptedSystem> system;
  std::shared_ptr<Downloads> downloads;
  std::unique_ptr<StudioToolchainInstaller> installer;
};

TEST_F(HostInstaller, TheUserPathGetsTheFolderOnlyWhenItCanBeReadAndLacksIt) {
  const QString folder = kHome + "\\develop\\flutter\\bin";
  struct Case {
    const char *name;
    std::function<void(FakeWin32Api &)> setUp;
    // Empty when the value must stay unwritten and no path line may be returned for the record.
    std::optional<std::u16string> written;
  };
  const std::vector<Case> cases = {
      {"appended", [](FakeWin32Api &a) { a.setString(kUser, u"Environment", u"Path", u"%USERPROFILE%\\bin", true); },
       u"%USERPROFILE%\\bin;C:\\Users\\Me\\develop\\flutter\\bin"},
      {"after a final ;", [](FakeWin32Api &a) { a.setString(kUser, u"Environment", u"Path", u"C:\\a;", true); },
       u"C:\\a;C:\\Users\\Me\\develop\\flutter\\bin"},
      {"missing", [](FakeWin32Api &) {}, u"C:\\Users\\Me\\develop\\flutter\\bin"},
      {"a number", [](FakeWin32Api &a) { a.setDword(kUser, u"Environment", u"Path", 7); }, std::nullopt},
      {"ever growing",
       [](FakeWin32Api &a) {
         // The text itself could be appended to, but a read that does not settle counts as
         // unreadable, and writing then could lose entries.
         a.setString(kUser, u"Environment", u"Path", u"C:\\a", true);
         a.moreDataAnswers = 1000;
       },
       std::nullopt},
      {"on the machine Path",
       [](FakeWin32Api &a) { a.setString(kMachine, kMachineEnvironment, u"Path", u"C:\\USERS\\me\\develop\\flutter\\bin\\"); },
       std::nullopt},
  };
  for (const Case &c : cases) {
    // The fake outlives the cases, so what the last one stored or wrote has to go before the next
    // sets up its own.
    api.registry.clear();
    api.moreDataAnswers = 0;
    api.written.reset();
    api.broadcast.reset();
    c.setUp(api);
    makeWindows();
    const auto line = awaitTask(installer->addToShellPath(folder, std::nullopt));
    if (c.written) {
      ASSERT_TRUE(api.written) << c.name;
      EXPECT_EQ(api.written->text, *c.written) << c.name;
      // Type 2 is REG_EXPAND_SZ. Written as a plain string, an entry such as %USERPROFILE%\bin
      // would no longer be expanded.
      EXPECT_EQ(api.written->type, 2u) << c.name;
      EXPECT_TRUE(api.broadcast) << c.name;
      EXPECT_EQ(line, (RecordedPathLine{kUserPathRegistryMarker, folder})) << c.name;
    } else {
      EXPECT_FALSE(api.written) << c.name;
      EXPECT_FALSE(line) << c.name;
    }
  }
  api.registry.clear();
  // The semicolon would smuggle in a second entry. The registry is empty here, so the refusal
  // comes from the folder and not from an unreadable value.
  EXPECT_FALSE(installer->addToUserPath("C:\\a;C:\\evil"));
  EXPECT_FALSE(api.written);
}

TEST_F(HostInstaller, RemovingFromTheUserPathKeepsTheRest) {
  makeWindows();
  // The entry to remove differs from the recorded folder in case and in its final backslash. The
  // empty entry before it has to survive, giving C:\a;;C:\b.
  api.setString(kUser, u"Environment", u"Path", u"C:\\a;;c:\\users\\me\\x\\;C:\\b", true);
  awaitTask(installer->removeShellLines({{kUserPathRegistryMarker, kHome + "\\x"}}));
  ASSERT_TRUE(api.written);
  EXPECT_EQ(api.written->text, u"C:\\a;;C:\\b");
  api.written.reset();
  // This folder is not on the Path, so the value must not be written back even unchanged.
  awaitTask(installer->removeShellLines({{kUserPathRegistryMarker, kHome + "\\y"}}));
  EXPECT_FALSE(api.written);
  // A value that is not text is left alone on removal too.
  api.setDword(kUser, u"Environment", u"Path", 1);
  awaitTask(installer->removeShellLines({{kUserPathRegistryMarker, kHome + "\\x"}}));
  EXPECT_FALSE(api.written);
}

TEST_F(HostInstaller, DeveloperModeRunsTheSystemFoldersRegExe) {
  // Ends the messages where the user can still act; the policy message lacks it, because the
  // setting is out of the user's hands there.
  const QString advice = " Turn it on yourself in Settings \u2192 System \u2192 For developers, then choose Try again.";
  api.systemFolder = u"C:\\WinSys\\System32";
  makeWindows();
  // A policy of 0 ends the attempt before anything is launched, which the empty lastFile shows.
  api.setDword(kMachine, kPolicyKey, kDevValue, 0);
  EXPECT_EQ(failureOf(installer->enableDeveloperMode(nullptr)),
            "Developer Mode is turned off by your organization's policy. Ask whoever manages this PC to allow it, "
            "then choose Try again.");
  EXPECT_TRUE(api.lastFile.empty());

  api.registry.clear();
  // The launch itself fails, as when the approval prompt is declined. The file and parameters are
  // recorded all the same, so they can be checked here.
  api.shellExecuteExResult = false;
  EXPECT_EQ(failureOf(installer->enableDeveloperMode(nullptr)),
            ("Windows did not get approval to turn on Developer Mode." + advice).toStdString());
  EXPECT_EQ(api.lastFile, u"C:\\WinSys\\System32\\reg.exe");
  EXPECT_EQ(api.lastParameters, u"add \"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock\" /v "
                                u"AllowDevelopmentWithoutDevLicense /t REG_DWORD /d 1 /f");

  // The launch now succeeds but nothing sets the value. The installer reads the setting back and
  // does not take the launch as proof.
  api.shellExecuteExResult = true;
  EXPECT_EQ(failureOf(installer->enableDeveloperMode(nullptr)), ("Developer Mode is still off." + advice).toStdString());

  // Plays the part of reg.exe: it stores 1 when the parameters hold "/d 1 " and 0 otherwise, so
  // turning the mode on and off both take effect in the registry.
  api.onExecute = [this](const std::u16string &, const std::u16string &parameters) {
    api.setDword(kMachine, kUnlockKey, kDevValue, parameters.find(u"/d 1 ") != std::u16string::npos ? 1 : 0);
  };
  const RecordedInstall on = awaitTask(installer->enableDeveloperMode(nullptr));
  EXPECT_EQ(on.id, ToolId::developerMode);
  EXPECT_FALSE(on.path);
  awaitTask(installer->disableDeveloperMode());
  EXPECT_NE(api.lastParameters.find(u"/d 0 /f"), std::u16string::npos);

  // Without a system folder nothing runs.
  api.lastFile.clear();
  api.systemFolder.clear();
  EXPECT_EQ(failureOf(installer->enableDeveloperMode(nullptr)),
            ("Windows did not get approval to turn on Developer Mode." + advice).toStdString());
  EXPECT_TRUE(api.lastFile.empty());
}

TEST_F(HostInstaller, GitElsewhereIsNeitherRemovedNorRecorded) {
  makeWindows();
  system->addFile("C:\\Program Files\\Git\\cmd\\git.exe");
  system->addFile("C:\\Program Files\\Git\\unins000.exe");
  // The record names a real Git with an uninstaller beside it, yet the folder is not the
  // installer's own. The refusal has to come before any program runs or any file goes.
  const RecordedInstall foreign{ToolId::git, "C:\\Program Files\\Git", "2.47.1", InstallTime{}, {}};
  EXPECT_EQ(failureOf(installer->uninstallGit(foreign)),
            "Tarnwick did not install Git for Windows at C:\\Program Files\\Git. Remove it yourself.");
  EXPECT_TRUE(system->calls.empty());
  EXPECT_TRUE(system->removed.isEmpty());

  // Installed, but found only where the machine-wide key points.
  api.setString(kMachine, u"Software\\GitForWindows", u"InstallPath", u"D:\\Tools\\Git");
  system->addFile("D:\\Tools\\Git\\cmd\\git.exe");
  // The folder named by the key is returned although a git.exe also stands under Program Files.
  EXPECT_EQ(installer->installedGitRoot(), "D:\\Tools\\Git");

  // The download lands in real files named by the Windows path.
  QTemporaryDir work(testRoot() + "/git-XXXXXX");
  // Goes back to the old folder on every way out, including a failed ASSERT. It is declared after
  // the temporary folder, so the process leaves that folder before it is deleted.
  struct Restore {
    QString folder = QDir::currentPath();
    ~Restore() { QDir::setCurrent(folder); }
  } restore;
  QDir::setCurrent(work.path());
  const QByteArray exe = "MZ fake installer";
  LoopbackServer server;
  server.setHandler([&](const ReceivedRequest &, QTcpSocket *socket) { socket->write(LoopbackServer::response(200, exe)); });
  // Hash and size are taken from the very bytes the server sends, so the release describes its
  // download correctly.
  const GitRelease release{*ToolVersion::tryParse("2.47.1"), server.url("/Git-2.47.1-64-bit.exe"),
                           QString::fromLatin1(QCryptographicHash::hash(exe, QCryptographicHash::Sha256).toHex()),
                           exe.size()};
  const QString installerFile = paths->downloadsDir() + "\\Git-2.47.1.exe";
  std::vector<QStringList> installerArguments;
  // The answer is tied to the path where the download should land, so a run from another path
  // would fail to start.
  system->answer(installerFile, [&](const ToolCommand &command) {
    installerArguments.push_back(command.arguments);
    return exited(0, "installed");
  });
  auto token = std::make_shared<CancelToken>();
  // The setup program reports success, and a Git is even found on drive D, but the installer's own
  // folder is still empty. That has to count as a failure.
  EXPECT_EQ(failureOf(installer->installGit(release, token, nullptr)),
            "Git for Windows installed, but Tarnwick cannot find it.");
  ASSERT_EQ(installerArguments.size(), 1u);
  EXPECT_EQ(installerArguments[0],
            (QStringList{"/VERYSILENT", "/NORESTART", "/NOCANCEL", "/SP-", "/SUPPRESSMSGBOXES", "/CURRENTUSER",
                         "/NOICONS", "/DIR=" + ownGit(), "/o:PathOption=Cmd"}));
  // The downloaded file is cleared away although the install failed.
  EXPECT_TRUE(system->removed.contains(installerFile));

  // In its own place it is recorded, and long paths are switched on once.
  system->addFile(ownGit() + "\\cmd\\git.exe");
  std::vector<QStringList> gitCalls;
  system->answer(ownGit() + "\\cmd\\git.exe", [&](const ToolCommand &command) {
    gitCalls.push_back(command.arguments);
    // The call is stored before the size is read, so the first one answers 1, which git config
    // uses for a key that is not set. That leads to the second call, which sets it.
    return exited(gitCalls.size() == 1 ? 1 : 0);
  });
  // Drops the key that points to drive D, so the own folder is the one to be found.
  api.registry.clear();
  const RecordedInstall git = awaitTask(installer->installGit(release, token, nullptr));
  EXPECT_EQ(git.path, ownGit());
  EXPECT_EQ(git.version, "2.47.1");
  EXPECT_EQ(gitCalls, (std::vector<QStringList>{{"config", "--global", "--get", "core.longpaths"},
                                                {"config", "--global", "core.longpaths", "true"}}));
  // A setting the user has, true or false, stays.
  gitCalls.clear();
  system->answer(ownGit() + "\\cmd\\git.exe", [&](const ToolCommand &command) {
    gitCalls.push_back(command.arguments);
    return exited(0, "false");
  });
  awaitTask(installer->installGit(release, token, nullptr));
  // The lookup succeeded with "false", so no second call follows to change it.
  EXPECT_EQ(gitCalls.size(), 1u);
}

TEST_F(HostInstaller, GitRemovalWaitsForGitToGo) {
  makeWindows();
  const QString git = ownGit() + "\\cmd\\git.exe";
  system->addFile(git);
  system->addFile(ownGit() + "\\unins000.exe");
  system->answer(ownGit() + "\\unins000.exe", [](const ToolCommand &) { return exited(0); });
  int polls = 0;
  // The uninstaller returns at once while git.exe stays until the fourth wait. Its exit code alone
  // therefore cannot end the removal; the file has to be gone before the folder is cleared.
  system->onWait = [&] {
    if (++polls == 4)
      system->dropFile(git);
  };
  const RecordedInstall entry{ToolId::git, ownGit(), "2.47.1", InstallTime{}, {}};
  awaitTask(installer->uninstallGit(entry));
  EXPECT_EQ(polls, 4);
  EXPECT_TRUE(system->removed.contains(ownGit()));

  system->addFile(git);
  system->addFile(ownGit() + "\\unins000.exe");
  // Without the hook git.exe stays for good, so the wait has to run into its limit.
  system->onWait = nullptr;
  const InstallTime start = system->clock;
  EXPECT_EQ(failureOf(installer->uninstallGit(entry)),
            "Git for Windows is still installed. Close any program using git and remove it from Settings \u2192 "
            "Apps \u2192 Installed apps.");
  // The installer gives up after more than 180 seconds; the three seconds above that leave room
  // for the last poll.
  EXPECT_GT(system->clock - start, 180s);
  EXPECT_LE(system->clock - start, 183s);

  // With git.exe still there but no uninstaller, the failure has its own message instead of the
  // one about waiting.
  system->dropFile(ownGit() + "\\unins000.exe");
  EXPECT_EQ(failureOf(installer->uninstallGit(entry)),
            "Git for Windows has no uninstaller where Tarnwick installed it. Remove it from Settings \u2192 Apps "
            "\u2192 Installed apps.");
}

TEST_F(HostInstaller, TheCliInstallOnWindowsSeesOnlyItsDartFirstAndTellsALockedLauncher) {
  makeWindows({{"PUB_CACHE", "D:\\Cache\\PUB"}, {"FLUTTER_ROOT", "C:\\x"}});
  api.setString(kMachine, kMachineEnvironment, u"Path", u"C:\\Machine;;");
  api.setString(kUser, u"Environment", u"Path", u"C:\\User", true);
  const QString dart = "C:\\sdk\\bin\\cache\\dart-sdk\\bin\\dart.exe";
  // The script reads this text at each run, so changing it later changes the second answer without
  // a new script.
  std::string output = "Error: the file might be in use by another process";
  system->answer(dart, [&](const ToolCommand &command) {
    EXPECT_EQ(command.arguments, (QStringList{"install", "brevix_cli@2.1.0"}));
    return exited(1, {}, QString::fromStdString(output));
  });
  EXPECT_EQ(failureOf(installer->installBrevix(*ToolVersion::tryParse("2.1.0"), dart, nullptr)),
            "Brevix could not be updated while the installed version is running. Close other Brevix servers and the "
            "AI agents using Brevix, or restart the computer, then try again.");
  // The tool must get an environment built for it; an empty entry would mean that none was passed.
  ASSERT_TRUE(system->environments.back());
  const Environment &environment = *system->environments.back();
  // The folder of the given dart comes first, then the machine Path, the user Path and the Path of
  // the process. The empty entries from "C:\Machine;;" are dropped.
  EXPECT_EQ(environment.value("PATH"), "C:\\sdk\\bin\\cache\\dart-sdk\\bin;C:\\Machine;C:\\User;C:\\Windows");
  EXPECT_EQ(environment.value("PUB_CACHE"), "d:\\cache\\pub");
  // The same exit code with other text gives the general message, so the advice about running
  // servers depends on what the tool printed.
  output = "Error: no network";
  EXPECT_EQ(failureOf(installer->installBrevix(*ToolVersion::tryParse("2.1.0"), dart, nullptr)),
            "Brevix could not be installed.");
  EXPECT_FALSE(api.written);
}

TEST_F(HostInstaller, ARenameIsTriedFiveTimesOverTenSeconds) {
  makeWindows();
  const InstallTime start = system->clock;
  // The tries fall at 0, 1, 3 and 6 seconds. The block ends at 5, so the fourth is the first to
  // succeed.
  system->renameBlockedUntil = start + 5s;
  awaitTask(installer->renameWithRetry("C:\\a", "C:\\b"));
  EXPECT_EQ(system->renames, 4); // after 1, 2 and 3 s
  system->renames = 0;
  // The fifth and last try comes 10 seconds after the first, still inside the block of 15, so its
  // exception reaches the caller.
  system->renameBlockedUntil = system->clock + 15s;
  EXPECT_THROW(awaitTask(installer->renameWithRetry("C:\\a", "C:\\b")), FileSystemException);
  EXPECT_EQ(system->renames, 5);
}

// Scripts the three system programs that the install of the command line tools runs. The answers
// read the fields below at each call, so a test steers them by changing a field, even from within
// onWait.
class MacInstaller : public HostInstaller {
protected:
  MacInstaller() {
    make(macHost, Environment({{"HOME", "/Users/me"}, {"SHELL", "/bin/zsh"}}), "/Users/me");
    system->answer("/usr/bin/xcode-select", [this](const ToolCommand &command) {
      // With -p the program prints the tools' folder, or exits with 2 while there is none. Other
      // arguments, such as --install, just succeed.
      if (command.arguments == QStringList{"-p"})
        return installedAt ? exited(0, *installedAt + "\n") : exited(2);
      return exited(0);
    });
    // pgrep exits with 0 when a process matches and with 1 when none does.
    system->answer("/usr/bin/pgrep", [this](const ToolCommand &) { return exited(appleRunning() ? 0 : 1); });
    system->answer("/usr/bin/open", [this](const ToolCommand &) {
      ++raised;
      return exited(0);
    });
  }
  std::optional<QString> installedAt;
  // By default Apple's installer is not seen running; tests replace this to let it appear and go.
  std::function<bool()> appleRunning = [] { return false; };
  // Counts the runs of open.
  int raised = 0;
};

TEST_F(MacInstaller, CommandLineToolsAreAwaitedUntilTheyExist) {
  int polls = 0;
  // Apple's process goes at the fifth wait and the tools appear at the sixth. The gap is shorter
  // than the time allowed after the process is gone, so the install still succeeds.
  appleRunning = [&] { return polls < 5; };
  system->onWait = [&] {
    if (++polls == 6) {
      installedAt = "/Library/Developer/CommandLineTools";
      system->addFile("/Library/Developer/CommandLineTools/usr/bin/git");
    }
  };
  std::vector<ToolPhase> phases;
  const ToolProgressReport report = [&](const ToolProgress &p) { phases.push_back(p.phase); };
  const RecordedInstall tools = awaitTask(installer->installCommandLineTools(std::make_shared<CancelToken>(), report));
  EXPECT_EQ(tools.id, ToolId::commandLineTools);
  // The phase is reported once, not again on each poll.
  EXPECT_EQ(phases, std::vector<ToolPhase>{ToolPhase::waitingForApple});
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(system->calls.front().arguments, QStringList{"--install"});
}

TEST_F(MacInstaller, AppleInstallerClosedFailsAfterFifteenSeconds) {
  int polls = 0;
  appleRunning = [&] { return polls < 2; };
  std::optional<InstallTime> goneAt;
  system->onWait = [&] {
    ++polls;
    // Taken at the wait from which pgrep finds nothing, with the clock already moved on, so the
    // limits below measure from the moment the process was gone.
    if (polls == 2)
      goneAt = system->clock;
  };
  EXPECT_EQ(failureOf(installer->installCommandLineTools(std::make_shared<CancelToken>(), nullptr)),
            "Apple's installer was closed before it finished.");
  ASSERT_TRUE(goneAt);
  // The failure needs more than 15 seconds without the process; the upper bound leaves three more
  // for the last poll.
  EXPECT_GT(system->clock - *goneAt, 15s);
  EXPECT_LE(system->clock - *goneAt, 18s);
}

TEST_F(MacInstaller, NeverSeenInstallerWaitsUntilCancelled) {
  auto token = std::make_shared<CancelToken>();
  int polls = 0;
  // The process was not seen even once, so its absence does not count as closed, and the wait
  // outlasts the limit of the test above until the token ends it.
  system->onWait = [&] {
    if (++polls == 20)
      token->cancel();
  };
  // InstallCancelled is checked by type, since failureOf handles only ToolInstallException.
  // Exactly 20 waits means that no further one starts after the cancel.
  EXPECT_THROW(awaitTask(installer->installCommandLineTools(token, nullptr)), InstallCancelled);
  EXPECT_EQ(polls, 20);
}

TEST_F(MacInstaller, RemovingTheToolsTellsACancelledPrompt) {
  system->addFile("/Library/Developer/CommandLineTools/usr/bin/git");
  system->answer("/usr/bin/osascript", [](const ToolCommand &command) {
    EXPECT_EQ(command.arguments, (QStringList{"-e", "do shell script \"/bin/rm -rf /Library/Developer/CommandLineTools\" "
                                                    "with administrator privileges"}));
    // AppleScript reports error -128 when the user cancels. The exit code 1 alone would not tell
    // this from a removal that failed.
    return exited(1, {}, "execution error: User canceled. (-128)");
  });
  EXPECT_EQ(failureOf(installer->uninstallCommandLineTools()), "Removing Apple's command line tools was cancelled.");
}

} // namespace
