/*
 * Drives an Uninstaller over real folders in a temporary home, while the tools, the sessions, the
 * preferences and the waits are scripted. Toolchain calls, session stops and the opening of the
 * preferences append to one shared list, so a test can compare the order of a whole run: sessions
 * stop first, tools follow, preferences come last. Folder deletion is not scripted and is judged
 * by what is left on disk. Failures show up twice, as step names in the result and as lines in the
 * log. A test sets the fixture's failure flags before run(), which copies them into a new
 * toolchain.
 */
#include "app/uninstall/uninstaller.h"

#include "core/host/errors.h"
#include "tests/support/await_task.h"
#include "tests/support/folder_lock.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <unistd.h>

#include <stdexcept>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// A global because Qt's message handler is a plain function pointer, so the lambda installed below
// cannot capture a member to write to.
QStringList capturedLog;

// Collects the uninstaller's log lines while it lives.
class LogCapture {
public:
  // Clears the lines of an earlier capture, then keeps the handler it replaces. While it is
  // installed, messages of other categories are dropped rather than passed on.
  LogCapture() {
    capturedLog.clear();
    _previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
      if (context.category && QLatin1String(context.category) == QLatin1String("tarnwick.uninstall"))
        capturedLog << text;
    });
  }
  // Puts the earlier handler back, so later tests print their messages as before.
  ~LogCapture() { qInstallMessageHandler(_previous); }

private:
  QtMessageHandler _previous;
};

// The toolchain's part of an uninstall, scripted: each call is logged, and
// fails when told.
class ScriptedToolchain : public UninstallToolchain {
public:
  // Keeps a reference to the caller's list, which must outlive this object.
  ScriptedToolchain(ToolchainPaths paths, QStringList &log) : _paths(std::move(paths)), _log(log) {}

  const ToolchainPaths &paths() const override { return _paths; }
  QCoro::Task<> uninstallTool(ToolId id) override {
    // Logged before the throw, so a call that fails still appears in the order a test compares.
    _log << QStringLiteral("uninstallTool ") + toString(id);
    if (failTools)
      throw AppException(QStringLiteral("could not remove ") + displayName(id));
    co_return;
  }
  QCoro::Task<std::optional<QString>> clearPubCache() override {
    _log << QStringLiteral("clearPubCache");
    // This failure is returned as text, not thrown: nullopt means the cache was cleared.
    // uninstallTool() reports by exception instead, so the two together cover both ways a step can
    // fail.
    co_return pubCacheError;
  }
  QCoro::Task<std::optional<QString>> removeLegacyInstall() override {
    _log << QStringLiteral("removeLegacyInstall");
    co_return legacyError;
  }
  QCoro::Task<> persistRecord() override {
    _log << QStringLiteral("persistRecord");
    co_return;
  }

  // With these defaults each call succeeds.
  bool failTools = false;
  std::optional<QString> pubCacheError;
  std::optional<QString> legacyError;

private:
  ToolchainPaths _paths;
  QStringList &_log;
};

// The server, the agent and a cloud publish: each stop is logged.
class LoggedStop : public ServerSessionView, public AgentServeView {
public:
  LoggedStop(QString name, QStringList &log) : _name(std::move(name)), _log(log) {}
  // This class is not a QObject itself, so it lends out a member that lives exactly as long as it
  // does.
  QObject *lifetime() override { return &_lifetime; }
  QCoro::Task<void> stop() override {
    _log << _name + QStringLiteral(" stop");
    co_return;
  }
  // Both states are fixed at true, so each session looks active in each run and its stop is
  // expected in the log.
  bool canStop() const override { return true; }
  bool isServeRunning() const override { return true; }
  // Returns an empty connection and drops the listener, so a caller is never told of a change.
  QMetaObject::Connection onChanged(QObject *, std::function<void()>) override { return {}; }

private:
  QObject _lifetime;
  QString _name;
  QStringList &_log;
};

