/*
 * Resolves project dependencies with scripted dart and flutter tools over package trees in a
 * temporary directory, and separately checks how a code is picked out of a server message.
 * package() and packageConfig() lay out the files, and resolve() runs the resolution and turns an
 * exception into text. Tests compare that text with the fetches the tools recorded and the
 * messages in the log. The scripted tools write no package configuration, so a test whose
 * resolution is to reach the framework package must create one first.
 */
#include "app/dev_server/project_dependencies.h"
#include "app/dev_server/registration_code.h"

#include "tests/app/dev_server/dev_fixture.h"
#include "tests/support/await_task.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using test::awaitTask;

const QByteArray kDartPubspec = "name: p\ndependencies:\n  brevix: ^1.0.0\n";
// The Flutter SDK dependency is what makes a package be fetched with `flutter` and not `dart`.
const QByteArray kFlutterPubspec = "name: app\ndependencies:\n  flutter:\n    sdk: flutter\n";

class ProjectDependenciesTest : public ::testing::Test {
protected:
  QTemporaryDir dir{test::testRoot() + "/deps-XXXXXX"};
  test::FakeTools tools = test::writeFakeTools(dir.filePath("bin"));
  RunnerLog log;

  QString project(const QString &relative = "proj") const { return dir.filePath(relative); }
  // Only a folder with a pubspec.yaml counts as a package, so this file alone is enough to have a
  // folder fetched.
  void package(const QString &relative, const QByteArray &pubspec = kDartPubspec) const {
    ASSERT_TRUE(test::writeFile(dir.filePath(relative) + "/pubspec.yaml", pubspec));
  }
  // A package configuration in `root` whose framework entry has `rootUri`,
  // and the framework package at brevix_pkg below the root.
  void packageConfig(const QString &root, const QByteArray &rootUri = "\"../brevix_pkg\"") const {
    // `rootUri` is inserted as raw JSON, so callers supply the quotes and can also pass a number
    // such as 7. A relative address is taken from the .dart_tool folder, so "../brevix_pkg" leads
    // to brevix_pkg directly below `root`. The "meta" entry comes first so that the framework has
    // to be found by name.
    ASSERT_TRUE(test::writeFile(root + "/.dart_tool/package_config.json",
                                "{\"configVersion\":2,\"packages\":[{\"name\":\"meta\",\"rootUri\":\"x\"},"
                                "{\"name\":\"brevix\",\"rootUri\":" + rootUri + "}]}"));
    ASSERT_TRUE(test::writeFile(root + "/brevix_pkg/lib/brevix.dart", "library brevix;\n"));
  }
  // Returns the exception's text, or a null QString on success, which compares equal to "". By
  // default nothing is cancelled and the fixture's own toolchain is used.
  QString resolve(const QString &path, std::function<bool()> cancelled = [] { return false; },
                  std::optional<Toolchain> toolchain = std::nullopt) {
    try {
      awaitTask(resolveProjectDependencies(path, cancelled, &log, toolchain.value_or(tools.toolchain())));
    } catch (const std::exception &error) {
      return errorText(error);
    }
    return {};
  }
  // An unsorted listing follows the file system and can differ between machines, so tests read the
  // expected order from disk and do not write it down.
  QStringList listed(const QString &folder) const {
    QStringList out;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
      if (QFileInfo::exists(entry.filePath() + "/pubspec.yaml"))
        out << entry.fileName();
    return out;
  }
};

TEST_F(ProjectDependenciesTest, FetchesEverySubPackageInListingOrder) {
  package("proj/server");
  package("proj/client");
  package("proj/app", kFlutterPubspec);
  package("proj/.hidden");
  // brevix_pkg ends up inside the project too, but it has no pubspec.yaml and so is not among the
  // packages fetched.
  packageConfig(project());
  EXPECT_EQ(resolve(project()), "");
  QStringList expectedFetches, expectedRecords;
  for (const QString &name : listed(project())) {
    if (name.startsWith('.'))
      continue;
    const QString tool = name == "app" ? "flutter" : "dart";
    expectedFetches << tool + " " + project() + "/" + name;
    expectedRecords << tool + " pub get (" + name + ")";
  }
  EXPECT_EQ(tools.fetches(), expectedFetches);
  const QStringList messages = test::logMessages(log);
  QStringList pubGets;
  // The log also holds the tools' own output, so the records of the fetches are picked out before
  // their order is compared.
  for (const QString &message : messages)
    if (message.contains(" pub get ("))
      pubGets << message;
  EXPECT_EQ(pubGets, expectedRecords);
  // Output of both streams, blank lines left out.
  EXPECT_TRUE(messages.contains("Resolving dependencies in server..."));
  EXPECT_TRUE(messages.contains("2 packages have newer versions incompatible with dependency constraints."));
  EXPECT_FALSE(messages.contains(""));
  EXPECT_FALSE(messages.contains("  "));
  EXPECT_EQ(messages.last(), "Resolved package:brevix → " + project() + "/brevix_pkg");
}

