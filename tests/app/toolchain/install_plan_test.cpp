/*
 * Checks that version and release answers from a package registry, a Flutter manifest and a GitHub
 * release become the right choice, digest, size and failure message. The pick functions run
 * directly on JSON bodies built by the helpers, with no network. The fetch functions and planFor
 * run as coroutines against a LoopbackServer, whose answers come from a Routes table. awaitTask
 * drives a coroutine to its result, and planFailure turns a PlanException into text that can be
 * compared. A network test has to fill in its routes and install the handler before it starts a
 * fetch, because a path without a route is answered with 404.
 */
#include "app/toolchain/install_plan.h"

#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::awaitTask;
using tarnwick::test::LoopbackServer;
using tarnwick::test::ReceivedRequest;

namespace {

// 64 lowercase hex digits, the length of a SHA-256 digest. All of them are letters or digits that
// the digest tests can upper-case, shorten or spoil.
const QString sha = QStringLiteral("ab").repeated(32);

// The parse result is dereferenced unchecked, here and in version(), so pass only text that
// parses.
VersionRange range(const char *text) { return *VersionRange::tryParse(QString::fromUtf8(text)); }
ToolVersion version(const char *text) { return *ToolVersion::tryParse(QString::fromUtf8(text)); }

QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A registry answer: {"versions": [{"version": v, "retracted": r}, ...]}.
QByteArray registry(std::initializer_list<std::pair<const char *, bool>> versions) {
  QJsonArray list;
  for (const auto &[text, retracted] : versions) {
    QJsonObject entry{{"version", text}, {"pubspec", QJsonObject{{"name", "brevix_cli"}}}};
    // The key is left out for a version that is not retracted, so those entries also cover a
    // missing "retracted".
    if (retracted)
      entry.insert("retracted", true);
    list.append(entry);
  }
  return json({{"name", "brevix_cli"}, {"versions", list}});
}

// Builds one manifest entry; the defaults describe a stable x64 release with a valid digest, so a
// test spells out only what it wants to differ.
QJsonObject flutterEntry(const char *versionText, const char *archive, std::optional<const char *> arch = "x64",
                         const char *channel = "stable", QString digest = sha) {
  QJsonObject entry{{"hash", "0123abcd"},
                    {"channel", channel},
                    {"version", versionText},
                    {"dart_sdk_version", "3.6.0"},
                    {"release_date", "2024-12-17T12:00:00.000Z"},
                    {"archive", archive},
                    {"sha256", digest}};
  // With std::nullopt the architecture key is absent altogether, which is not the same input as an
  // empty or null value.
  if (arch)
    entry.insert("dart_sdk_arch", *arch);
  return entry;
}

// The archive paths in the entries are relative to base_url; the chosen URL is the two joined by a
// slash.
QByteArray releases(const QJsonArray &entries) {
  return json({{"base_url", "https://storage.example/flutter_infra_release/releases"},
               {"current_release", QJsonObject{{"stable", "0123abcd"}}},
               {"releases", entries}});
}

// The digest is passed with its algorithm prefix, such as "sha256:", and std::nullopt omits the
// key. The size is a QJsonValue so that a test can also pass text, a fraction or a negative
// number.
QJsonObject gitAsset(const char *name, std::optional<QString> digest, QJsonValue size = 68000000) {
  QJsonObject asset{{"name", name},
                    {"browser_download_url", QStringLiteral("https://downloads.example/") + name},
                    {"size", size},
                    {"content_type", "application/executable"}};
  if (digest)
    asset.insert("digest", *digest);
  return asset;
}

QByteArray gitRelease(const char *tag, const QJsonArray &assets, bool prerelease = false) {
  return json({{"tag_name", tag}, {"name", "Git for Windows"}, {"prerelease", prerelease}, {"assets", assets}});
}

// The three base URLs are the same server, so the routes tell the services apart by path alone.
// The last two texts are display names that turn up in the failure messages in place of the real
// host.
ToolchainServices servicesAt(const LoopbackServer &server) {
  const QUrl base(server.url(QString()));
  return {base, base, base, QStringLiteral("registry.test"), QStringLiteral("flutter.test")};
}

// Answers each path with its (status, body); HEAD requests with `headStatus`
// and `headLength`.
struct Routes {
  // Keyed by the exact request target; anything not listed gets a 404.
  std::map<QByteArray, std::pair<int, QByteArray>> get;
  int headStatus = 200;
  // Empty means the Content-Length header is not sent at all.
  QByteArray headLength = "1234";

