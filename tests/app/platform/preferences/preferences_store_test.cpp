/*
 * Checks that the file-backed and the in-memory preferences store give the same typed answers. One
 * pair of helpers serves both: fill() writes strings, lists, a bool and an integer, and
 * expectFilled() reads them back and also asks for wrong kinds. The file-backed round trip opens
 * the same path with a second store, so what it sees came through the file. The remaining tests
 * cover the file's mode, failures that surface as PreferencesError, and the replaceable opener,
 * which is shared state that its test has to put back.
 */
#include "app/platform/preferences/preferences_store.h"

#include "tests/support/test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tarnwick;

namespace {

void fill(PreferencesStore &store) {
  store.setString(QStringLiteral("theme_mode"), QStringLiteral("dark"));
  // The single element holds a comma and a space, so a store that joined lists with ", " would
  // read back two elements and fail.
  store.setStringList(QStringLiteral("recent_projects"), {QStringLiteral("/a, b")});
  store.setStringList(QStringLiteral("empty"), {});
  store.setBool(QStringLiteral("setup.flutter_notice_seen"), true);
  // 1 << 42 is 4398046511104, too big for 32 bits, so narrowing anywhere on the way would show.
  // The cast comes before the shift because shifting a 32-bit int that far is undefined.
  store.setInt(QStringLiteral("linux.updates.last_check"), qint64(1) << 42);
}

void expectFilled(const PreferencesStore &store) {
  EXPECT_EQ(store.getString(QStringLiteral("theme_mode")), QStringLiteral("dark"));
  EXPECT_EQ(store.getStringList(QStringLiteral("recent_projects")), QStringList{QStringLiteral("/a, b")});
  // A stored empty list has to stay distinct from a missing key, which reads as none.
  EXPECT_EQ(store.getStringList(QStringLiteral("empty")), QStringList{});
  EXPECT_EQ(store.getBool(QStringLiteral("setup.flutter_notice_seen")), true);
  EXPECT_EQ(store.getInt(QStringLiteral("linux.updates.last_check")), qint64(1) << 42);
  // Another kind than asked for, or nothing stored: none.
  EXPECT_EQ(store.getBool(QStringLiteral("theme_mode")), std::nullopt);
  EXPECT_EQ(store.getString(QStringLiteral("recent_projects")), std::nullopt);
  EXPECT_EQ(store.getInt(QStringLiteral("setup.flutter_notice_seen")), std::nullopt);
  EXPECT_EQ(store.getString(QStringLiteral("missing")), std::nullopt);
}

} // namespace

TEST(PreferencesStore, SettingsFileKeepsEveryKindAcrossOpens) {
  QTemporaryDir dir;
  // The "nested" folder does not exist yet, so the first write has to create it.
  const QString path = dir.filePath(QStringLiteral("nested/preferences.json"));
  {
    SettingsPreferencesStore store(path);
    fill(store);
  }
  SettingsPreferencesStore reopened(path);
  expectFilled(reopened);
  // What a later run reads: the file itself keeps the kinds.
  const QJsonObject file = QJsonDocument::fromJson(test::readFile(path)).object();
  EXPECT_TRUE(file.value(QStringLiteral("recent_projects")).isArray());
  EXPECT_TRUE(file.value(QStringLiteral("empty")).isArray());
  EXPECT_TRUE(file.value(QStringLiteral("setup.flutter_notice_seen")).isBool());
  EXPECT_EQ(file.value(QStringLiteral("linux.updates.last_check")).toInteger(), qint64(1) << 42);

  reopened.remove(QStringLiteral("theme_mode"));
  // A new store on the same path shows that the removal reached the file and not just the memory
  // of `reopened`.
  EXPECT_FALSE(SettingsPreferencesStore(path).containsKey(QStringLiteral("theme_mode")));
  reopened.clear();
  EXPECT_FALSE(SettingsPreferencesStore(path).containsKey(QStringLiteral("recent_projects")));
}

TEST(PreferencesStore, TheFileIsTheUsersAlone) {
  // Under umask 022 a file created with 0666 would end up 0644, so finding 0600 means the store
  // narrows the mode itself.
  test::UmaskGuard umask(022);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("preferences.json"));
  SettingsPreferencesStore store(path);
  store.setStringList(QStringLiteral("recent_projects"), {QStringLiteral("/secret/project")});
  EXPECT_EQ(test::fileMode(path), 0600);
  // An older file's wider mode goes with the next write, by each way of writing.
  for (const auto &write : std::vector<std::function<void()>>{
           [&] { store.setBool(QStringLiteral("seen"), true); }, [&] { store.remove(QStringLiteral("seen")); },
           [&] { store.clear(); }}) {
    // Widens the file to 0644 before each round, so every way of writing has to narrow it again by
    // itself.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    write();
    EXPECT_EQ(test::fileMode(path), 0600);
  }
}

TEST(PreferencesStore, MemoryStoreBehavesTheSame) {
  MemoryPreferencesStore store;
  fill(store);
  expectFilled(store);
  store.clear();
  EXPECT_TRUE(store.values().isEmpty());
}

TEST(PreferencesStore, OpeningAndWritingCanFail) {
  QTemporaryDir dir;
  const QString broken = dir.filePath(QStringLiteral("broken.json"));
  ASSERT_TRUE(test::writeFile(broken, "{not json"));
  EXPECT_THROW(SettingsPreferencesStore store(broken), PreferencesError);

  // A file where the folder should be: the write cannot land.
  ASSERT_TRUE(test::writeFile(dir.filePath(QStringLiteral("blocker")), "x"));
  // Opening sits outside EXPECT_THROW: it has to succeed here, and only the write may throw.
  SettingsPreferencesStore blocked(dir.filePath(QStringLiteral("blocker/preferences.json")));
  EXPECT_THROW(blocked.setBool(QStringLiteral("k"), true), PreferencesError);

  MemoryPreferencesStore memory;
  memory.failWrites = true;
  EXPECT_THROW(memory.setString(QStringLiteral("k"), QStringLiteral("v")), PreferencesError);
}

TEST(PreferencesStore, OpenerCanBeReplacedAndRestored) {
  auto memory = std::make_shared<MemoryPreferencesStore>();
  setPreferencesOpener([memory] { return memory; });
  EXPECT_EQ(openPreferences(), memory);
  // A null opener brings back the default one; without this, later callers in the process would
  // still get the memory store.
  setPreferencesOpener(nullptr);
  auto store = openPreferences();
  ASSERT_NE(dynamic_cast<SettingsPreferencesStore *>(store.get()), nullptr);
  // The test main's private HOME keeps the real file out of the user's folders.
  EXPECT_TRUE(dynamic_cast<SettingsPreferencesStore *>(store.get())->filePath().startsWith(test::testRoot()));
}