// Gives each test its own home folder and one log shared by the scripted parts. Everything a test
// deletes lies under _dir, outside the real home.
class UninstallerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    home = _dir.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    preferences = std::make_shared<MemoryPreferencesStore>(QVariantMap{{QStringLiteral("a"), 1}});
  }

  ToolchainPaths pathsFor(const QString &homeFolder, const Environment &environment = Environment()) const {
    return ToolchainPaths::forHome(homeFolder, environment, HostPlatform(HostOs::linux));
  }
  // Spelled out here rather than taken from ToolchainPaths, so a change in where the folder lies
  // makes these tests fail.
  QString dataRoot() const { return home + QStringLiteral("/.local/share/dev.brevix.tarnwick"); }
  QString state() const { return home + QStringLiteral("/.brevix"); }

  // Builds a new scripted toolchain for each call from the flags as they stand now; changing a
  // flag afterwards has no effect on that run. The toolchain is a local, which works because
  // awaitTask() returns only with the finished result. Without paths, the fixture's own home is
  // used.
  UninstallResult run(UninstallChoice choice, std::optional<ToolchainPaths> paths = std::nullopt) {
    ScriptedToolchain scripted(paths.value_or(pathsFor(home)), log);
    scripted.failTools = failTools;
    scripted.pubCacheError = pubCacheError;
    scripted.legacyError = legacyError;
    return test::awaitTask(uninstaller(scripted).run(std::move(choice)));
  }

  Uninstaller uninstaller(UninstallToolchain &toolchain) {
    // One LoggedStop can fill a server or an agent slot because it implements both views; each
    // pointer converts to the base its slot asks for. The first slot stays empty.
    LoggedStop *server = &_server, *agent = &_agent, *publish = &_publish;
    return Uninstaller(toolchain, SessionTeardownTargets{nullptr, server, agent, publish}, opener(), waiter());
  }
  PreferencesOpener opener() {
    // Logs before it looks at the store, so even a failed opening shows in the log. A null store
    // plays the part of one that cannot be read.
    return [this]() -> std::shared_ptr<PreferencesStore> {
      log << QStringLiteral("preferences");
      if (!preferences)
        throw PreferencesError(QStringLiteral("unreadable"));
      return preferences;
    };
  }
  InstallWait waiter() {
    // Notes the requested pause without sleeping, then calls onWait with the number of waits so
    // far, counted from 1. A test can use that hook to change the disk between two attempts.
    return [this](std::chrono::milliseconds d) -> QCoro::Task<void> {
      waits.push_back(d);
      if (onWait)
        onWait(int(waits.size()));
      co_return;
    };
  }

  QTemporaryDir _dir{test::testRoot() + QStringLiteral("/uninstall-XXXXXX")};
  QString home;
  QStringList log;
  std::vector<std::chrono::milliseconds> waits;
  std::function<void(int)> onWait;
  std::shared_ptr<MemoryPreferencesStore> preferences;
  bool failTools = false;
  std::optional<QString> pubCacheError, legacyError;
  // Declared after log, to which each of them keeps a reference, so log is destroyed after them.
  LoggedStop _server{QStringLiteral("server"), log}, _agent{QStringLiteral("agent"), log},
      _publish{QStringLiteral("cloud publish"), log};
};

// The start of the log in each run, whatever was chosen.
const QStringList kStops{QStringLiteral("server stop"), QStringLiteral("agent stop"),
                         QStringLiteral("cloud publish stop")};

