/*
 * Runs a project session against real folders under the test root, with an in-memory preferences
 * store and a scripted folder chooser. Opening a path checks the folder, then updates the open
 * project and the recent list, writes the list to the store and emits changed. The tests drive
 * these coroutines to their end with awaitTask and then compare the session's state, the store's
 * content and the number of signals. That count matters as much as the state, because it shows
 * which calls stay silent.
 */
#include "app/session/project_session.h"

#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using test::awaitTask;

// The indented "brevix:" line is what makes this package count as a project.
const QByteArray kServerPubspec = "name: shop_server\ndependencies:\n  brevix: ^2.0.0\n";

// mkpath creates missing parents and also succeeds when the folder exists, so a test may call this
// again just to get the same path.
QString folder(const QString &relative) {
  const QString path = test::testRoot() + "/" + relative;
  QDir().mkpath(path);
  return path;
}

QString package(const QString &relative, const QByteArray &pubspec = kServerPubspec) {
  const QString path = folder(relative);
  EXPECT_TRUE(test::writeFile(path + "/pubspec.yaml", pubspec));
  return path;
}

// Plays the folder dialog: it records each request and returns the answer set beforehand, where
// nullopt means the user cancelled. The function it hands out captures this, so the Chooser must
// stay in place for as long as the session may call it.
struct Chooser {
  QStringList labels;
  QList<std::optional<QString>> initialFolders;
  std::optional<QString> answer;
  FolderChooser function() {
    return [this](QString label, std::optional<QString> initial) -> QCoro::Task<std::optional<QString>> {
      labels.append(label);
      initialFolders.append(initial);
      const std::optional<QString> chosen = answer;
      co_return chosen;
    };
  }
};

class ProjectSessionTest : public ::testing::Test {
protected:
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  Chooser chooser;
  // Declared after store and chooser because its callbacks reach into both. Members are destroyed
  // in reverse order, so the session goes first. The test and the session share one store object,
  // which lets tests inspect what was written.
  ProjectSession session{[this] { return store; }, chooser.function()};
  struct Counter {
    int count = 0;
    int size() const { return count; }
  } notified;

  void SetUp() override {
    QObject::connect(&session, &ProjectSession::changed, &session, [this] { ++notified.count; });
  }
};

// A folder qualifies through its own pubspec or through one in a direct subfolder. "shop" has none
// itself but is opened as the project, not the server package inside it. "shops" fails because the
// packages lie two levels down.
TEST_F(ProjectSessionTest, OpensTheFolderThatHoldsAPackage) {
  const QString shop = folder("shops/shop");
  package("shops/shop/shop_server");
  package("shops/shop/shop_client", "name: shop_client\ndependencies:\n  brevix_client: 2.0.0\n");
  package("shops/shop/shop_app", "name: shop_app\n");
  struct Case {
    QString picked;
    std::optional<QString> project;
    std::optional<QString> error;
  } cases[] = {
      {shop, shop, std::nullopt},
      {shop + "/shop_server", shop + "/shop_server", std::nullopt},
      {shop + "/../shop/./", shop, std::nullopt},
      // Fails; the project opened before stays open.
      {folder("shops"), shop, "Not a Brevix project. Open a folder with a pubspec that depends on brevix."},
      {shop + "/missing", shop, "Not a Brevix project. Open a folder with a pubspec that depends on brevix."},
  };
  int notifications = 0;
  // The rows run in order on one session, so a failing row expects the project from the row
  // before. Each attempt emits one signal, failed ones included, since the error text changes what
  // is shown.
  for (const Case &c : cases) {
    awaitTask(session.openPath(c.picked));
    EXPECT_EQ(session.projectPath(), c.project) << c.picked.toStdString();
    EXPECT_EQ(session.openError(), c.error) << c.picked.toStdString();
    EXPECT_EQ(notified.size(), ++notifications) << c.picked.toStdString();
  }
}

// The key has to match in exact case, at whatever indent. "brevix_test" is not among the accepted
// keys, and "name: brevix_demo" has the word in its value, not in its key.
TEST_F(ProjectSessionTest, KnowsAPackageByItsFrameworkKeyLine) {
  struct Case {
    QByteArray pubspec;
    bool project;
  } cases[] = {
      {"name: shop\ndependencies:\n  brevix: ^2.0.0\n", true},
      {"name: shop\ndependencies:\n    brevix_cli: any\n", true},
      {"brevix_client: 1\n", true},
      {"name: shop\ndependencies:\n  brevix_test: 1.0.0\n", false},
      {"name: brevix_demo\n", false},
      {"name: shop\ndependencies:\n  Brevix: 1\n", false},
  };
  int index = 0;
  for (const Case &c : cases) {
    // Each row gets its own folder. A failed open leaves the previous project in place, so only a
    // path used once can tell whether this row was accepted.
    const QString dir = package(QStringLiteral("rule/%1").arg(index++), c.pubspec);
    awaitTask(session.openPath(dir));
    EXPECT_EQ(session.projectPath() == dir, c.project) << c.pubspec.constData();
  }
}

