/*
 * Runs project creation against a scripted `brevix` tool, then checks the output decoder and the
 * pubspec patcher on their own text. The fixture gives each test a temporary directory with a
 * folder for tools and a parent folder for new projects, and installs analytics whose transport
 * keeps the messages. A test writes the tool with fake(), awaits create() or failure(), and then
 * compares what the tool recorded, the progress lines, the files in the project and the events.
 * fake() must come before the run it serves, because it also deletes the argument record that
 * ran() and arguments() read.
 */
#include "app/dev_server/new_project_view.h"
#include "app/dev_server/project_creator.h"

#include "app/analytics/app_analytics.h"
#include "app/session/project_settings.h"
#include "app/util/command_output.h"

#include "tests/app/dev_server/dev_fixture.h"
#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/await_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using test::awaitTask;
using test::FakeAnswer;
using Ides = std::set<IdeIntegration>;

// Creation rewrites the `device: chrome` line. The success test builds its expected file from this
// text by that single replacement, so the string must occur here exactly once.
const QByteArray kServerPubspec = "name: shop_server\n"
                                  "dependencies:\n"
                                  "  brevix: 2.0.0\n"
                                  "flutter_apps:\n"
                                  "  shop_flutter:\n"
                                  "    name: Shop\n"
                                  "    device: chrome\n";

// Records every event it is given.
class RecordingTransport final : public AnalyticsTransport {
public:
  // Nothing here suspends and QCoro starts a task at once, so the message is already stored when
  // the caller gets the task. The co_return is what makes the function a coroutine.
  QCoro::Task<> send(OrderedJsonObject message) override {
    messages.push_back(std::move(message));
    co_return;
  }
  std::vector<OrderedJsonObject> messages;
};

// The event properties that the tests compare. `stage` stays a JSON value so that a success can be
// matched against a default-constructed value, while a failure holds a text such as "cli".
struct Created {
  QStringList ides;
  OrderedJsonValue stage;
  bool success;
  bool operator==(const Created &) const = default;
};

class ProjectCreatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath("work"));
    // canonicalPath() returns an empty string for a folder that does not exist, so the folder is
    // made first. The resolved form is needed because the tool records the folder it really runs
    // in, which would differ in text if the temporary directory were reached through a symbolic
    // link.
    _parent = QDir(dir.filePath("work")).canonicalPath();
    QDir().mkpath(tools.bin);
    setAppAnalytics(std::make_shared<AppAnalytics>(transport, AnalyticsContext{}, QStringLiteral("id"), true));
  }
  // The analytics instance is shared by the whole process. Clearing it keeps later tests from
  // reporting into this fixture's transport.
  void TearDown() override { setAppAnalytics(nullptr); }

  const QString &parent() const { return _parent; }
  QString record(const QString &name) const { return dir.filePath("record-" + name); }
  QString arguments() const { return QString::fromUtf8(test::readFile(record("arguments"))); }
  // True means the tool was started since the last fake() call, as the record is written by the
  // tool itself.
  bool ran() const { return QFileInfo::exists(record("arguments")); }

  // `brevix create` answering with `answer`, recording how it was called.
  void fake(FakeAnswer answer, std::optional<QByteArray> serverPubspec = kServerPubspec) {
    // A record left by an earlier run would make ran() true even if the next creation never
    // started the tool.
    QFile::remove(record("arguments"));
    // Besides printing its answer, the tool lays out a project with this server pubspec. Passing
    // nullopt leaves the pubspec out, which leads to the "was not found" message tested below.
    answer = test::brevixCreate(std::move(answer), std::move(serverPubspec));
    answer.argumentsFile = record("arguments");
    answer.environmentFile = record("environment");
    answer.workingFolderFile = record("folder");
    // A fatal assertion returns from fake() only and does not stop the calling test. It also
    // requires the function to return void.
    ASSERT_TRUE(test::FakeTool(tools.path("brevix")).on({"create"}, answer).write());
  }

  // Uses the fixture's toolchain unless a test passes its own source. The `loader` member is read
  // at each call, so a test may replace it beforehand, and progress lines pile up in `progress`
  // until the test clears them.
  QCoro::Task<QString> create(Ides ides, QString name, const ToolchainSource *source = nullptr) {
    ProjectCreator creator(source ? *source : toolchains, loader);
    return creator.create(std::move(ides), std::move(name), [this](const QString &line) { progress << line; },
                          parent());
  }
  // Hands back the exception so that a test can inspect its message, detail and folder. Other
  // exception types pass through and fail the test in GoogleTest.
  ProjectCreationException failure(Ides ides, QString name, const ToolchainSource *source = nullptr) {
    try {
      awaitTask(create(std::move(ides), std::move(name), source));
    } catch (const ProjectCreationException &error) {
      return error;
    }
    // A fatal assertion cannot be used in a function that returns a value, so an unexpected
    // success is recorded as a failure and an empty exception is returned.
    ADD_FAILURE() << "created";
    return ProjectCreationException(QString());
  }

  // Keeps the order of sending, so front() is the first creation attempt and back() the latest.
  // Each message must carry `properties` with `failure_stage`, `success` and `ides`, because the
  // lookups are dereferenced directly.
  std::vector<Created> events() const {
    std::vector<Created> out;
    for (const OrderedJsonObject &message : transport->messages) {
      const OrderedJsonObject &properties = *message.find("properties")->as<OrderedJsonObject>();
      Created created{{}, *properties.find("failure_stage"), *properties.find("success")->as<bool>()};
      for (const OrderedJsonValue &ide : *properties.find("ides")->as<OrderedJsonArray>())
        created.ides << *ide.as<QString>();
      out.push_back(created);
    }
    return out;
  }

  // Members are built in the order written, and the tool folder and toolchain depend on `dir`, so
  // it must stay first. It is then also destroyed after them.
  QTemporaryDir dir{test::testRoot() + "/pc-XXXXXX"};
  test::FakeTools tools{dir.filePath("bin")};
  FixedToolchainSource toolchains{tools.toolchain(false)};
  AssetTextLoader loader = packagedAssetText;
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  QStringList progress;