// The tools are a set without an order, so the order in the expected calls is the uninstaller's
// own: the CLI first, and the package cache just before Flutter. With nothing chosen, the legacy
// removal and the preferences still run. systemPackages is part of the full choice but leads to no
// call. Choosing the CLI is what adds persistRecord and removes the state folder.
TEST_F(UninstallerTest, TheChoiceDecidesWhichStepsRunInTheirOrder) {
  struct Case {
    const char *name;
    QSet<ToolId> tools;
    QStringList calls;
    bool stateStays;
  } cases[] = {
      {"empty", {}, {"removeLegacyInstall", "preferences"}, true},
      {"flutter without the CLI",
       {ToolId::flutter},
       {"clearPubCache", "uninstallTool ToolId.flutter", "removeLegacyInstall", "preferences"},
       true},
      {"everything",
       {ToolId::commandLineTools, ToolId::systemPackages, ToolId::developerMode, ToolId::git, ToolId::flutter,
        ToolId::brevixCli},
       {"uninstallTool ToolId.brevixCli", "clearPubCache", "uninstallTool ToolId.flutter", "uninstallTool ToolId.git",
        "uninstallTool ToolId.developerMode", "uninstallTool ToolId.commandLineTools", "removeLegacyInstall",
        "persistRecord", "preferences"},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // Each case clears the store and deletes the folders, so they are filled again here; otherwise
    // the checks below would pass without any work done.
    preferences->setBool(QStringLiteral("k"), true);
    ASSERT_TRUE(test::writeFile(dataRoot() + QStringLiteral("/downloads/x.zip"), "zip"));
    ASSERT_TRUE(test::writeFile(state() + QStringLiteral("/tarnwick_installs.json"), "{}"));

    EXPECT_TRUE(run(UninstallChoice{c.tools}).isClean());
    EXPECT_EQ(log, kStops + c.calls);
    EXPECT_FALSE(QFile::exists(dataRoot()));
    // Here the state folder holds nothing but the install record, so it goes as a whole when the
    // CLI is chosen and stays untouched otherwise.
    EXPECT_EQ(QFile::exists(state()), c.stateStays);
    EXPECT_TRUE(preferences->values().isEmpty());
  }
}

TEST_F(UninstallerTest, EveryFailureIsLoggedAndListedAndThePreferencesAreStillCleared) {
  ASSERT_TRUE(test::writeFile(dataRoot() + QStringLiteral("/file"), "x"));
  ASSERT_TRUE(test::writeFile(state() + QStringLiteral("/tarnwick_installs.json"), "{}"));
  // The locks come after the files are written, and they make the two folder steps fail on the
  // real disk rather than through a script.
  test::FolderLock lockData(dataRoot()), lockState(state());
  if (!lockData.locked() || !lockState.locked())
    GTEST_SKIP() << "this file system cannot lock a folder";
  failTools = true;
  pubCacheError = QStringLiteral("the cache is in use");
  legacyError = QStringLiteral("Could not remove the tools an earlier version installed: busy");
  LogCapture capture;

  const UninstallResult result =
      run(UninstallChoice{{ToolId::brevixCli, ToolId::flutter, ToolId::developerMode}});
  // The steps are listed in the order they ran, and a failure does not stop those after it: even
  // with the CLI's removal failing first, the run goes on to the settings folder.
  EXPECT_EQ(result.failedSteps,
            (QStringList{"uninstalling Brevix", "clearing the Dart package cache", "uninstalling Flutter",
                         "turning off Developer Mode", "removing tools from earlier versions",
                         "deleting the Tarnwick support folder", "deleting Brevix's settings"}));
  EXPECT_FALSE(result.isClean());
  // Five attempts, four pauses, for each locked folder; no record is written
  // over a state folder that could not be emptied.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(8, 500ms));
  // The first failed deletion costs four waits and so does the second, which makes the eight
  // above.
  EXPECT_FALSE(log.contains(QStringLiteral("persistRecord")));
  EXPECT_TRUE(preferences->values().isEmpty());
  EXPECT_TRUE(QFile::exists(dataRoot() + QStringLiteral("/file")));

  // One line for each failed step, in the order of failedSteps, so index 1 is the cache and index
  // 5 the support folder.
  ASSERT_EQ(capturedLog.size(), 7);
  // The text returned by clearPubCache() and, in the next check, the message of an exception
  // thrown by uninstallTool() end up in the same form: step name, "failed", reason.
  EXPECT_EQ(capturedLog[1], QStringLiteral("Uninstaller: clearing the Dart package cache failed: the cache is in use"));
  EXPECT_EQ(capturedLog[2], QStringLiteral("Uninstaller: uninstalling Flutter failed: could not remove Flutter"));
  EXPECT_TRUE(capturedLog[5].startsWith(QStringLiteral("Uninstaller: deleting the Tarnwick support folder failed: "
                                                       "Could not delete ") +
                                        dataRoot()))
      << capturedLog[5].toStdString();
}

TEST_F(UninstallerTest, AFolderFreedAfterTwoAttemptsIsDeletedWithoutAFailure) {
  ASSERT_TRUE(test::writeFile(dataRoot() + QStringLiteral("/file"), "x"));
  test::FolderLock lock(dataRoot());
  if (!lock.locked())
    GTEST_SKIP() << "this file system cannot lock a folder";
  // The first attempt fails and wait 1 passes, the second fails and wait 2 unlocks the folder, so
  // the third succeeds. That gives two waits and no failed step.
  onWait = [&](int n) {
    if (n == 2)
      lock.unlock();
  };
  EXPECT_TRUE(run(UninstallChoice{}).isClean());
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
  EXPECT_FALSE(QFile::exists(dataRoot()));
}

TEST_F(UninstallerTest, TheStateFolderKeepsWhatTheInstallScriptMadeAndNothingBehindALink) {
  const QString outside = _dir.path() + QStringLiteral("/outside");
  ASSERT_TRUE(test::writeFile(outside + QStringLiteral("/precious"), "keep"));
  ASSERT_TRUE(test::writeFile(state() + QStringLiteral("/flutter/bin/flutter"), "sdk"));
  ASSERT_TRUE(test::writeFile(state() + QStringLiteral("/env.sh"), "export PATH"));
  ASSERT_TRUE(test::writeFile(state() + QStringLiteral("/tarnwick_installs.json"), "{}"));
  ASSERT_TRUE(test::writeFile(state() + QStringLiteral("/cache/deep/file"), "x"));
  // One link lies directly in the state folder and the next inside a subfolder that is deleted, so
  // both the top level and the recursive removal meet a link to a folder outside.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(state() + "/linked").constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(state() + "/cache/in").constData()), 0);

  // Once the CLI is chosen, the cache, the record and the links must go, while env.sh and the
  // flutter folder stay.
  EXPECT_TRUE(run(UninstallChoice{{ToolId::brevixCli}}).isClean());
  QDir folder(state());
  // System and Hidden widen the listing, so a leftover dot file or a link whose target is gone
  // would be seen too.
  EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name),
            (QStringList{"env.sh", "flutter"}));
  EXPECT_TRUE(QFile::exists(state() + QStringLiteral("/flutter/bin/flutter")));
  // Deleting through either link would have taken this file.
  EXPECT_EQ(test::readFile(outside + QStringLiteral("/precious")), QByteArray("keep"));
  // The scripted persistRecord() is called but writes nothing, which is why tarnwick_installs.json
  // is missing from the folder listing above.
  EXPECT_EQ(log.mid(kStops.size()), (QStringList{"uninstallTool ToolId.brevixCli", "removeLegacyInstall",
                                                 "persistRecord", "preferences"}));

  // Without either, the folder goes whole.
  QDir(state()).removeRecursively();
  // With the record as its sole content, nothing is worth keeping and the folder itself is
  // removed.
  ASSERT_TRUE(test::writeFile(state() + QStringLiteral("/tarnwick_installs.json"), "{}"));
  EXPECT_TRUE(run(UninstallChoice{{ToolId::brevixCli}}).isClean());
  EXPECT_FALSE(QFile::exists(state()));
}