  // The handler keeps a pointer to this object and reads the fields at each request. The Routes
  // object must therefore stay alive and in place while requests can arrive, and a route changed
  // after this call still takes effect.
  void serve(LoopbackServer &server) {
    server.setHandler([this](const ReceivedRequest &request, QTcpSocket *socket) {
      if (request.method == "HEAD") {
        // Written by hand because a HEAD answer states a Content-Length without sending a body,
        // and the tests need to set that length freely, even to text that is no number.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(headStatus) + " Status\r\n";
        if (!headLength.isEmpty())
          head += "Content-Length: " + headLength + "\r\n";
        socket->write(head + "\r\n");
        return;
      }
      const auto found = get.find(request.target);
      if (found == get.end())
        socket->write(LoopbackServer::response(404, "missing"));
      else
        socket->write(LoopbackServer::response(found->second.first, found->second.second));
    });
  }
};

// Returns the message of the PlanException the task throws. A task that succeeds gives "no
// failure", so the comparison fails with readable text; other exception types pass through to the
// test.
template <typename T> QString planFailure(QCoro::Task<T> task) {
  try {
    awaitTask(std::move(task));
  } catch (const PlanException &error) {
    return error.message();
  }
  return QStringLiteral("no failure");
}

} // namespace

TEST(PickPubVersion, StableWinsOverHigherPreReleases) {
  const auto any = range("");
  // With no stable version to choose, the highest pre-release is taken: 1.1.0-dev.2 over
  // 1.0.0-beta.1.
  EXPECT_EQ(pickPubVersion(registry({{"1.0.0-beta.1", false}, {"1.1.0-dev.2", false}}), any, {}),
            version("1.1.0-dev.2"));
  EXPECT_EQ(pickPubVersion(registry({{"1.0.0", false}, {"1.1.0-dev.2", false}, {"0.9.0", false}}), any, {}),
            version("1.0.0"));
  // All-numeric pre-release identifiers count as stable.
  EXPECT_EQ(pickPubVersion(registry({{"1.0.0", false}, {"1.0.1-1", false}, {"2.0.0-rc", false}}), any, {}),
            version("1.0.1-1"));
}

TEST(PickPubVersion, SkipsRetractedAvoidedAndOutOfRange) {
  // A retracted version is not used even as a last resort.
  EXPECT_EQ(pickPubVersion(registry({{"1.2.0", true}}), range(""), {}), std::nullopt);
  EXPECT_EQ(pickPubVersion(registry({{"1.1.0", false}, {"1.2.0", true}}), range(""), {}), version("1.1.0"));
  // The third argument lists versions to avoid, so 1.2.0 is passed over although it is the highest
  // and not retracted.
  EXPECT_EQ(pickPubVersion(registry({{"1.1.0", false}, {"1.2.0", false}}), range(""), {version("1.2.0")}),
            version("1.1.0"));
  // The upper bound is exclusive, which drops 2.0.0, and an unparsable version text is skipped
  // without spoiling the rest of the list.
  EXPECT_EQ(pickPubVersion(registry({{"1.1.0", false}, {"2.0.0", false}, {"garbage", false}}),
                           range(">=1.0.0 <2.0.0"), {}),
            version("1.1.0"));
}

TEST(PickPubVersion, MalformedBodies) {
  const auto any = range("");
  // Wrong shapes at each level, from the body down to a null version, yield no choice instead of
  // an exception.
  for (const QByteArray &body : {QByteArray("not json"), QByteArray("[]"), QByteArray(R"({"versions":{}})"),
                                 QByteArray(R"({"versions":[1,"1.0.0",{"version":null}]})")})
    EXPECT_EQ(pickPubVersion(body, any, {}), std::nullopt) << body.constData();
  // A version that is not text is not an answer the plan understands.
  EXPECT_THROW(pickPubVersion(R"({"versions":[{"version":100}]})", any, {}), FormatException);
}