// The link points to a valid package, so the link alone is the reason for the refusal: subfolders
// reached through one are not searched.
TEST_F(ProjectSessionTest, ALinkedSubFolderIsNoFolder) {
  const QString linking = folder("linking");
  ASSERT_TRUE(QFile::link(package("linked/server"), linking + "/server"));
  awaitTask(session.openPath(linking));
  EXPECT_EQ(session.projectPath(), std::nullopt);
  EXPECT_TRUE(session.openError());
}

// Opening p0 to p5 leaves p5, p4, p3, p2 and p1; p0 falls off the end. The store must hold the
// same list as the session.
TEST_F(ProjectSessionTest, KeepsTheFiveNewestRecentsNewestFirst) {
  QStringList opened;
  for (int i = 0; i < 6; ++i) {
    opened.prepend(package(QStringLiteral("recents/p%1").arg(i)));
    awaitTask(session.openPath(opened.first()));
  }
  const QStringList newest = opened.mid(0, 5);
  EXPECT_EQ(session.recents(), newest);
  EXPECT_EQ(store->getStringList("recent_projects"), newest);
  // Opening one again moves it to the front and notifies.
  const int before = notified.size();
  // opened[3] is p2, so the list becomes p2, p5, p4, p3, p1. The path is moved rather than added
  // again, and nothing drops out.
  awaitTask(session.openPath(opened[3]));
  EXPECT_EQ(session.recents(), (QStringList{opened[3], opened[0], opened[1], opened[2], opened[4]}));
  EXPECT_EQ(notified.size(), before + 1);
}

// Windows paths are compared without regard to case, so the new spelling replaces the old entry.
// On Linux the two spellings are different folders and both stay. The host is passed in as an
// argument, so both rules can be tested on one machine.
TEST(ProjectSessionRecents, SamePathFollowsTheHost) {
  const HostPlatform windows(HostOs::windows);
  const HostPlatform linux(HostOs::linux);
  const QStringList recents{"C:\\Other", "C:\\Work\\Shop"};
  EXPECT_EQ(detail::rememberedRecents(recents, "c:\\work\\shop", windows), (QStringList{"c:\\work\\shop", "C:\\Other"}));
  EXPECT_EQ(detail::rememberedRecents({"/w/Shop"}, "/w/shop", linux), (QStringList{"/w/shop", "/w/Shop"}));
}

TEST_F(ProjectSessionTest, TheNewestOpenWins) {
  const QString first = package("race/first");
  const QString second = package("race/second");
  // Both opens are started before either is awaited. The older one finds itself overtaken and ends
  // without touching the project, the recent list or the signal count, even though it is awaited
  // last.
  QCoro::Task<void> older = session.openPath(first);
  QCoro::Task<void> newer = session.openPath(second);
  awaitTask(std::move(newer));
  awaitTask(std::move(older));
  EXPECT_EQ(session.projectPath(), second);
  EXPECT_EQ(session.recents(), QStringList{second});
  EXPECT_EQ(notified.size(), 1);
}

// The exception from the failed write reaches the caller, but the project is already set and
// announced, so listeners don't keep showing the old one.
TEST_F(ProjectSessionTest, AFailedStoreStillTellsOfTheNewProject) {
  store->failWrites = true;
  const QString dir = package("store/p");
  EXPECT_THROW(awaitTask(session.openPath(dir)), PreferencesError);
  EXPECT_EQ(session.projectPath(), dir);
  EXPECT_EQ(notified.size(), 1);
}

// This differs from a folder that is no project: the error goes to the caller as an exception, and
// the session keeps no error text and emits nothing.
TEST_F(ProjectSessionTest, AFileSystemErrorPassesThroughSilently) {
  const QString dir = folder("broken");
  QDir().mkpath(dir + "/pubspec.yaml"); // cannot be read as a file
  EXPECT_THROW(awaitTask(session.openPath(dir)), AppException);
  EXPECT_EQ(session.openError(), std::nullopt);
  EXPECT_EQ(session.projectPath(), std::nullopt);
  EXPECT_EQ(notified.size(), 0);
}