TEST_F(ProjectDependenciesTest, AWorkspaceIsFetchedOnceAtItsRoot) {
  package("ws", "name: ws\nworkspace:\n  - proj\n  - app\n");
  package("ws/proj");
  package("ws/app", kFlutterPubspec);
  // The configuration belongs to the workspace root, where the fetch runs, although the folder
  // being resolved is a member. `flutter` is used for the whole workspace because one member, app,
  // needs it.
  packageConfig(dir.filePath("ws"));
  EXPECT_EQ(resolve(dir.filePath("ws/proj")), "");
  EXPECT_EQ(tools.fetches(), QStringList{"flutter " + dir.filePath("ws")});
  const QStringList messages = test::logMessages(log);
  EXPECT_EQ(messages.first(), "Dart workspace: ws");
  EXPECT_TRUE(messages.contains("flutter pub get (ws)"));
}

TEST_F(ProjectDependenciesTest, NothingToFetch) {
  QDir().mkpath(project() + "/empty");
  EXPECT_EQ(resolve(project()), "");
  EXPECT_TRUE(tools.fetches().isEmpty());
  // This is the whole log: with nothing fetched there is no check of the framework package, so the
  // missing configuration is not an error.
  EXPECT_EQ(test::logMessages(log), QStringList{"No pubspec.yaml packages found under the project."});
}

TEST_F(ProjectDependenciesTest, AFailedFetchEndsTheResolution) {
  package("proj");
  package("proj/a");
  // The scripted fetch ends with the exit code written in this file. The project itself comes
  // before its sub-folders, so its failure keeps proj/a from being fetched.
  ASSERT_TRUE(test::writeFile(project() + "/.exit", "3"));
  EXPECT_EQ(resolve(project()), "Exception: pub get failed in proj (exit 3). See the server log — the first "
                                "run needs a network connection.");
  EXPECT_EQ(tools.fetches(), QStringList{"dart " + project()});
}

TEST_F(ProjectDependenciesTest, ToolsThatCannotRun) {
  package("proj");
  // This toolchain has no Flutter, and the resolution stops with its reason even though the only
  // package is a plain Dart one.
  EXPECT_EQ(resolve(project(), [] { return false; }, tools.toolchain(false)),
            "Exception: " + *tools.toolchain(false).unavailableReason(ToolId::flutter));
  // The toolchain still offers dart, so the error comes from starting a file that is gone. Its
  // wording is the system's, hence the partial match.
  QFile::remove(tools.path("dart"));
  const QString error = resolve(project());
  EXPECT_TRUE(error.startsWith("Exception: ")) << error.toStdString();
  EXPECT_TRUE(error.contains("No such file")) << error.toStdString();
}

TEST_F(ProjectDependenciesTest, CancelledBetweenFetches) {
  package("proj/a");
  package("proj/b");
  package("proj/c");
  const QStringList order = listed(project());
  // The second package in listing order is made to hang, which gives the test a known moment, with
  // one fetch done and one running, at which to cancel.
  ASSERT_TRUE(test::writeFile(project() + "/" + order[1] + "/.hang", ""));
  bool cancelled = false;
  bool finished = false;
  QString error;
  // The coroutine uses the lambda's captures for as long as it runs, so `run` and the variables it
  // refers to must live until `finished` is set.
  auto run = [&]() -> QCoro::Task<void> {
    try {
      const auto isCancelled = [&] { return cancelled; };
      QCoro::Task<void> resolving = resolveProjectDependencies(project(), isCancelled, &log, tools.toolchain());
      co_await std::move(resolving);
    } catch (const std::exception &e) {
      error = errorText(e);
    }
    finished = true;
  };
  // Not awaited: QCoro starts the task at once and it goes on in the event loop while the test
  // waits below.
  run();
  ASSERT_TRUE(test::waitUntil([&] { return tools.fetches().size() == 2; }));
  // Set while the second fetch is still running. Cancelling does not interrupt that fetch; it only
  // prevents the third, and the resolution ends without an error.
  cancelled = true;
  ASSERT_TRUE(test::writeFile(project() + "/" + order[1] + "/.release", ""));
  ASSERT_TRUE(test::waitUntil([&] { return finished; }));
  EXPECT_EQ(error, "");
  EXPECT_EQ(tools.fetches().size(), 2);
  // The second fetch ran to its end: its last line is logged.
  EXPECT_EQ(test::logMessages(log).count("Got dependencies!"), 2);
}