TEST(PickFlutterRelease, ChoosesTheHighestMatchingStableArchive) {
  // For x64, the channel rules out 3.30.0, the architecture 3.28.0 and the range 4.0.0. That
  // leaves 3.27.1 twice and 3.26.0, so the archive name shows which of the two equal entries was
  // taken.
  const QByteArray body = releases(
      {flutterEntry("3.30.0", "beta.tar.xz", "x64", "beta"), flutterEntry("3.27.1", "first.tar.xz", std::nullopt),
       flutterEntry("3.27.1", "second.tar.xz"), flutterEntry("3.28.0", "arm.tar.xz", "arm64"),
       flutterEntry("3.26.0", "old.tar.xz"), flutterEntry("4.0.0", "major.tar.xz")});
  const auto chosen = pickFlutterRelease(body, range(">=3.24.0 <4.0.0"), "x64");
  ASSERT_TRUE(chosen);
  // An entry without an architecture is x64; of two equal versions the first wins.
  EXPECT_EQ(chosen->version, version("3.27.1"));
  EXPECT_EQ(chosen->url, "https://storage.example/flutter_infra_release/releases/first.tar.xz");
  EXPECT_EQ(chosen->sha256, sha);
  // The manifest entry holds no size; fetchFlutterRelease adds it later from a HEAD request.
  EXPECT_EQ(chosen->size, std::nullopt);
  EXPECT_EQ(pickFlutterRelease(body, range(">=3.24.0 <4.0.0"), "arm64")->url.section('/', -1), "arm.tar.xz");
}

TEST(PickFlutterRelease, DigestsMustBeSha256) {
  // An upper-case digest is accepted and comes back in lower case.
  const QByteArray upper = releases({flutterEntry("3.27.1", "a.zip", "x64", "stable", sha.toUpper())});
  EXPECT_EQ(pickFlutterRelease(upper, range(""), "x64")->sha256, sha);
  // One digit too few, one too many, and the right length with a character that is not hex. The
  // copy is needed because replace() edits in place and sha is const.
  for (const QString &digest : {sha.left(63), sha + "0", QString(sha).replace(0, 1, "g")}) {
    const QByteArray body = releases({flutterEntry("3.27.1", "a.zip", "x64", "stable", digest)});
    EXPECT_EQ(pickFlutterRelease(body, range(""), "x64"), std::nullopt) << digest.toStdString();
  }
  // An entry with a bad digest is skipped, not fatal: 3.28.0 is higher, yet 3.27.1 is chosen. Git
  // assets behave differently, see TheFirstMatchingAssetDecides.
  const QByteArray fallback = releases({flutterEntry("3.28.0", "bad.zip", "x64", "stable", "sha"),
                                        flutterEntry("3.27.1", "good.zip")});
  EXPECT_EQ(pickFlutterRelease(fallback, range(""), "x64")->url.section('/', -1), "good.zip");
}

TEST(PickFlutterRelease, MalformedManifests) {
  // In order: broken JSON, no base_url, a base_url that is not text, and releases that is not an
  // array.
  for (const QByteArray &body :
       {QByteArray("{"), QByteArray(R"({"releases":[]})"), QByteArray(R"({"base_url":1,"releases":[]})"),
        QByteArray(R"({"base_url":"x","releases":{}})")})
    EXPECT_EQ(pickFlutterRelease(body, range(""), "x64"), std::nullopt) << body.constData();
}

TEST(PickGitRelease, ReadsTheTagAndTheFirstMatchingInstaller) {
  // The portable archive comes first and also names the version and 64-bit, so a loose name match
  // would pick it. The arm64 asset has its own digest, which shows below which asset was read.
  const QJsonArray assets{gitAsset("PortableGit-2.47.1-64-bit.7z.exe", "sha256:" + sha),
                          gitAsset("Git-2.47.1-arm64.exe", "sha256:" + QString("cd").repeated(32), 70000000),
                          gitAsset("Git-2.47.1-64-bit.exe", "sha256:" + sha.toUpper())};
  // Both the leading "v" and the ".windows.2" suffix are dropped, so either tag gives 2.47.1.
  for (const char *tag : {"v2.47.1.windows.2", "2.47.1"}) {
    const auto release = pickGitRelease(gitRelease(tag, assets), "x64");
    ASSERT_TRUE(release) << tag;
    EXPECT_EQ(release->version, version("2.47.1"));
    EXPECT_EQ(release->url, "https://downloads.example/Git-2.47.1-64-bit.exe");
    EXPECT_EQ(release->sha256, sha);
    EXPECT_EQ(release->size, 68000000);
  }
  EXPECT_EQ(pickGitRelease(gitRelease("v2.47.1", assets), "arm64")->sha256, QString("cd").repeated(32));
  EXPECT_EQ(pickGitRelease(gitRelease("v2.47.1", assets, true), "x64"), std::nullopt);
  // The version has to come from the tag; the asset names are no substitute when the tag does not
  // parse.
  EXPECT_EQ(pickGitRelease(gitRelease("windows-2.47", assets), "x64"), std::nullopt);
}

