/*
 * Checks how a project's set of editor tools is read from and written to its settings file.
 * Loading trusts a file that holds a JSON object and otherwise infers the tools from the
 * configuration files it finds in the project. Saving replaces the whole file with the ids in a
 * fixed order, so equal sets give equal text. The file tests work on a real temporary folder that
 * each test gets anew.
 */
#include "app/session/project_settings.h"
#include "core/host/errors.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Ides = std::set<IdeIntegration>;

TEST(IdeIntegration, IdsLabelsAndTheFixedOrder) {
  const std::vector<IdeIntegration> all = enumValues<IdeIntegration>();
  QStringList ids, labels;
  for (IdeIntegration ide : all) {
    ids << id(ide);
    labels << label(ide);
  }
  EXPECT_EQ(ids, (QStringList{"opencode", "antigravity", "claude", "codex", "cursor", "vscode"}));
  EXPECT_EQ(labels, (QStringList{"OpenCode", "Antigravity", "Claude Code", "Codex", "Cursor", "VS Code"}));
  EXPECT_EQ(toString(IdeIntegration::vscode), "IdeIntegration.vscode");
  // The result follows the order of the enum, not that of the call: vscode is named first here but
  // comes out last.
  EXPECT_EQ(configuredIdes({IdeIntegration::vscode, IdeIntegration::opencode, IdeIntegration::claude}),
            (std::vector<IdeIntegration>{IdeIntegration::opencode, IdeIntegration::claude, IdeIntegration::vscode}));
}

class ProjectSettingsTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works on a folder that
  // couldn't be created.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString root() const { return dir.path(); }
  void write(const QString &relative, const QByteArray &text) const {
    ASSERT_TRUE(test::writeFile(root() + "/" + relative, text));
  }

  QTemporaryDir dir{test::testRoot() + "/ps-XXXXXX"};
};

TEST_F(ProjectSettingsTest, LoadsTheSettingsFileOrInfersTheTools) {
  struct Case {
    const char *what;
    std::optional<QByteArray> settings;
    QStringList configurationFiles;
    Ides expected;
  } cases[] = {
      {"known ids only, exact case", R"({"version": 1, "editors": ["vscode", "emacs", "Cursor", 7, "cursor"]})",
       {".mcp.json"}, {IdeIntegration::vscode, IdeIntegration::cursor}},
      {"no editors key", R"({"version": 1})", {".mcp.json"}, {}},
      {"editors not an array", R"({"editors": "claude"})", {}, {}},
      {"broken JSON falls back", "{\"editors\": [", {".mcp.json", ".cursor/mcp.json"},
       {IdeIntegration::claude, IdeIntegration::cursor}},
      {"not an object falls back", R"(["claude"])", {".vscode/mcp.json"}, {IdeIntegration::vscode}},
      {"no file: every configuration file",
       std::nullopt,
       {".agents/plugins/brevix-local/mcp_config.json", ".mcp.json", ".codex/config.toml", ".cursor/mcp.json",
        ".vscode/mcp.json"},
       {IdeIntegration::antigravity, IdeIntegration::claude, IdeIntegration::codex, IdeIntegration::cursor,
        IdeIntegration::vscode}},
      {"opencode.json alone says nothing", std::nullopt, {"opencode.json"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Files left by the previous row would be taken as signs of further tools, so each row starts
    // with an empty folder.
    QDir(root()).removeRecursively();
    QDir().mkpath(root());
    if (c.settings)
      write(".tarnwick/settings.json", *c.settings);
    for (const QString &file : c.configurationFiles)
      write(file, "{}");
    EXPECT_EQ(ProjectSettings::load(root()).editors, c.expected);
  }
}

TEST_F(ProjectSettingsTest, SavesTheIdsInOrderWithTwoSpacesAndALineEnd) {
  // The old file is longer than the new one, so leftover bytes would show if saving didn't shorten
  // it. The "extra" key also shows that unknown keys are not carried over.
  write(".tarnwick/settings.json", "{\"editors\": [\"vscode\"], \"extra\": true, \"padding\": \"" +
                                       QByteArray(200, 'x') + "\"}");
  ProjectSettings{{IdeIntegration::cursor, IdeIntegration::claude}}.save(root());
  EXPECT_EQ(test::readFile(ProjectSettings::fileIn(root())),
            "{\n  \"version\": 1,\n  \"editors\": [\n    \"claude\",\n    \"cursor\"\n  ]\n}\n");
  EXPECT_EQ(ProjectSettings::load(root()).editors, (Ides{IdeIntegration::claude, IdeIntegration::cursor}));

  // Neither this folder nor its parent exists yet, so saving has to create the whole path. An
  // empty set is still written as an empty array, which on loading means no tools and prevents
  // inference.
  const QString fresh = root() + "/deeper/project";
  ProjectSettings{}.save(fresh);
  EXPECT_EQ(test::readFile(ProjectSettings::fileIn(fresh)), "{\n  \"version\": 1,\n  \"editors\": []\n}\n");
}

TEST_F(ProjectSettingsTest, AFolderInTheWayIsAFileSystemError) {
  // A plain file takes the name of the settings folder, so the folder can't be created and saving
  // must report that to the caller.
  write(".tarnwick", "not a folder");
  EXPECT_THROW(ProjectSettings{{IdeIntegration::codex}}.save(root()), FileSystemException);
}

} // namespace
} // namespace tarnwick
