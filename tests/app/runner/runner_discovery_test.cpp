/*
 * Checks how a server package is found in a project, how its runner is located and resolved, and
 * how the record of an owned runner is kept. The tests build real folders, manifests, links and
 * FIFOs below the test root, drive the asynchronous calls through awaitTask and compare the result
 * or the exact error message. Where something has to listen, they start a fake runner process,
 * whose scenario object overrides what its manifest and socket look like. Folder names differ from
 * test to test, so one test's files do not turn up in another's search.
 */
#include "app/runner/line_channel.h"
#include "app/runner/runner_discovery.h"
#include "app/runner/runner_ownership.h"

#include "tests/fakes/fake_process/stand_in.h"
#include "tests/fakes/fake_runner/fake_runner_process.h"
#include "tests/fakes/fake_runner/late_fifo_writer.h"
#include "tests/support/await_task.h"
#include "tests/support/group_process.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick {
namespace {

using test::awaitTask;

// Creates the folder with all its parents. An existing folder is no error, so a second call with
// the same name just gives the path again, as the registry test does with "reg".
QString folder(const QString &relative) {
  const QString path = test::testRoot() + "/" + relative;
  QDir().mkpath(path);
  return path;
}

// A failed ASSERT returns only from this helper: the calling test records the failure but goes on.
void writePubspec(const QString &dir, const QByteArray &text) {
  ASSERT_TRUE(test::writeFile(dir + "/pubspec.yaml", text));
}

const QByteArray kServerPubspec = "name: shop_server\ndependencies:\n  brevix: ^2.0.0\n";

// A folder counts as a server when its package is itself named brevix, or when brevix is a key
// indented below dependencies. Comments in between, quotes and all three kinds of line end must
// not change the answer, while a longer name such as brevix_test must not match.
TEST(RunnerDiscovery, TellsAServerPackageByItsPubspec) {
  struct Case {
    const char *what;
    QByteArray pubspec;
    bool server;
  } cases[] = {
      {"the framework itself, quoted", "name: 'brevix'\nversion: 1.0.0\n", true},
      {"the framework, double-quoted", "name: \"brevix\"\n", true},
      {"its client package", "name: brevix_client\n", false},
      {"a dependency after comments", "name: shop\ndependencies:\n  # the server\n  # framework\n  brevix: 2.0.0\n", true},
      {"line ends CR LF", "name: shop\r\ndependencies:\r\n  brevix: 2.0.0\r\n", true},
      {"line ends CR", "name: shop\rdependencies:\r  brevix: 2.0.0\r", true},
      {"only a development dependency", "name: shop\ndev_dependencies:\n  brevix: 2.0.0\n", false},
      {"another section after dependencies", "name: shop\ndependencies:\n  http: 1.0.0\nflutter:\n  brevix: 1\n", false},
      {"a package that only starts like it", "name: shop\ndependencies:\n  brevix_test: 1.0.0\n", false},
      {"not indented", "name: shop\ndependencies:\nbrevix: 1\n", false},
  };
  // Gives each case a folder of its own, pubspecs/0 to pubspecs/9, so no case reads the pubspec of
  // the one before.
  int index = 0;
  for (const Case &c : cases) {
    const QString dir = folder(QStringLiteral("pubspecs/%1").arg(index++));
    writePubspec(dir, c.pubspec);
    EXPECT_EQ(awaitTask(isServerDirectory(dir)), c.server) << c.what;
  }
  // An existing folder without a pubspec gives false, not an exception.
  EXPECT_FALSE(awaitTask(isServerDirectory(folder("pubspecs/none"))));
}

// The server lies exactly two levels down, at packages/shop_server. Finding any of the decoys as
// well would make two servers, which the search answers with an exception.
TEST(RunnerDiscovery, SearchesTwoLevelsBelowTheProject) {
  const QString project = folder("search/shop");
  writePubspec(folder("search/shop/packages/shop_server"), kServerPubspec);
  writePubspec(folder("search/shop/shop_client"), "name: shop_client\n");
  // The first three lie two levels down, so only the name of their parent folder keeps them out;
  // a/b/c is left out for its depth of three.
  for (const char *hidden : {"build/srv", ".dart_tool/srv", "node_modules/srv", "a/b/c"})
    writePubspec(folder(QString("search/shop/") + hidden), kServerPubspec);
  EXPECT_EQ(awaitTask(findServerDirectory(project)), project + "/packages/shop_server");
  // A project folder that is itself a server is its own answer, with the "." and the trailing
  // slash cleaned from the path.
  EXPECT_EQ(awaitTask(findServerDirectory(project + "/packages/./shop_server/")),
            project + "/packages/shop_server");

  // The server at a/b/srv is one level too deep. The link leads to a folder holding shop_server,
  // which would count as level two if the search followed links, so an empty result proves both
  // limits.
  const QString deep = folder("search/deep");
  writePubspec(folder("search/deep/a/b/srv"), kServerPubspec);
  ASSERT_TRUE(QFile::link(project + "/packages", deep + "/linked"));
  EXPECT_EQ(awaitTask(findServerDirectory(deep)), std::nullopt);
}

// The servers lie at different depths and zeta_server is made first, yet the message names
// alpha_server first: the names are sorted, so the text does not depend on the order in which
// folders are visited.
TEST(RunnerDiscovery, RefusesAProjectWithTwoServers) {
  const QString project = folder("two");
  writePubspec(folder("two/zeta_server"), kServerPubspec);
  writePubspec(folder("two/apps/alpha_server"), kServerPubspec);
  try {
    awaitTask(findServerDirectory(project));
    FAIL() << "no error";
  } catch (const RunnerDiscoveryException &error) {
    EXPECT_EQ(error.message(), "This folder holds more than one Brevix server (alpha_server, "
                               "zeta_server). Open the project folder that contains just one.");
  }
}

// A key of the wrong type refuses the whole manifest, while an absent or null key takes its
// default. A fractional pid is cut (42.9 gives 42) and an unknown stage name reads as starting.
// Numbers beyond 64 bits are refused before conversion: 9223372036854775808 is one more than the
// largest qint64.
TEST(RunnerManifest, ReadsStrictlyTyped) {
  struct Case {
    const char *json;
    // Empty where the file must be refused as a whole.
    std::optional<RunnerManifest> manifest;
  } cases[] = {
      {R"({"pid": 42.9, "projectId": "p", "stage": "stopping", "exitCode": 3,
           "protocolVersion": 1, "cliVersion": "2.1.0", "servers": {"api": "http://x"}})",
       RunnerManifest{42, "p", RunnerStage::stopping, 3, 1, "2.1.0"}},
      {R"({})", RunnerManifest{}},
      {R"({"pid": 7, "exitCode": null, "stage": "unknown"})", RunnerManifest{7, "", RunnerStage::starting, std::nullopt, 0, ""}},
      {R"({"pid": "42"})", std::nullopt},
      {R"({"pid": 1e19})", std::nullopt},
      {R"({"pid": -1e300})", std::nullopt},
      {R"({"exitCode": 9223372036854775808})", std::nullopt},
      {R"({"protocolVersion": true})", std::nullopt},
      {R"({"stage": 2})", std::nullopt},
      {R"({"servers": []})", std::nullopt},
      {R"({"servers": {"api": 1}})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"pid": )", std::nullopt},
  };
  const QString server = folder("manifests");
  for (const Case &c : cases) {
    // Each case overwrites the same manifest file, so the write has to succeed, or the read would
    // judge the previous case's text.
    ASSERT_TRUE(test::writeFile(runnerManifestPath(server), c.json));
    EXPECT_EQ(awaitTask(RunnerManifest::readFrom(server)), c.manifest) << c.json;
  }
  // A missing manifest gives the same empty result as a malformed one.
  EXPECT_EQ(awaitTask(RunnerManifest::readFrom(folder("no-manifest"))), std::nullopt);
}