TEST(PickGitRelease, TheFirstMatchingAssetDecides) {
  // Once an asset's name matches, a missing or malformed digest ends the search, even though the
  // next asset of the same name is valid.
  const QJsonArray noDigest{gitAsset("Git-2.47.1-64-bit.exe", std::nullopt),
                            gitAsset("Git-2.47.1-64-bit.exe", "sha256:" + sha)};
  EXPECT_EQ(pickGitRelease(gitRelease("v2.47.1", noDigest), "x64"), std::nullopt);
  const QJsonArray shortDigest{gitAsset("Git-2.47.1-64-bit.exe", "sha256:abc"),
                               gitAsset("Git-2.47.1-64-bit.exe", "sha256:" + sha)};
  EXPECT_EQ(pickGitRelease(gitRelease("v2.47.1", shortDigest), "x64"), std::nullopt);
  // The hex part is a well-formed 64 digits, so it is the algorithm prefix that causes the
  // rejection.
  const QJsonArray md5{gitAsset("Git-2.47.1-64-bit.exe", "md5:" + sha)};
  EXPECT_EQ(pickGitRelease(gitRelease("v2.47.1", md5), "x64"), std::nullopt);
}

TEST(PickGitRelease, OnlyPlausibleSizesAreKept) {
  // kMaxKnownSize itself is still accepted. JSON numbers pass through double here, so that case
  // relies on the constant surviving the conversion unchanged.
  const std::pair<QJsonValue, std::optional<std::int64_t>> cases[] = {
      {QJsonValue(68000000), 68000000},       {QJsonValue(1.5), std::nullopt},
      {QJsonValue("68000000"), std::nullopt}, {QJsonValue(-1), std::nullopt},
      {QJsonValue(double(kMaxKnownSize)), kMaxKnownSize}, {QJsonValue(double(kMaxKnownSize) * 2), std::nullopt},
  };
  for (const auto &[size, expected] : cases) {
    const QJsonArray assets{gitAsset("Git-2.47.1-64-bit.exe", "sha256:" + sha, size)};
    // Dereferencing works for the bad sizes too, because an implausible size is dropped while the
    // release is kept.
    EXPECT_EQ(pickGitRelease(gitRelease("v2.47.1", assets), "x64")->size, expected) << size.toVariant().toString().toStdString();
  }
}

TEST(InstallPlan, CountsTheBytesToDownload) {
  const FlutterRelease flutter{version("3.27.1"), "https://x/a.tar.xz", sha, 700};
  const GitRelease git{version("2.47.1"), "https://x/Git.exe", sha, 300};
  // 700 for Flutter plus 300 for Git makes 1000; the Brevix entry has no archive record and adds
  // nothing.
  const InstallPlan plan({{ToolId::git, git.version, std::nullopt, git},
                          {ToolId::flutter, flutter.version, flutter, std::nullopt},
                          {ToolId::brevixCli, version("2.1.0"), std::nullopt, std::nullopt}});
  EXPECT_EQ(plan.downloadBytes(), 1000);
  EXPECT_TRUE(plan.covers({}));
  EXPECT_TRUE(plan.covers({ToolId::flutter, ToolId::git}));
  // One tool outside the plan is enough to make covers() false, although Flutter is in it.
  EXPECT_FALSE(plan.covers({ToolId::flutter, ToolId::developerMode}));
  EXPECT_EQ(plan[ToolId::brevixCli]->version, version("2.1.0"));
  EXPECT_EQ(plan[ToolId::developerMode], std::nullopt);

  // Unknown sizes count as 0, so a total of 0 does not prove that there is nothing to download.
  const InstallPlan unsized({{ToolId::flutter, flutter.version, flutter.withDownloadBytes(std::nullopt), std::nullopt},
                             {ToolId::git, git.version, std::nullopt, GitRelease{git.version, git.url, sha, {}}}});
  EXPECT_EQ(unsized.downloadBytes(), 0);
  EXPECT_EQ(InstallPlan().downloadBytes(), 0);
}