TEST_F(ProjectDependenciesTest, FrameworkPackageCheck) {
  const QString root = project();
  const QString missing = root + "/gone";
  // Each case writes its configuration in `prepare`, after the project has been made anew. The
  // entry 1 in the "no framework entry" list shows that something other than an object is passed
  // over. An empty `expected` means success, except for "not JSON", which is compared separately.
  struct Case {
    const char *what;
    std::function<void()> prepare;
    QString expected;
  } cases[] = {
      {"no package configuration", [] {}, "Exception: Missing .dart_tool/package_config.json under " + root +
                                              " after pub get. Try opening the workspace root folder."},
      {"not JSON", [&] { test::writeFile(root + "/.dart_tool/package_config.json", "{"); }, ""},
      {"no packages list", [&] { test::writeFile(root + "/.dart_tool/package_config.json", "{\"packages\":3}"); },
       "Exception: package_config.json has no packages list"},
      {"no framework entry",
       [&] { test::writeFile(root + "/.dart_tool/package_config.json", "{\"packages\":[1,{\"name\":\"x\"}]}"); },
       "Exception: package:brevix is not in package_config.json. Check that the server pubspec depends on "
       "brevix and pub get succeeded (network required on first run)."},
      {"empty root", [&] { packageConfig(root, "\"\""); }, "Exception: package:brevix has an empty rootUri"},
      {"root not text", [&] { packageConfig(root, "7"); },
       "Exception: Invalid package_config.json: rootUri of package:brevix is not text"},
      {"missing folder", [&] { packageConfig(root, "\"file://" + missing.toUtf8() + "\""); },
       "Exception: package:brevix points to a missing directory:\n  " + missing +
           "\nDelete the project .dart_tool folders and try again."},
      {"incomplete", [&] {
         // Writes the complete package first, then removes its library file, so that the folder
         // exists and only its content is at fault.
         packageConfig(root, "\"../brevix_pkg\"");
         QFile::remove(root + "/brevix_pkg/lib/brevix.dart");
       },
       "Exception: package:brevix is incomplete (missing lib/brevix.dart) at:\n  " + root + "/brevix_pkg"},
      {"file address", [&] { packageConfig(root, "\"file://" + root.toUtf8() + "/brevix_pkg\""); }, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Files from the previous case would otherwise still be there, for example the library file
    // that the "incomplete" case needs to be missing.
    QDir(root).removeRecursively();
    package("proj");
    c.prepare();
    const QString error = resolve(root);
    // The rest of this message comes from the JSON parser, so only its beginning is compared.
    if (QString(c.what) == "not JSON")
      EXPECT_TRUE(error.startsWith("Exception: Invalid package_config.json: ")) << error.toStdString();
    else
      EXPECT_EQ(error.toStdString(), c.expected.toStdString());
  }
}

TEST(RegistrationCode, FoundInServerMessages) {
  // The kind of code must be named: login, registration or password reset, in either letter case.
  // Angle brackets around the code and a space before the colon are accepted. A code needs four
  // characters, so "abc" is refused and "abcd" found, and it may contain a hyphen but not start
  // with one. Where a message holds two codes, the first is returned.
  const std::pair<const char *, std::optional<QString>> cases[] = {
      {"Login code for ada@example.com: <AB12-cd>", QString("AB12-cd")},
      {"[auth] REGISTRATION CODE FOR bob@x.org : 9f3k2", QString("9f3k2")},
      {"Password  reset code for carol: abcd then more", QString("abcd")},
      {"Login code for dave: abc", std::nullopt},
      {"Login code for eve: -abcd", std::nullopt},
      {"code for frank: abcd", std::nullopt},
      {"registration code for a: 1111 and login code for b: 2222", QString("1111")},
  };
  for (const auto &[message, expected] : cases)
    EXPECT_EQ(findRegistrationCode(message), expected) << message;
}

} // namespace
} // namespace tarnwick