// The socket in the server's own tool folder comes first; only when that path is too long is the
// registry folder tried, with the project id as folder name. The host is passed in, so the Windows
// and macOS rules can be tested on any system.
TEST(RunnerDiscovery, PicksTheFirstSocketPathThatFits) {
  const HostPlatform windows(HostOs::windows);
  const HostPlatform linux(HostOs::linux);
  const HostPlatform macos(HostOs::macos);
  test::EnvGuard registry("BREVIX_RUNNER_REGISTRY_DIR", "C:\\reg");
  // The tool folder and socket name add 27 bytes, giving 127, which is over the 108 of Windows and
  // forces the registry path.
  const QString longServer = "C:\\" + QString(97, 'S'); // 100 bytes
  struct Case {
    const char *what;
    const HostPlatform &host;
    QString server;
    QString projectId;
    // Empty when no path is usable: the direct one is too long and the project id is empty, is "."
    // or "..", or holds a separator, so that it names no folder directly inside the registry.
    std::optional<QString> socket;
  } cases[] = {
      {"short", linux, "/srv/shop/../shop", "", "/srv/shop/.dart_tool/brevix/tui.sock"},
      {"short on Windows", windows, "C:\\Srv", "p", "c:\\srv\\.dart_tool\\brevix\\tui.sock"},
      {"long, registry", windows, longServer, "shop-1.a_b", "C:\\reg\\shop-1.a_b\\tui.sock"},
      {"long, no project id", windows, longServer, "", std::nullopt},
      {"long, id with a separator", windows, longServer, "a\\b", std::nullopt},
      {"long, id leaving the registry", windows, longServer, "..", std::nullopt},
      {"long, id of the registry itself", windows, longServer, ".", std::nullopt},
      {"long, id with a slash", windows, longServer, "../x", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(runnerSocketPath(c.server, c.projectId, c.host), c.socket) << c.what;
  EXPECT_EQ(maxUnixSocketPathBytes(macos), 104);
  EXPECT_EQ(maxUnixSocketPathBytes(windows), 108);
  // 103 bytes fit on Linux (104 with the terminating byte), 104 on macOS do not.
  const QString fits = "/" + QString(103 - 27, 'x');
  EXPECT_TRUE(runnerSocketPath(fits, "", linux));
  EXPECT_FALSE(runnerSocketPath(fits + "yyyyy", "", macos));
}

// The variable wins when it has a value; set but empty it counts as unset, and the folder below
// HOME is used.
TEST(RunnerDiscovery, FindsTheRegistryFolder) {
  const HostPlatform linux(HostOs::linux);
  {
    // The block ends this guard before the next one is made for the same variable.
    test::EnvGuard registry("BREVIX_RUNNER_REGISTRY_DIR", "/reg");
    EXPECT_EQ(runnerRegistryDir(linux), "/reg");
  }
  test::EnvGuard registry("BREVIX_RUNNER_REGISTRY_DIR", "");
  EXPECT_EQ(runnerRegistryDir(linux), qEnvironmentVariable("HOME") + "/.brevix/runners");
  // With HOME empty too, the result is a relative path rather than one starting at the root.
  test::EnvGuard home("HOME", "");
  EXPECT_EQ(runnerRegistryDir(linux), ".brevix/runners");
}

// Only a socket that answers and a manifest of the right protocol version make a live runner. A
// removed protocolVersion key reads as 0, the manifest's default, and so counts as incompatible.
TEST(RunnerDiscovery, ResolvesWhatListens) {
  struct Case {
    const char *what;
    QJsonObject scenario;
    int kind; // index in RunnerResolution
    // Whether a NoRunner result still carries the manifest; it is compared for that result only.
    bool manifest;
  } cases[] = {
      {"a live runner", {}, 0, true},
      {"another protocol", {{"manifest", QJsonObject{{"protocolVersion", 2}, {"cliVersion", "9.9.9"}}}}, 1, true},
      {"no key gives version 0", {{"manifest", QJsonObject{{"protocolVersion", QJsonValue::Null}}}}, 1, true},
      {"a manifest without a socket", {{"socket", "none"}}, 2, true},
      {"no manifest", {{"writeManifest", false}}, 2, false},
  };
  for (const Case &c : cases) {
    test::FakeRunnerProcess runner(c.scenario);
    ASSERT_TRUE(runner.start()) << c.what;
    const RunnerResolution resolution = awaitTask(resolveRunner(runner.serverDir()));
    // Must stop the case on a mismatch: the checks below run only for the alternative actually
    // held, so a wrong one would pass them unnoticed.
    ASSERT_EQ(int(resolution.index()), c.kind) << c.what;
    if (const auto *live = std::get_if<LiveRunner>(&resolution)) {
      EXPECT_EQ(live->socketPath, runner.socketPath());
      EXPECT_EQ(live->manifest.pid, runner.process().processId());
    }
    if (const auto *incompatible = std::get_if<IncompatibleRunner>(&resolution)) {
      EXPECT_EQ(incompatible->message(),
                QString("A Brevix runner is already running for this project, but it was started by "
                        "Brevix CLI %1, which this version of Tarnwick cannot talk to. Stop it with "
                        "`brevix runner stop` and restart the server.")
                    .arg(incompatible->manifest.cliVersion));
    }
    if (const auto *none = std::get_if<NoRunner>(&resolution)) {
      EXPECT_EQ(none->manifest.has_value(), c.manifest) << c.what;
    }
  }
}

// The server path is too long for a direct socket, so everything depends on the project id.
// Without one no address can be formed, which is an error and not a NoRunner: a runner may be
// there, but cannot be asked.
TEST(RunnerDiscovery, ResolvesThroughTheRegistryOrFailsOutOfReach) {
  test::EnvGuard registry("BREVIX_RUNNER_REGISTRY_DIR", QFile::encodeName(folder("reg")));
  const QString longServer = folder(QString(100, 'L') + "/srv");
  ASSERT_TRUE(test::writeFile(runnerManifestPath(longServer), R"({"projectId": ""})"));
  try {
    awaitTask(resolveRunner(longServer));
    FAIL() << "no error";
  } catch (const RunnerDiscoveryException &error) {
    EXPECT_EQ(error.message(), "The runner socket for " + longServer +
                                   " is out of reach: no path to it fits the 108-byte limit of a "
                                   "Unix socket address.");
  }

  // This fake listens in the registry below its project id, giving reg/shop/tui.sock.
  test::FakeRunnerProcess runner({{"manifest", QJsonObject{{"projectId", "shop"}}}, {"socket", "registry"}});
  ASSERT_TRUE(runner.start());
  // The fake's own server folder is short: copy its manifest below a long one.
  QDir().mkpath(runnerToolDir(longServer));
  // QFile::copy does not overwrite, so the manifest with the empty project id has to go first.
  QFile::remove(runnerManifestPath(longServer));
  ASSERT_TRUE(QFile::copy(runnerManifestPath(runner.serverDir()), runnerManifestPath(longServer)));
  const RunnerResolution resolution = awaitTask(resolveRunner(longServer));
  ASSERT_TRUE(std::holds_alternative<LiveRunner>(resolution));
  EXPECT_EQ(std::get<LiveRunner>(resolution).socketPath, folder("reg") + "/shop/tui.sock");
}

// A project folder is data: what it links to or names is not its runner.
TEST(RunnerDiscovery, ARunnerListensOnlyOnTheProjectsOwnSocketAsTheManifestsPid) {
  // Stays alive through all cases, so a refusal comes from the link or the pid and not from a dead
  // socket. The last check of the test confirms that it still resolves by its own folder.
  test::FakeRunnerProcess other;
  ASSERT_TRUE(other.start());
  // This test's own process stands in for any process of the user.
  test::FakeRunnerProcess posing({{"manifest", QJsonObject{{"pid", QCoreApplication::applicationPid()}}}});
  // Gives the folder a genuine manifest with the pid of the other runner, so the pid check alone
  // would accept its socket.
  const auto copyManifest = [&](const QString &server) {
    QDir().mkpath(runnerToolDir(server));
    ASSERT_TRUE(QFile::copy(runnerManifestPath(other.serverDir()), runnerManifestPath(server)));
  };
  struct Case {
    const char *what;
    // Runs inside the loop, so a folder is built just before its case. An empty string reports
    // that the set-up failed.
    std::function<QString()> hostile; // the server folder
  } cases[] = {
      {"the socket links to another project's",
       [&] {
         const QString server = folder("linked-socket/srv");
         copyManifest(server);
         QFile::link(other.socketPath(), runnerToolDir(server) + "/tui.sock");
         return server;
       }},
      {"the tool folder links to another project's",
       [&] {
         const QString server = folder("linked-tools/srv");
         QDir().mkpath(server + "/.dart_tool");
         // Here manifest and socket are both reached through one link, and the socket itself is an
         // ordinary one.
         QFile::link(runnerToolDir(other.serverDir()), runnerToolDir(server));
         return server;
       }},
      {"the socket is served by another process than the manifest names",
       [&] { return posing.start() ? posing.serverDir() : QString(); }},
  };
  for (const Case &c : cases) {
    const QString server = c.hostile();
    ASSERT_FALSE(server.isEmpty()) << c.what;
    const RunnerResolution resolution = awaitTask(resolveRunner(server));
    ASSERT_TRUE(std::holds_alternative<NoRunner>(resolution)) << c.what;
    // The manifest is still handed back: only the connection is refused.
    EXPECT_TRUE(std::get<NoRunner>(resolution).manifest) << c.what;
  }
  EXPECT_TRUE(std::holds_alternative<LiveRunner>(awaitTask(resolveRunner(other.serverDir()))));
}

// A FIFO would block the studio in open; a huge file would fill its memory.
TEST(RunnerDiscovery, RefusesProjectFilesThatAreNoRegularFilesOrFarTooLarge) {
  const QString fifoServer = folder("fifo-manifest/srv");
  QDir().mkpath(runnerToolDir(fifoServer));
  const test::LateFifoWriter manifestFifo(runnerManifestPath(fifoServer));
  ASSERT_TRUE(manifestFifo.made());
  // Valid JSON with a padding of 5 MiB, over the limit of 4096 KiB, so that only its size can be
  // the reason for the refusal.
  const QString hugeServer = folder("huge-manifest/srv");
  ASSERT_TRUE(test::writeFile(runnerManifestPath(hugeServer),
                              "{\"pid\": 1, \"pad\": \"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}"));
  const QString fifoPubspec = folder("fifo-pubspec/srv");
  const test::LateFifoWriter pubspecFifo(fifoPubspec + "/pubspec.yaml");
  ASSERT_TRUE(pubspecFifo.made());

  // Turns the exception into its text, so one comparison covers both a wrong message and a missing
  // error.
  const auto failure = [](QCoro::Task<void> task) -> QString {
    try {
      awaitTask(std::move(task));
    } catch (const RunnerDiscoveryException &error) {
      return error.message();
    }
    return "(no error)";
  };
  // Drops the result, so both calls fit the Task<void> that failure takes. The parameter is taken
  // by value because a coroutine keeps its own copy of it, while a reference could outlive the
  // caller's temporary.
  const auto resolve = [](QString server) -> QCoro::Task<void> { co_await resolveRunner(server); };
  const auto find = [](QString project) -> QCoro::Task<void> { co_await findServerDirectory(project); };
  EXPECT_EQ(failure(resolve(fifoServer)), runnerManifestPath(fifoServer) + " is not a regular file.");
  EXPECT_EQ(failure(resolve(hugeServer)),
            runnerManifestPath(hugeServer) + " is too large to be read (over 4096 KiB).");
  // The search starts one level above, so an unreadable pubspec below the project fails the whole
  // search instead of being skipped.
  EXPECT_EQ(failure(find(folder("fifo-pubspec"))), fifoPubspec + "/pubspec.yaml is not a regular file.");

  // A linked pubspec is an ordinary one.
  const QString linked = folder("linked-pubspec/srv");
  writePubspec(folder("shared-pubspec"), kServerPubspec);
  ASSERT_TRUE(QFile::link(folder("shared-pubspec") + "/pubspec.yaml", linked + "/pubspec.yaml"));
  EXPECT_TRUE(awaitTask(isServerDirectory(linked)));
}

TEST(RunnerDiscovery, TalksOnlyToARunnerOfTheSameUser) {
  // Only root can start a process as another user.
  if (!test::runningAsRoot())
    GTEST_SKIP() << "needs root to start a runner of another user";
  test::SharedFolder shared;
  const std::optional<QString> program = shared.copyProgram(test::FakeRunnerProcess::program(), "brevix");
  const std::optional<QString> server = shared.folderOwnedBy("srv", "nobody");
  ASSERT_TRUE(program && server);
  // runuser stays as the runner's parent: only the whole group ends both.
  test::GroupProcess runner;
  runner.start("/usr/sbin/runuser", {"-u", "nobody", "--", *program, "runner", "start", "--directory", *server});
  // Also ends when the process has stopped, so a failed start does not use up the whole waiting
  // time.
  ASSERT_TRUE(test::waitUntil([&] { return runner.canReadLine() || runner.state() == QProcess::NotRunning; }));
  const QByteArray ready = runner.readLine().trimmed();
  ASSERT_TRUE(ready.startsWith("ready "));
  // Skips the six characters of "ready "; the rest of the line is the socket path.
  const QString socket = QString::fromUtf8(ready.mid(6));
  try {
    awaitTask(connectLineChannel(socket, std::chrono::seconds(2)));
    FAIL() << "connected";
  } catch (const SocketException &error) {
    EXPECT_EQ(error.message(), "The runner socket belongs to another user.");
  }
  // The same refusal that connectLineChannel throws becomes a NoRunner here, with the manifest
  // kept.
  const RunnerResolution resolution = awaitTask(resolveRunner(*server));
  ASSERT_TRUE(std::holds_alternative<NoRunner>(resolution));
  EXPECT_TRUE(std::get<NoRunner>(resolution).manifest);
}

// Compares the file byte for byte: serverDir comes before pid, and quotes in the path are escaped.
// Clearing deletes the file, after which both the record and its time read as empty.
TEST(OwnedRunnerRecord, KeepsFolderAndPidInOrder) {
  const QString path = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/tarnwick-runner.json";
  EXPECT_EQ(ownedRunnerRecordPath(), path);
  awaitTask(recordOwnedRunner({"/srv/\"shop\"", 4321}));
  EXPECT_EQ(test::readFile(path), R"({"serverDir":"/srv/\"shop\"","pid":4321})");
  EXPECT_EQ(awaitTask(readOwnedRunner()), (OwnedRunner{"/srv/\"shop\"", 4321}));
  EXPECT_TRUE(ownedRunnerRecordTime());
  awaitTask(clearOwnedRunner());
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(awaitTask(readOwnedRunner()), std::nullopt);
  EXPECT_EQ(ownedRunnerRecordTime(), std::nullopt);

  // Reading is stricter than for the manifest: both keys are required, and a pid of 2.5 is
  // refused, not cut.
  for (const char *text : {"", "[]", "{\"serverDir\": 1, \"pid\": 2}", "{\"serverDir\": \"/s\", \"pid\": \"2\"}",
                           "{\"serverDir\": \"/s\", \"pid\": 2.5}", "{\"serverDir\": \"/s\"}"}) {
    ASSERT_TRUE(test::writeFile(path, text));
    EXPECT_EQ(awaitTask(readOwnedRunner()), std::nullopt) << text;
  }
  // Removes the last malformed text, so it does not stay behind at the shared record path.
  awaitTask(clearOwnedRunner());
}

// Folder and pid must both match. Windows ignores case and the kind of slash; Linux cleans "." and
// a trailing slash but keeps case significant.
TEST(OwnedRunnerRecord, MatchesByTheHostsPathRules) {
  const OwnedRunner windows{"C:\\Work\\Shop", 7};
  EXPECT_TRUE(windows.matches("c:/work/shop", 7, HostPlatform(HostOs::windows)));
  EXPECT_FALSE(windows.matches("c:/work/shop", 8, HostPlatform(HostOs::windows)));
  const OwnedRunner posix{"/work/Shop", 7};
  EXPECT_TRUE(posix.matches("/work/./Shop/", 7, HostPlatform(HostOs::linux)));
  EXPECT_FALSE(posix.matches("/work/shop", 7, HostPlatform(HostOs::linux)));
}

} // namespace
} // namespace tarnwick