TEST(FetchPlan, LooksUpTheServicesWithTheirHeaders) {
  LoopbackServer server;
  Routes routes;
  routes.get["/api/packages/brevix_cli"] = {200, registry({{"2.0.0", false}, {"2.1.0", false}})};
  // base_url points back at the test server, so the HEAD request for the archive size also lands
  // in Routes and gets the default length 1234.
  routes.get["/flutter_infra_release/releases/releases_linux.json"] = {
      200, json({{"base_url", server.url("/archives")},
                 {"releases", QJsonArray{flutterEntry("3.27.1", "flutter_linux_3.27.1-stable.tar.xz")}}})};
  routes.get["/repos/git-for-windows/git/releases/latest"] = {
      200, gitRelease("v2.47.1.windows.1", {gitAsset("Git-2.47.1-64-bit.exe", "sha256:" + sha)})};
  routes.serve(server);
  DefaultHttpClient client;
  const ToolchainServices services = servicesAt(server);

  EXPECT_EQ(awaitTask(fetchBrevixVersion(client, services, range(""), {})), version("2.1.0"));
  const FlutterRelease flutter = awaitTask(fetchFlutterRelease(client, services, range(""), "x64", HostOs::linux));
  EXPECT_EQ(flutter.size, 1234);
  EXPECT_EQ(awaitTask(fetchGitRelease(client, services, "x64")).version, version("2.47.1"));

  // The order is registry, manifest, HEAD for the archive, then Git, which needs no HEAD as its
  // answer states the size. The assertion stops the test before the indexing below could run past
  // the end.
  ASSERT_EQ(server.requests().size(), 4);
  EXPECT_EQ(server.requests()[0].header("accept"), QByteArray("application/vnd.pub.v2+json"));
  EXPECT_EQ(server.requests()[2].method, "HEAD");
  EXPECT_EQ(server.requests()[2].target, "/archives/flutter_linux_3.27.1-stable.tar.xz");
  EXPECT_EQ(server.requests()[3].header("accept"), QByteArray("application/vnd.github+json"));
}

TEST(FetchPlan, ArchiveSizeOnlyFromAPlainAnswer) {
  // A length counts only with a 200 answer and a number of at most kMaxKnownSize. Otherwise the
  // size is unknown, and contentLength returns std::nullopt instead of throwing.
  const std::tuple<int, QByteArray, std::optional<std::int64_t>> cases[] = {
      {200, "5000", 5000},      {405, "5000", std::nullopt}, {200, "", std::nullopt},
      {200, "lots", std::nullopt}, {200, QByteArray::number(kMaxKnownSize + 1), std::nullopt},
  };
  for (const auto &[status, length, expected] : cases) {
    SCOPED_TRACE(status);
    SCOPED_TRACE(length.constData());
    LoopbackServer server;
    Routes routes;
    routes.headStatus = status;
    routes.headLength = length;
    routes.serve(server);
    DefaultHttpClient client;
    EXPECT_EQ(awaitTask(contentLength(client, QUrl(server.url("/a.tar.xz")))), expected);
  }
}

TEST(FetchPlan, FailuresBecomeTheServicesMessages) {
  LoopbackServer server;
  Routes routes;
  routes.get["/api/packages/brevix_cli"] = {500, "down"};
  routes.get["/repos/git-for-windows/git/releases/latest"] = {403, "rate limited"};
  routes.serve(server);
  DefaultHttpClient client;
  const ToolchainServices services = servicesAt(server);
  EXPECT_EQ(planFailure(fetchBrevixVersion(client, services, range(""), {})),
            "Could not reach registry.test to look up the latest Brevix.");
  // No manifest route is set, so this is the 404 case; it reads the same as the 500 and 403 of the
  // other two services.
  EXPECT_EQ(planFailure(fetchFlutterRelease(client, services, range(""), "x64", HostOs::linux)),
            "Could not reach flutter.test to look up the latest Flutter release.");
  EXPECT_EQ(planFailure(fetchGitRelease(client, services, "x64")),
            "Could not reach GitHub to look up the latest Git for Windows.");

  // Nothing listening: the request itself fails.
  ToolchainServices nowhere = services;
  // Only the URL changes. The display name stays, so the message still says registry.test and not
  // the address that was tried.
  nowhere.packageRegistry = QUrl(QStringLiteral("http://127.0.0.1:1"));
  EXPECT_EQ(planFailure(fetchBrevixVersion(client, nowhere, range(""), {})),
            "Could not reach registry.test to look up the latest Brevix.");
}

