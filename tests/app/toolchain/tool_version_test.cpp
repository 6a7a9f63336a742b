/*
 * Pins down how tool versions, version ranges and the toolchain manifest are read, compared and
 * refused. The tests build on each other: `v` turns text into a version, ranges are judged by the
 * versions they let through, and manifest entries carry both as `accepts` and `avoid`. Two kinds
 * of refusal are kept apart: a parse that gives no value, and a ManifestFormatError for a field of
 * the wrong JSON type. The last tests load the bundled manifest through `loadBaked`, which reports
 * an unusable one as an AppException.
 */
#include "app/toolchain/tool_version.h"

#include "tests/support/await_task.h"
#include "tests/support/hosts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using tarnwick::test::awaitTask;

namespace {

// A text that does not parse is reported here without stopping the test, and the fallback -1 keeps
// the caller from unwrapping an empty optional.
ToolVersion v(const char *text) {
  const auto parsed = ToolVersion::tryParse(QString::fromUtf8(text));
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(ToolVersion(-1));
}

// The schema is filled in first and the entries last, so a percent sign with a digit inside an
// entry is not taken for a placeholder. Entries go in as raw JSON and bring their own commas.
QString manifestText(const QString &entries, int schema = 2) {
  return QStringLiteral(R"({"schemaVersion": %1, "tools": [%2]})").arg(schema).arg(entries);
}

const QString kFlutterEntry = QStringLiteral(R"({"id": "flutter", "accepts": ">=3.24.0"})");
const QString kCliEntry = QStringLiteral(R"({"id": "brevix_cli"})");

} // namespace

TEST(ToolId, IdentitiesAndHosts) {
  EXPECT_EQ(manifestId(ToolId::brevixCli), "brevix_cli");
  EXPECT_EQ(displayName(ToolId::git), "Git for Windows");
  EXPECT_EQ(toolIdFromManifestId("command_line_tools"), ToolId::commandLineTools);
  EXPECT_EQ(toolIdFromManifestId("Flutter"), std::nullopt);
  EXPECT_EQ(toolsRequiredOn(windowsHost),
            (std::vector{ToolId::developerMode, ToolId::git, ToolId::flutter, ToolId::brevixCli}));
  EXPECT_EQ(toolsRequiredOn(linuxHost), (std::vector{ToolId::systemPackages, ToolId::flutter, ToolId::brevixCli}));
  EXPECT_EQ(toolsRequiredOn(macHost), (std::vector{ToolId::commandLineTools, ToolId::flutter, ToolId::brevixCli}));
}

TEST(ToolVersion, Parsing) {
  struct Case {
    std::optional<QString> text;
    std::optional<QString> parsed; // toString, none for no version
  };
  // A missing patch becomes 0, while the leading v, outer white space and build part are dropped.
  // An empty identifier inside a pre-release is kept, but an empty pre-release or build part is
  // refused. 9223372036854775807 is the largest signed 64-bit number; the 20-digit ones give no
  // version instead of wrapping round.
  const Case cases[] = {
      {"1.2", "1.2.0"},
      {"v2.0.0+build.5", "2.0.0"},
      {"  3.24.1 \n", "3.24.1"},
      {"1.0.0-a..b", "1.0.0-a..b"},
      {"1.0.0-beta-2.x", "1.0.0-beta-2.x"},
      {"9223372036854775807.0.1", "9223372036854775807.0.1"},
      {"1.2.3.4", std::nullopt},
      {"1.x", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"V1.0.0", std::nullopt},
      {"1.0.0-", std::nullopt},
      {"1.0.0+", std::nullopt},
      {"-1.0.0", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
      {"1.99999999999999999999", std::nullopt},
      {"1.0.99999999999999999999", std::nullopt},
  };
  for (const auto &c : cases) {
    const auto version = ToolVersion::tryParse(c.text);
    EXPECT_EQ(version ? std::optional(version->toString()) : std::nullopt, c.parsed) << c.text.value_or("(none)").toStdString();
  }
  EXPECT_EQ(v("1.0.0-a..b").pre(), (QStringList{"a", "", "b"}));
  EXPECT_EQ(v("1.2").patch(), 0);
}

TEST(ToolVersion, Order) {
  // Each chain rises from left to right. The pre-release 1 sorts after its release, so 3.24.0 <
  // 3.24.0-1 < 3.24.1, yet 3.24.0-0.2.pre and 1.0.0-beta stay below theirs. Numbers compare by
  // value (2 before 10) and come before words, and words compare by character code (B before a).
  const std::vector<std::vector<const char *>> chains = {
      {"3.24.0-0.2.pre", "3.24.0", "3.24.0-1", "3.24.0-2", "3.24.1"},
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-beta", "1.0.0"},
      {"1.0.0-2.a", "1.0.0-10.a", "1.0.0-a"},
      {"1.0.0-1.2", "1.0.0-1.10"},
      {"1.0.0-B", "1.0.0-a"},
      {"1.0.0--1", "1.0.0-0"},
      {"1.9.9", "1.10.0", "2.0.0"},
  };
  for (const auto &chain : chains) {
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      EXPECT_LT(v(chain[i]).compareTo(v(chain[i + 1])), 0) << chain[i] << " < " << chain[i + 1];
      EXPECT_GT(v(chain[i + 1]).compareTo(v(chain[i])), 0) << chain[i + 1] << " > " << chain[i];
    }
  }
  EXPECT_EQ(v("1.2"), v("1.2.0"));
  // Neither the v nor the build part counts for equality, so the hashes below must ignore them
  // too. The QSet of versions to avoid depends on that.
  EXPECT_EQ(v("v1.2.3+7"), v("1.2.3"));
  EXPECT_NE(v("1.2.3"), v("1.2.3-1"));
  // Equal versions hash alike, numeric identifiers by their value.
  EXPECT_EQ(v("1.0.0-01"), v("1.0.0-1"));
  EXPECT_EQ(qHash(v("1.0.0-01")), qHash(v("1.0.0-1")));
  EXPECT_EQ(qHash(v("1.2")), qHash(v("1.2.0+x")));
}