private:
  QString _parent;
};

TEST(ProjectName, Validation) {
  // nullopt means the name is accepted. An empty name gets no message here, although creation
  // itself refuses it with "Enter a project name." The character rule covers ASCII only, as the
  // accented case shows. "2shop" and "_shop" use permitted characters throughout and fail only on
  // their first one.
  const std::pair<QString, std::optional<QString>> cases[] = {
      {"", std::nullopt},
      {"shop", std::nullopt},
      {"shop_2_app", std::nullopt},
      {"s", std::nullopt},
      {"Shop", "Use lowercase letters, numbers, and underscores only."},
      {"shop-app", "Use lowercase letters, numbers, and underscores only."},
      {"my app", "Use lowercase letters, numbers, and underscores only."},
      {"shöp", "Use lowercase letters, numbers, and underscores only."},
      {"2shop", "Start the name with a letter."},
      {"_shop", "Start the name with a letter."},
  };
  for (const auto &[name, message] : cases)
    EXPECT_EQ(validateProjectName(name), message) << name.toStdString();
}

TEST_F(ProjectCreatorTest, RunsTheToolAndSetsUpTheProject) {
  fake(FakeAnswer::printing("Created the project.\n"));
  // Ides is a sorted set, so the order written here is lost: the arguments, the saved settings and
  // the event have claude before cursor.
  const QString target = awaitTask(create({IdeIntegration::cursor, IdeIntegration::claude}, "shop"));
  EXPECT_EQ(target, parent() + "/shop");
  EXPECT_EQ(arguments(), "create\nshop\n--ide\nclaude\n--ide\ncursor\n--no-interactive\n");
  EXPECT_EQ(test::readFile(record("folder")).trimmed(), parent().toUtf8());
  const QString path = toolchains.toolchain().processEnvironment().value("PATH");
  // Splitting into lines makes this match the whole PATH entry and not a part of some longer
  // value.
  EXPECT_TRUE(test::readFile(record("environment")).split('\n').contains("PATH=" + path.toUtf8()));
  // The tool folder has to come first on PATH, so that the scripted tools are found ahead of
  // installed ones.
  EXPECT_TRUE(path.startsWith(tools.bin + ":"));

  // "Created the project." does not end in an ellipsis, so it is not a status line, and only the
  // step that follows the tool's run is reported.
  EXPECT_EQ(progress, (QStringList{"Configuring preview…"}));
  // replace() changes its object in place, so it works on a copy of the constant.
  EXPECT_EQ(test::readFile(target + "/shop_server/pubspec.yaml"),
            QByteArray(kServerPubspec).replace("device: chrome", "device: web-server"));
  EXPECT_EQ(ProjectSettings::load(target).editors, (Ides{IdeIntegration::claude, IdeIntegration::cursor}));
  // Choosing Claude does not add a file of its own; the guidance is in AGENTS.md alone.
  EXPECT_FALSE(QFileInfo::exists(target + "/CLAUDE.md"));
  const QString agents = QString::fromUtf8(test::readFile(target + "/AGENTS.md"));
  EXPECT_TRUE(agents.startsWith("# shop\n"));
  EXPECT_TRUE(agents.contains("shop_server/pubspec.yaml"));
  EXPECT_FALSE(agents.contains("projectname"));
  EXPECT_EQ(events(), (std::vector<Created>{{{"claude", "cursor"}, {}, true}}));
}