TEST(FetchPlan, NothingChosenNamesTheRangeAndTheComputer) {
  LoopbackServer server;
  Routes routes;
  routes.get["/api/packages/brevix_cli"] = {200, registry({{"1.0.0", false}})};
  // A 200 answer with an unreadable body counts as nothing chosen, not as an unreachable service,
  // and so leads to the range message.
  for (const char *os : {"macos", "windows", "linux"})
    routes.get[QByteArray("/flutter_infra_release/releases/releases_") + os + ".json"] = {200, "not json"};
  routes.get["/repos/git-for-windows/git/releases/latest"] = {200, gitRelease("v2.47.1", {})};
  routes.serve(server);
  DefaultHttpClient client;
  const ToolchainServices services = servicesAt(server);
  EXPECT_EQ(planFailure(fetchBrevixVersion(client, services, range(">=2.0.0 <3.0.0"), {})),
            "No Brevix release matches >=2.0.0 <3.0.0.");
  // The host system selects both the manifest file and the word for the computer in the message.
  const std::pair<HostOs, const char *> computers[] = {
      {HostOs::macos, "Mac"}, {HostOs::windows, "PC"}, {HostOs::linux, "computer"}};
  for (const auto &[os, word] : computers)
    EXPECT_EQ(planFailure(fetchFlutterRelease(client, services, range(">=3.24.0"), "x64", os)),
              QStringLiteral("No stable Flutter release for this %1 matches >=3.24.0.").arg(word));
  EXPECT_EQ(planFailure(fetchGitRelease(client, services, "x64")),
            "The latest Git for Windows release has no installer for this PC.");
}

TEST(PlanFor, AFlutterUpdateKeepsTheVersionButNoArchive) {
  LoopbackServer server;
  Routes routes;
  // planFor takes no architecture argument, so the entry must carry that of the machine running
  // the test. The temporary behind constData() lives until the end of this statement, by which
  // time the JSON has its own copy.
  routes.get["/flutter_infra_release/releases/releases_linux.json"] = {
      200, json({{"base_url", server.url("/archives")},
                 {"releases", QJsonArray{flutterEntry("3.27.1", "flutter.tar.xz", currentArch().toUtf8().constData())}}})};
  routes.serve(server);
  DefaultHttpClient client;
  const ToolSpec spec{ToolId::flutter, "Flutter", range(">=3.24.0"), {}};

  const PlannedTool fresh = awaitTask(planFor(client, servicesAt(server), {spec, {}, ToolAction::install}, HostOs::linux));
  EXPECT_EQ(fresh.version, version("3.27.1"));
  ASSERT_TRUE(fresh.flutter);
  EXPECT_EQ(fresh.flutter->size, 1234);

  // The same lookup with the update action still reports 3.27.1, but leaves the archive out, so
  // the plan counts 0 bytes for it.
  const PlannedTool update = awaitTask(planFor(client, servicesAt(server), {spec, {}, ToolAction::update}, HostOs::linux));
  EXPECT_EQ(update.version, version("3.27.1"));
  EXPECT_EQ(update.flutter, std::nullopt);
  EXPECT_EQ(InstallPlan({update}).downloadBytes(), 0);

  const ToolSpec settings{ToolId::developerMode, "Developer Mode", range(""), {}};
  // Developer Mode has no version to look up: the plan entry is just its id, and the unchanged
  // request count shows that no service was asked.
  const auto requestsBefore = server.requests().size();
  const PlannedTool constant = awaitTask(planFor(client, servicesAt(server), {settings, {}, ToolAction::install}, HostOs::windows));
  EXPECT_EQ(constant, (PlannedTool{ToolId::developerMode, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(server.requests().size(), requestsBefore);
}