TEST(VersionRange, Parsing) {
  struct Case {
    const char *text;
    std::optional<QStringList> constraints; // their text forms; none for invalid
  };
  // Spaces and commas both separate constraints and empty pieces between them are skipped, but
  // commas alone are refused although an empty text means any version. Short versions are filled
  // up, so >1 becomes >1.0.0. An operator must touch its version: > 1.0.0 is invalid.
  const Case cases[] = {
      {"", QStringList{}},
      {"  any ", QStringList{}},
      {"*", QStringList{}},
      {">=3.24.0 <4.0.0", QStringList{">=3.24.0", "<4.0.0"}},
      {">=3.24.0, <4.0.0", QStringList{">=3.24.0", "<4.0.0"}},
      {">=1.0.0,,<2.0.0", QStringList{">=1.0.0", "<2.0.0"}},
      {"=3.27.1", QStringList{"3.27.1"}},
      {"==3.27.1", QStringList{"3.27.1"}},
      {"3.27.1", QStringList{"3.27.1"}},
      {">1 <=2.1", QStringList{">1.0.0", "<=2.1.0"}},
      {"^3.0.0", std::nullopt},
      {"> 1.0.0", std::nullopt},
      {",,", std::nullopt},
      {">=1.0.0 foo", std::nullopt},
      {"=>1.0.0", std::nullopt},
  };
  for (const auto &c : cases) {
    const auto range = VersionRange::tryParse(c.text);
    std::optional<QStringList> texts;
    if (range) {
      texts.emplace();
      for (const auto &constraint : range->constraints())
        texts->append(constraint.toString());
    }
    EXPECT_EQ(texts, c.constraints) << c.text;
  }
  EXPECT_EQ(VersionRange::tryParse("")->toString(), "*");
  EXPECT_EQ(VersionRange::tryParse(" any ")->toString(), "any");
  EXPECT_EQ(VersionRange::tryParse(" >=3.24.0,  <4 ")->toString(), ">=3.24.0,  <4");
  EXPECT_EQ(VersionRange::tryParse("=3.27.1")->constraints(), VersionRange::tryParse("3.27.1")->constraints());
}

TEST(VersionRange, Allows) {
  const auto any = *VersionRange::tryParse("");
  EXPECT_TRUE(any.allows(v("0.0.1-x")));
  EXPECT_FALSE(any.allows(std::nullopt));
  // Bounds follow the plain version order with no special rule for pre-releases: 3.24.0-1 sorts
  // above the lower bound and 4.0.0-beta below the upper one, so both are let in, while
  // 3.24.0-0.2.pre falls short.
  const auto range = *VersionRange::tryParse(">=3.24.0 <4.0.0");
  EXPECT_TRUE(range.allows(v("3.24.0")));
  EXPECT_TRUE(range.allows(v("3.24.0-1")));
  EXPECT_FALSE(range.allows(v("3.24.0-0.2.pre")));
  EXPECT_FALSE(range.allows(v("4.0.0")));
  EXPECT_TRUE(range.allows(v("4.0.0-beta")));
  const auto exact = *VersionRange::tryParse("3.27.1 >3.27.0");
  EXPECT_TRUE(exact.allows(v("3.27.1+hotfix")));
  EXPECT_FALSE(exact.allows(v("3.27.2")));
  EXPECT_TRUE(VersionRange::tryParse("<=2")->allows(v("2.0.0")));
  EXPECT_FALSE(VersionRange::tryParse("<2")->allows(v("2.0.0")));
}