// Both folders the uninstaller owns are links into another place, as when a user moved them to a
// different disk. Neither may cost the user the files at the far end.
TEST_F(UninstallerTest, LinkedFoldersGoAsLinks) {
  const QString target = _dir.path() + QStringLiteral("/elsewhere");
  ASSERT_TRUE(test::writeFile(target + QStringLiteral("/data/file"), "data"));
  ASSERT_TRUE(test::writeFile(target + QStringLiteral("/state/flutter"), "sdk"));
  ASSERT_TRUE(test::writeFile(target + QStringLiteral("/state/other"), "mine"));
  // The parent must exist before the link to the data root can be made in it.
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.local/share")));
  ASSERT_EQ(::symlink(QFile::encodeName(target + "/data").constData(), QFile::encodeName(dataRoot()).constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(target + "/state").constData(), QFile::encodeName(state()).constData()), 0);

  // The data root's link goes; a linked state folder is not emptied through
  // the link.
  EXPECT_EQ(run(UninstallChoice{{ToolId::brevixCli}}).failedSteps, QStringList{"deleting Brevix's settings"});
  // isSymLink() looks at the link itself, while the next check shows that its target kept its
  // file.
  EXPECT_FALSE(QFileInfo(dataRoot()).isSymLink());
  EXPECT_EQ(test::readFile(target + QStringLiteral("/data/file")), QByteArray("data"));
  // In a real state folder "other" would be deleted, so finding it here shows that the step
  // stopped before it touched any content.
  EXPECT_EQ(test::readFile(target + QStringLiteral("/state/flutter")), QByteArray("sdk"));
  EXPECT_EQ(test::readFile(target + QStringLiteral("/state/other")), QByteArray("mine"));
}