TEST_F(ProjectCreatorTest, ReportsTheToolsStatusLines) {
  // A line counts as status when it ends in three dots or an ellipsis, and both are reported as
  // "…". Terminal escapes and the space before the ellipsis are removed, so "Fetching packages" in
  // bold followed by " …" becomes "Fetching packages…". A carriage return need not be followed by
  // a newline, and dots without any text report nothing.
  const std::pair<QByteArray, QStringList> cases[] = {
      {"Creating project files...\r\x1b[2K", {"Creating project files…"}},
      {"\x1b[1mFetching packages\x1b[0m …\nWrote 12 files.\n", {"Fetching packages…"}},
      {"Wrote 12 files.\n", {}},
      {"...", {}},
  };
  int n = 0;
  for (const auto &[piece, expected] : cases) {
    SCOPED_TRACE(piece.toStdString());
    // `progress` gathers lines over the whole test, so each round starts from an empty list.
    progress.clear();
    fake(FakeAnswer::printing(piece));
    // The names p0 to p3 differ because creation refuses a folder that already exists.
    awaitTask(create({IdeIntegration::vscode}, QString("p%1").arg(n++)));
    EXPECT_EQ(progress, expected + QStringList{"Configuring preview…"});
  }
}

TEST_F(ProjectCreatorTest, AFailedRunShowsTheToolsOwnExplanation) {
  const QByteArray tenLines = "ERROR: one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";
  // Fourteen lines are two more than the detail keeps. The expected detail therefore starts at
  // step 3 and holds the last twelve.
  QByteArray noErrorLine;
  for (int i = 1; i <= 14; ++i)
    noErrorLine += "step " + QByteArray::number(i) + "\n";
  // `message` is the short summary and `detail` the excerpt below it. The exception's paragraph
  // wins over the general ERROR line and its stack frame stays in the detail; an ERROR line loses
  // its prefix; with neither, the exit code is given. A ten-line paragraph is joined with spaces
  // and cut after eight lines, while its detail keeps all ten.
  struct Case {
    const char *what;
    FakeAnswer answer;
    QString message;
    QString detail;
    // The tool is called as `create shop`, so the `mkdir "$2"` in that case's script makes the
    // folder "shop". The error must then name the folder that was left behind.
    bool leavesFolder;
  } cases[] = {
      {"exception above a stack frame",
       FakeAnswer::failing("ERROR: Creation failed.\n\nPathException: Cannot write here\n#0 main (file:///cli.dart:3)\n"),
       "PathException: Cannot write here", "PathException: Cannot write here\n#0 main (file:///cli.dart:3)", false},
      {"an error line and a warning",
       FakeAnswer{.err = "Creating...\nERROR: The name shop is taken.\nWARNING: Nothing was written.\n",
                  .exitCode = 1,
                  .script = "/bin/mkdir \"$2\""},
       "The name shop is taken.", "Creating...\nERROR: The name shop is taken.\nWARNING: Nothing was written.", true},
      {"no error line", FakeAnswer::failing(noErrorLine, 3), "brevix create failed (exit code 3).",
       "step 3\nstep 4\nstep 5\nstep 6\nstep 7\nstep 8\nstep 9\nstep 10\nstep 11\nstep 12\nstep 13\nstep 14", false},
      {"a paragraph of ten lines", FakeAnswer::failing(tenLines), "one two three four five six seven eight …",
       QString::fromUtf8(tenLines).trimmed(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The case whose script makes the folder would otherwise cause the next one to be refused
    // before the tool runs.
    QDir(parent() + "/shop").removeRecursively();
    fake(c.answer);
    const ProjectCreationException error = failure({IdeIntegration::codex}, "shop");
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.detail(), c.detail);
    // The full error output stays available here even where the detail has been cut.
    EXPECT_EQ(error.output(), commandOutputLines(QString::fromUtf8(c.answer.err)).join('\n'));
    EXPECT_EQ(error.projectDirectory(), c.leavesFolder ? std::optional<QString>(parent() + "/shop") : std::nullopt);
  }
  EXPECT_EQ(events().back(), (Created{{"codex"}, "cli", false}));
}

TEST_F(ProjectCreatorTest, NothingRunsForABadNameOrPlace) {
  // A working tool is put in place so that ran() being false shows it was not started, and not
  // that it could not be.
  fake(FakeAnswer::printing("Created.\n"));
  EXPECT_EQ(failure({IdeIntegration::vscode}, "").message(), "Enter a project name.");
  EXPECT_EQ(failure({IdeIntegration::vscode}, "Shop").message(),
            "Use lowercase letters, numbers, and underscores only.");
  QDir().mkpath(parent() + "/shop");
  // A plain file blocks the name just as a folder does.
  ASSERT_TRUE(test::writeFile(parent() + "/cart", "a file"));
  EXPECT_EQ(failure({IdeIntegration::vscode}, "shop").message(), "“shop” already exists in work.");
  EXPECT_EQ(failure({IdeIntegration::vscode}, "cart").message(), "“cart” already exists in work.");
  const QString gone = parent();
  QDir(gone).removeRecursively();
  const ProjectCreationException error = failure({IdeIntegration::vscode}, "shop");
  EXPECT_EQ(error.message(), "Location no longer exists:\n" + gone);
  EXPECT_EQ(error.detail(), std::nullopt);
  EXPECT_FALSE(ran());
  EXPECT_EQ(events().front(), (Created{{"vscode"}, "validation", false}));
}

TEST_F(ProjectCreatorTest, AMissingOrBrokenToolSaysWhy) {
  auto spec = ToolSpec{ToolId::brevixCli, displayName(ToolId::brevixCli), *VersionRange::tryParse("*"), {}};
  // Builds a toolchain that knows a single tool, whose candidates and suggested action decide what
  // creation finds.
  auto toolchainWith = [&](std::vector<ToolCandidate> candidates, ToolAction action) {
    ToolchainInventory inventory;
    inventory.statuses.put(ToolId::brevixCli, ToolStatus{spec, std::move(candidates), action});
    return FixedToolchainSource(Toolchain(inventory));
  };
  const FixedToolchainSource missing = toolchainWith({}, ToolAction::install);
  EXPECT_EQ(failure({IdeIntegration::vscode}, "shop", &missing).message(),
            missing.toolchain().unavailableReason(ToolId::brevixCli));
  // The candidate is marked satisfied but its remaining fields are empty, so creation has nothing
  // to start and says the tool is not installed.
  const FixedToolchainSource noPath = toolchainWith(
      {ToolCandidate{ToolId::brevixCli, ToolSource::host, ToolFitness::satisfied, {}, {}, {}, {}, {}}},
      ToolAction::none);
  EXPECT_EQ(failure({IdeIntegration::vscode}, "shop", &noPath).message(), "Brevix is not installed.");

  ASSERT_TRUE(test::writeFile(tools.path("brevix"), "#!/bin/sh\n"));
  // Without the execute permission the file exists but cannot be started. The system supplies the
  // detail, so only its presence is checked, and the event still has the stage "cli".
  QFile(tools.path("brevix")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  const ProjectCreationException error = failure({IdeIntegration::vscode}, "shop");
  EXPECT_EQ(error.message(), "Could not run Brevix:\n" + tools.path("brevix"));
  EXPECT_TRUE(error.detail() && !error.detail()->isEmpty());
  EXPECT_EQ(events().back(), (Created{{"vscode"}, "cli", false}));
}

TEST_F(ProjectCreatorTest, AProjectWithoutAPreviewableAppIsStillOffered) {
  // In both cases the tool itself has succeeded, so the error carries the project folder and the
  // caller can still open it. The second pubspec has no flutter_apps section, for which
  // patchFlutterAppForPreview returns nullopt.
  const std::pair<std::optional<QByteArray>, QString> cases[] = {
      {std::nullopt, "Project created, but shop_server/pubspec.yaml was not found. The app may open in a browser "
                     "as well as in the preview."},
      {"name: shop_server\n", "Project created, but the flutter_apps section of shop_server/pubspec.yaml could not "
                              "be updated. Set “device: web-server” on the app manually."},
  };
  for (const auto &[pubspec, message] : cases) {
    QDir(parent() + "/shop").removeRecursively();
    fake(FakeAnswer::printing("Created.\n"), pubspec);
    const ProjectCreationException error = failure({IdeIntegration::vscode}, "shop");
    EXPECT_EQ(error.message(), message);
    EXPECT_EQ(error.projectDirectory(), parent() + "/shop");
  }
  EXPECT_EQ(events().back(), (Created{{"vscode"}, "configure_preview", false}));
}

TEST_F(ProjectCreatorTest, AMissingTemplateStillGivesAProject) {
  // Must be set before create(), which passes the loader on. The exception does not reach the
  // caller: the guide files are left out, but the chosen editors are still saved.
  loader = [](const QString &asset) -> QString { throw FileSystemException("no asset", asset); };
  fake(FakeAnswer::printing("Created.\n"));
  const QString target = awaitTask(create({IdeIntegration::opencode}, "shop"));
  EXPECT_FALSE(QFileInfo::exists(target + "/AGENTS.md"));
  EXPECT_FALSE(QFileInfo::exists(target + "/CLAUDE.md"));
  EXPECT_EQ(ProjectSettings::load(target).editors, Ides{IdeIntegration::opencode});
}

TEST_F(ProjectCreatorTest, TheSessionViewCreatesAndForwards) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  QList<std::optional<QString>> initials;
  ProjectSession session([store] { return store; },
                         [&](QString, std::optional<QString> initial) -> QCoro::Task<std::optional<QString>> {
                           // Records the folder the picker is asked to start in; returning nullopt
                           // acts as a user who picks nothing.
                           initials << initial;
                           co_return std::nullopt;
                         });
  SessionNewProjectView view(toolchains, session, loader);
  fake(FakeAnswer::printing("Created.\n"));
  const QString target = awaitTask(view.create({IdeIntegration::vscode}, "shop", {}, parent()));
  awaitTask(view.rememberDirectory(parent()));
  EXPECT_EQ(view.suggestedDirectory(), parent());
  awaitTask(view.openProject(target));
  EXPECT_EQ(session.projectPath(), target);
  // The folder does not exist, so the picker is called without a starting folder, as the nullopt
  // in `initials` shows.
  awaitTask(view.pickDirectory(parent() + "/gone"));
  EXPECT_EQ(initials, (QList<std::optional<QString>>{std::nullopt}));
}

TEST(CreateOutput, DecodesEachStreamOnItsOwnAndReportsStatusLines) {
  QStringList progress;
  detail::CreateOutput output([&](const QString &line) { progress << line; });
  // The bytes C3 and A9 together are "é" in UTF-8, and here a chunk of the other stream arrives
  // between them. With one decoder for both streams the character would be broken. The joined text
  // follows arrival, so "é" appears after "Warn...".
  output.standardOutput("Caf\xC3");
  output.standardError("Warn...");
  output.standardOutput("\xA9 ready\n");
  EXPECT_EQ(output.text(), "CafWarn...é ready\n");
  EXPECT_EQ(progress, QStringList{"Warn…"});
}

TEST(PatchFlutterAppForPreview, SetsTheFirstAppsDevice) {
  // Only the first app is changed: an existing device line is replaced, otherwise one is added
  // after the app's last property. The new line copies the indentation of the properties, six
  // spaces in the commented case, and the file's line ending; an app without properties gets four
  // spaces. A commented-out device does not count. nullopt means there is no app to set.
  const std::pair<const char *, std::optional<QString>> cases[] = {
      {"flutter_apps:\n  app:\n    name: A\n    device: chrome\n",
       "flutter_apps:\n  app:\n    name: A\n    device: web-server\n"},
      {"flutter_apps:\n  app:\n    name: A\n    port: 1\nother: x\n",
       "flutter_apps:\n  app:\n    name: A\n    port: 1\n    device: web-server\nother: x\n"},
      {"flutter_apps:\n  app:\nnext: 1\n", "flutter_apps:\n  app:\n    device: web-server\nnext: 1\n"},
      {"flutter_apps:\n  # the app\n\n  app:\n      # device: old\n      name: A\n\n# end\n",
       "flutter_apps:\n  # the app\n\n  app:\n      # device: old\n      name: A\n      device: web-server\n\n# end\n"},
      {"flutter_apps:\r\n  app:\r\n    device: chrome\r\n    name: A\r\n",
       "flutter_apps:\r\n  app:\r\n    device: web-server\r\n    name: A\r\n"},
      {"flutter_apps:\r\n  app:\r\n    name: A\r\n", "flutter_apps:\r\n  app:\r\n    name: A\r\n    device: web-server\r\n"},
      {"flutter_apps:\n  a:\n    device: chrome\n  b:\n    device: chrome\n",
       "flutter_apps:\n  a:\n    device: web-server\n  b:\n    device: chrome\n"},
      {"name: x\n", std::nullopt},
      {"flutter_apps:\nname: x\n", std::nullopt},
      {"flutter_apps:\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &[text, expected] : cases)
    EXPECT_EQ(patchFlutterAppForPreview(QString::fromUtf8(text)), expected) << text;
}

} // namespace
} // namespace tarnwick