TEST(ToolManifest, EntriesForTheHost) {
  // On Linux this leaves three entries. The bare string and the unknown id are passed over, and
  // Git's unreadable range does no harm because Git is not required on this host. The unknown
  // system in `avoid` is tolerated, and a null `avoid` does not spoil its entry.
  const QString text = manifestText(
      QStringLiteral(R"("skipped", {"id": "brevix_cli", "displayName": "CLI"}, )"
                     R"({"id": "flutter", "accepts": "<1", "description": "old"}, )"
                     R"({"id": "git", "accepts": "not a range"}, {"id": "unknown"}, )"
                     R"({"id": "flutter", "accepts": ">=3.24.0", "avoid": )"
                     R"({"linux": ["3.24.1", "v3.24.2+b"], "windows": ["3.27.0"], "beos": []}}, )"
                     R"({"id": "system_packages", "avoid": null})"));
  const auto manifest = ToolManifest::tryParse(text, linuxHost);
  ASSERT_TRUE(manifest);
  std::vector<ToolId> ids;
  for (const auto &[id, spec] : manifest->specs().entries())
    ids.push_back(id);
  // The later Flutter entry replaces the earlier one in its place.
  EXPECT_EQ(ids, (std::vector{ToolId::brevixCli, ToolId::flutter, ToolId::systemPackages}));
  const auto flutter = (*manifest)[ToolId::flutter];
  ASSERT_TRUE(flutter);
  EXPECT_EQ(flutter->accepts.toString(), ">=3.24.0");
  // Just the running system's list is taken, so 3.27.0 is absent, and v3.24.2+b equals 3.24.2 once
  // its prefix and build part are gone.
  EXPECT_EQ(flutter->avoid, (QSet<ToolVersion>{v("3.24.1"), v("3.24.2")}));
  EXPECT_EQ(flutter->displayName, "Flutter");
  EXPECT_EQ((*manifest)[ToolId::brevixCli]->displayName, "CLI");
  EXPECT_EQ((*manifest)[ToolId::brevixCli]->accepts.toString(), "*");
  EXPECT_FALSE((*manifest)[ToolId::git]);
}

TEST(ToolManifest, InvalidManifestsGiveNone) {
  // The bad version sits under Windows while the manifest is read for Linux: the lists of other
  // systems are checked as well.
  const QString badAvoid = QStringLiteral(R"({"id": "flutter", "avoid": {"windows": ["3.x"]}})");
  const std::pair<QString, const char *> cases[] = {
      {manifestText(kFlutterEntry + "," + kCliEntry, 1), "schema 1"},
      {QStringLiteral(R"({"tools": [%1, %2]})").arg(kFlutterEntry, kCliEntry), "no schema"},
      {manifestText(kFlutterEntry), "no CLI entry"},
      {manifestText(badAvoid + "," + kCliEntry), "invalid avoid of another system"},
      {manifestText(QStringLiteral(R"({"id": "flutter", "avoid": ["3.24.1"]},)") + kCliEntry), "avoid a list"},
      {manifestText(QStringLiteral(R"({"id": "flutter", "avoid": {"linux": "3.24.1"}},)") + kCliEntry),
       "avoid not lists"},
      {manifestText(QStringLiteral(R"({"id": "flutter", "avoid": {"linux": [3]}},)") + kCliEntry),
       "avoid element a number"},
      {manifestText(QStringLiteral(R"({"id": "flutter", "accepts": "> 3"},)") + kCliEntry), "bad range"},
      {QStringLiteral("[]"), "not an object"},
      {QStringLiteral("{"), "not JSON"},
  };
  for (const auto &[text, what] : cases)
    EXPECT_FALSE(ToolManifest::tryParse(text, linuxHost)) << what;
}

TEST(ToolManifest, WrongTypesThrow) {
  // Here a wrong type is an exception, while a wrong type inside `avoid` above merely gives no
  // manifest. Callers of `tryParse` must be ready for both.
  const char *entries[] = {
      R"({"id": 1})",
      R"({"id": "flutter", "accepts": 3})",
      R"({"id": "flutter", "displayName": true})",
      R"({"id": "flutter", "description": []})",
      R"({"id": "git", "accepts": 3})", // not required on Linux, read all the same
  };
  for (const char *entry : entries)
    EXPECT_THROW(ToolManifest::tryParse(manifestText(QString::fromUtf8(entry) + "," + kCliEntry), linuxHost),
                 ManifestFormatError)
        << entry;
}

TEST(ToolManifest, BakedManifestServesEveryHost) {
  for (const HostPlatform &host : {windowsHost, linuxHost, macHost}) {
    // The path :/ is the root of Qt's resource system, so this reads the manifest built into the
    // program. Its order must match too, because the lists are compared as vectors.
    const ToolManifest manifest = awaitTask(ToolManifest::loadBaked(QStringLiteral(":/"), host));
    std::vector<ToolId> ids;
    for (const auto &[id, spec] : manifest.specs().entries())
      ids.push_back(id);
    EXPECT_EQ(ids, toolsRequiredOn(host)) << host.toString().toStdString();
  }
}

TEST(ToolManifest, BakedManifestFailures) {
  QTemporaryDir root;
  EXPECT_THROW(awaitTask(ToolManifest::loadBaked(root.path(), linuxHost)), AppException);
  ASSERT_TRUE(test::writeFile(root.filePath("assets/toolchain_manifest.json"), manifestText(kFlutterEntry).toUtf8()));
  try {
    awaitTask(ToolManifest::loadBaked(root.path(), linuxHost));
    ADD_FAILURE() << "an invalid manifest loaded";
  } catch (const AppException &error) {
    EXPECT_EQ(error.message(), "Bundled assets/toolchain_manifest.json is not a valid manifest");
  }
}