// A relative path would be looked up in the process's current folder. The test makes such a folder
// with files at exactly those places, then expects them untouched.
TEST_F(UninstallerTest, RelativeHomesDeleteNothingInTheCurrentFolder) {
  const QString cwd = _dir.path() + QStringLiteral("/cwd");
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(test::writeFile(cwd + QStringLiteral("/rel/.local/share/dev.brevix.tarnwick/f"), "x"));
  ASSERT_TRUE(test::writeFile(cwd + QStringLiteral("/rel/.brevix/f"), "x"));
  ASSERT_TRUE(test::writeFile(cwd + QStringLiteral("/data/dev.brevix.tarnwick/f"), "x"));
  // This copy lies in the proper home. The second run has to delete it, which tells ignoring a
  // relative XDG_DATA_HOME apart from doing nothing.
  ASSERT_TRUE(test::writeFile(dataRoot() + QStringLiteral("/f"), "x"));
  ASSERT_TRUE(QDir::setCurrent(cwd));

  LogCapture capture;
  // The home itself is relative here, so both folder steps are refused and listed as failed.
  const UninstallResult relativeHome = run(UninstallChoice{{ToolId::brevixCli}}, pathsFor(QStringLiteral("rel")));
  const UninstallResult relativeDataHome = run(
      UninstallChoice{}, pathsFor(home, Environment{{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data")}}));
  // The current folder belongs to the whole process, so it is put back before the checks and
  // before other tests run.
  QDir::setCurrent(previous);

  EXPECT_EQ(relativeHome.failedSteps, (QStringList{"deleting the Tarnwick support folder", "deleting Brevix's settings"}));
  EXPECT_TRUE(capturedLog.contains(QStringLiteral("Uninstaller: deleting the Tarnwick support folder failed: "
                                                  "rel/.local/share/dev.brevix.tarnwick is not a Tarnwick folder, so "
                                                  "it was not deleted.")))
      << capturedLog.join(u'\n').toStdString();
  // A relative XDG_DATA_HOME is no failure: the run falls back to .local/share in the home and
  // deletes the support folder there.
  EXPECT_TRUE(relativeDataHome.isClean());
  EXPECT_FALSE(QFile::exists(dataRoot()));
  for (const char *kept : {"/rel/.local/share/dev.brevix.tarnwick/f", "/rel/.brevix/f", "/data/dev.brevix.tarnwick/f"})
    EXPECT_TRUE(QFile::exists(cwd + QLatin1String(kept))) << kept;
}

// Tries a parent of the owned folders, a stranger beside them and a folder inside one of them.
// Lying near or within an owned folder is not enough to be deleted.
TEST_F(UninstallerTest, OnlyTheStudiosOwnFoldersAreDeleted) {
  ASSERT_TRUE(test::writeFile(home + QStringLiteral("/work/f"), "x"));
  ScriptedToolchain scripted(pathsFor(home), log);
  Uninstaller u = uninstaller(scripted);
  // Neither .local/share nor .brevix/flutter exists in this test, yet both are refused. So a
  // foreign path is turned down even when missing, unlike the missing data root at the end.
  for (const QString &folder : {home, home + QStringLiteral("/work"), home + QStringLiteral("/.local/share"),
                                home + QStringLiteral("/.brevix/flutter")}) {
    try {
      test::awaitTask(u.deleteDirectory(folder));
      // Records the failure without leaving the test, so the remaining folders are tried as well.
      ADD_FAILURE() << "deleted " << folder.toStdString();
    } catch (const FileSystemException &e) {
      EXPECT_EQ(e.message(), folder + QStringLiteral(" is not a Tarnwick folder, so it was not deleted."));
    }
  }
  EXPECT_TRUE(QFile::exists(home + QStringLiteral("/work/f")));
  // A missing own folder counts as deleted.
  test::awaitTask(u.deleteDirectory(dataRoot()));
}

TEST_F(UninstallerTest, AnUnreadablePreferencesStoreFailsItsStep) {
  // An empty pointer makes opener() throw PreferencesError. That must end as a failed step in the
  // result, not as an exception out of run().
  preferences.reset();
  EXPECT_EQ(run(UninstallChoice{}).failedSteps, QStringList{"clearing preferences"});
}

} // namespace
} // namespace tarnwick