TEST_F(ProjectSessionTest, PicksWithTheChooser) {
  // No answer is set yet, so this is a cancelled dialog: the chooser is asked, but the session
  // stays as it was and emits nothing.
  awaitTask(session.openProjectPicker());
  EXPECT_EQ(session.projectPath(), std::nullopt);
  EXPECT_EQ(notified.size(), 0);
  chooser.answer = package("picked");
  awaitTask(session.openProjectPicker());
  EXPECT_EQ(session.projectPath(), chooser.answer);
  EXPECT_EQ(chooser.labels, (QStringList{"Open Project", "Open Project"}));
  EXPECT_EQ(chooser.initialFolders, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
}

// Uses the same session through the narrower interface. The three signals come from the failed
// open, the successful open and the clearing. The cancelled picker at the end adds none, and a
// successful open removes the earlier error text.
TEST_F(ProjectSessionTest, IsTheStartPagesRecentProjectsView) {
  RecentProjectsView &view = session;
  awaitTask(view.openPath(folder("view/empty")));
  EXPECT_EQ(view.openError(), "Not a Brevix project. Open a folder with a pubspec that depends on brevix.");
  const QString project = package("view/p");
  awaitTask(view.openPath(project));
  EXPECT_EQ(view.openError(), std::nullopt);
  EXPECT_EQ(view.recents(), QStringList{project});
  awaitTask(view.clearRecents());
  EXPECT_TRUE(view.recents().isEmpty());
  awaitTask(view.openProjectPicker());
  EXPECT_EQ(chooser.labels, QStringList{"Open Project"});
  EXPECT_EQ(notified.size(), 3);
}

// The suggested folder is passed to the chooser while it exists and replaced by nullopt once it
// has been removed. The choice is just returned: no project is opened and no signal is sent.
TEST_F(ProjectSessionTest, PickDirectoryStartsOnlyInAFolderThatExists) {
  const QString parent = folder("pick/parent");
  chooser.answer = folder("pick/chosen");
  EXPECT_EQ(awaitTask(session.pickDirectory(parent)), chooser.answer);
  QDir(parent).removeRecursively();
  EXPECT_EQ(awaitTask(session.pickDirectory(parent)), chooser.answer);
  awaitTask(session.pickDirectory(std::nullopt));
  EXPECT_EQ(chooser.labels, (QStringList{"Choose", "Choose", "Choose"}));
  EXPECT_EQ(chooser.initialFolders, (QList<std::optional<QString>>{parent, std::nullopt, std::nullopt}));
  EXPECT_EQ(notified.size(), 0);
}

TEST_F(ProjectSessionTest, ClosesAndClearsOnlyWhatThereIs) {
  store->failWrites = true;
  session.closeProject();
  awaitTask(session.clearRecents()); // would throw had it written
  EXPECT_EQ(notified.size(), 0);

  store->failWrites = false;
  // Closing the project leaves the recent list alone, which is why clearing it afterwards still
  // has something to do. Open, close and clear make three signals.
  awaitTask(session.openPath(package("close/p")));
  session.closeProject();
  EXPECT_EQ(session.projectPath(), std::nullopt);
  awaitTask(session.clearRecents());
  EXPECT_EQ(session.recents(), QStringList{});
  EXPECT_EQ(store->getStringList("recent_projects"), QStringList{});
  EXPECT_EQ(notified.size(), 3);
}

// Loading emits a signal even when the store is empty and nothing changed, so two loads give two.
TEST_F(ProjectSessionTest, LoadsTheStoredListsAndNotifies) {
  awaitTask(session.loadRecents());
  EXPECT_EQ(session.recents(), QStringList{});
  EXPECT_EQ(session.newProjectDirectory(), std::nullopt);
  store->setStringList("recent_projects", {"/a", "/b"});
  store->setString("new_project_directory", "/new");
  awaitTask(session.loadRecents());
  EXPECT_EQ(session.recents(), (QStringList{"/a", "/b"}));
  EXPECT_EQ(session.newProjectDirectory(), "/new");
  EXPECT_EQ(notified.size(), 2);
}

// Walks the order of preference from the bottom up: the current directory when the home folder is
// missing, then the home folder, then the parent of the open project, and first of all the folder
// the user chose.
TEST_F(ProjectSessionTest, SuggestsTheFirstExistingFolder) {
  const QString home = qEnvironmentVariable("HOME");
  EXPECT_EQ(session.suggestedNewProjectDirectory(), home);
  {
    test::EnvGuard noHome("HOME", QFile::encodeName(test::testRoot() + "/no-home"));
    EXPECT_EQ(session.suggestedNewProjectDirectory(), QDir::currentPath());
  }
  const QString project = package("suggest/parent/p");
  awaitTask(session.openPath(project));
  EXPECT_EQ(session.suggestedNewProjectDirectory(), folder("suggest/parent"));

  const QString chosen = folder("suggest/chosen");
  awaitTask(session.setNewProjectDirectory(chosen));
  EXPECT_EQ(store->getString("new_project_directory"), chosen);
  EXPECT_EQ(session.suggestedNewProjectDirectory(), chosen);
  store->failWrites = true;
  awaitTask(session.setNewProjectDirectory(chosen)); // unchanged: nothing written
  // The write fails, but the session has already taken the new value. Had it kept the old one,
  // which still exists, the last check would get that folder instead of the project's parent.
  EXPECT_THROW(awaitTask(session.setNewProjectDirectory(chosen + "/gone")), PreferencesError);
  store->failWrites = false;
  // A stored folder that no longer exists is passed over.
  EXPECT_EQ(session.suggestedNewProjectDirectory(), folder("suggest/parent"));
}

} // namespace
} // namespace tarnwick
