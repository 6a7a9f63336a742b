/*
 * Drives cloud publish runs against the fake tool in a real pseudo-terminal, then checks how a
 * project id is read from a folder and turned into links. A typical test opens the project, writes
 * behaviour files, starts a run, waits for text on its screen, types an answer and waits for the
 * final phase. Behaviour files have to be in place before the start, since the fake reads its
 * interrupt mode and exit code as it launches. The PID file is checked along the way: it exists
 * while the tool runs and is gone once the run is final.
 */
#include "tests/app/cloud/cloud_publish_fixture.h"

#include <QFile>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::readFile;
using test::waitUntil;
using test::writeFile;

// The run itself puts this line on its terminal; the fake never prints it. A screen equal to it
// therefore means that no tool output has arrived.
const QString kPrompt = QStringLiteral("$ brevix cloud launch");

class CloudPublishTest : public test::CloudPublishFixture {};

// Follows one run from start to success. `stty size` prints rows before columns while resize takes
// columns first, so resize(100, 30) must come back as "size:30 100". The first size is awaited
// before resizing, otherwise the default "24 80" might never be seen.
TEST_F(CloudPublishTest, ARunTalksToTheToolThroughTheTerminal) {
  open();
  EXPECT_FALSE(pidFileExists());
  CloudPublishRun *run = controller->start();
  EXPECT_EQ(run->phase(), CloudPublishPhase::running);
  ASSERT_TRUE(waitFor(run, "Project name?"));
  EXPECT_TRUE(screen(run).startsWith(kPrompt + "\nWelcome to the cloud"));
  EXPECT_TRUE(pidFileExists());
  // Running: start hands back the same run.
  EXPECT_EQ(controller->start(), run);
  type(run, "shop");
  ASSERT_TRUE(waitFor(run, "size:24 80"));
  EXPECT_TRUE(screen(run).contains("got:shop"));
  run->terminal()->resize(100, 30);
  ASSERT_TRUE(waitFor(run, "Deploy?"));
  type(run, "yes");
  ASSERT_TRUE(waitPhase(run, CloudPublishPhase::succeeded));
  EXPECT_TRUE(screen(run).contains("size:30 100"));
  EXPECT_EQ(run->exitCode(), 0);
  EXPECT_EQ(run->failure(), std::nullopt);
  // No cloud project file: no links.
  EXPECT_EQ(run->links(), std::nullopt);
  EXPECT_FALSE(pidFileExists());
  // A final run is stopped already.
  awaitTask(run->stop(), 1s);

  // The next start replaces the finished run with a fresh terminal.
  QPointer<CloudPublishRun> old = run;
  // No events are processed between this start and the screen check below, so the tool's greeting
  // cannot have reached the new terminal yet. The QPointer turns null when the old run is
  // destroyed, which shows that the controller does not keep finished runs.
  CloudPublishRun *next = controller->start();
  EXPECT_NE(next, run);
  EXPECT_EQ(screen(next), kPrompt);
  ASSERT_TRUE(waitUntil([&] { return old.isNull(); }));
  ASSERT_TRUE(waitFor(next, "Project name?"));
}

// A tool that ran and exited with 3 is a failed run with an exit code but no failure text; that
// text is for runs whose tool never started.
TEST_F(CloudPublishTest, AFailedToolKeepsItsOutputAndRetryStartsAfresh) {
  open();
  behave(".exit", "3");
  CloudPublishRun *run = controller->start();
  ASSERT_TRUE(waitFor(run, "Project name?"));
  type(run, "a");
  ASSERT_TRUE(waitFor(run, "Deploy?"));
  type(run, "b");
  ASSERT_TRUE(waitPhase(run, CloudPublishPhase::failed));
  EXPECT_EQ(run->exitCode(), 3);
  EXPECT_EQ(run->failure(), std::nullopt);
  EXPECT_TRUE(screen(run).contains("got:a"));

  // Retry while running is ignored; after the end it clears the outcome
  // before its first notification.
  QFile::remove(serverDir() + "/.exit");
  // Each notification records the phase and whether the old outcome is gone. The first entry must
  // be (running, true): a listener that redraws on it would otherwise show exit code 3 beside a
  // running phase.
  std::vector<std::pair<CloudPublishPhase, bool>> seen;
  QObject::connect(run, &CloudPublishRun::changed, run, [&] {
    seen.push_back({run->phase(), !run->exitCode() && !run->failure()});
  });
  const TerminalModel *before = run->terminal();
  run->retry();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), std::pair(CloudPublishPhase::running, true));
  EXPECT_NE(run->terminal(), before);
  EXPECT_EQ(screen(run), kPrompt);
  // The run is active again, so this call must change nothing: the count of notifications stays at
  // 1.
  run->retry();
  EXPECT_EQ(seen.size(), 1u);
  ASSERT_TRUE(waitFor(run, "Project name?"));
  awaitTask(run->stop());
}

// Each case ends in the failed phase with its own message, no exit code, no PID file and only the
// prompt on screen. The cases share one session and run in order: the project opened by the first
// tool case stays open for the two after it.
TEST_F(CloudPublishTest, FailuresBeforeTheToolRuns) {
  auto writeProject = [&](const QString &name, const QStringList &servers, bool clientOnly) {
    // Server packages are subfolders that depend on brevix. The root package depends only on
    // brevix_client and must not count as a server, so "none" finds no server and "several" names
    // just a and b.
    const QString root = dir.filePath(name);
    if (clientOnly)
      writeFile(root + "/pubspec.yaml", "name: app\ndependencies:\n  brevix_client: ^1.0.0\n");
    for (const QString &server : servers)
      writeFile(root + "/" + server + "/pubspec.yaml", "name: s\ndependencies:\n  brevix: ^1.0.0\n");
    return root;
  };
  struct Case {
    const char *name;
    std::function<void()> setUp;
    QString failure;
  };
  const QString several = writeProject("several", {"a", "b"}, true);
  const QString none = writeProject("none", {}, true);
  const std::vector<Case> cases = {
      {"no project", [] {}, "Open a project first."},
      {"several servers", [&] { awaitTask(session.openPath(several)); },
       "This folder holds more than one Brevix server (a, b). Open the project folder that contains just one."},
      {"no server", [&] { awaitTask(session.openPath(none)); },
       "No Brevix server package was found in " + QDir(none).canonicalPath() + "."},
      {"no tool, with its reason",
       [&] {
         open();
         toolchains = FixedToolchainSource(
             test::brevixToolchain(std::nullopt, ToolFitness::notFound));
         // Replaces the controller, and with it the previous case's run, so that the next start
         // works with the new toolchain.
         make();
       },
       displayName(ToolId::brevixCli) + " is not installed. Open Settings → Tools to install it."},
      {"no tool, no reason",
       [&] {
         // The fitness stays at its default, satisfied, while the executable is absent. With no
         // fitness problem to explain, the general message is expected.
         toolchains = FixedToolchainSource(test::brevixToolchain(std::nullopt));
         make();
       },
       "The Brevix CLI is not installed."},
      {"start failure",
       [&] {
         // The toolchain reports this path as usable but no file is there, so the failure comes
         // from launching the process and not from the tool lookup.
         toolchains = FixedToolchainSource(test::brevixToolchain(dir.filePath("missing/brevix")));
         make();
       },
       "Could not start brevix cloud launch: "},
  };
  for (const Case &c : cases) {
    c.setUp();
    CloudPublishRun *run = controller->start();
    ASSERT_TRUE(waitPhase(run, CloudPublishPhase::failed)) << c.name;
    ASSERT_TRUE(run->failure()) << c.name;
    // A message ending in ": " is followed by the system's own error text, which varies, so only
    // its start is compared.
    if (c.failure.endsWith(": "))
      EXPECT_TRUE(run->failure()->startsWith(c.failure)) << c.name << ": " << run->failure()->toStdString();
    else
      EXPECT_EQ(*run->failure(), c.failure) << c.name;
    EXPECT_EQ(run->exitCode(), std::nullopt) << c.name;
    EXPECT_EQ(screen(run), kPrompt) << c.name;
    EXPECT_FALSE(pidFileExists()) << c.name;
  }
}

TEST_F(CloudPublishTest, CancelInterruptsThenKillsAfterTheGrace) {
  open();
  struct Case {
    QByteArray mode;
    int exitCode;
  };
  // With "trap" the script handles the interrupt and exits with 130 itself. With "ignore" it
  // survives the interrupt, so after the fixture's 300 ms grace it is killed, and the exit code is
  // the negated signal number, -9.
  for (const Case &c : {Case{"trap", 130}, Case{"ignore", -9}}) {
    behave(".int", c.mode);
    CloudPublishRun *run = controller->start();
    ASSERT_TRUE(waitFor(run, "Project name?"));
    type(run, "x");
    ASSERT_TRUE(waitFor(run, "Deploy?"));
    int notifications = 0;
    QObject::connect(run, &CloudPublishRun::changed, run, [&] { ++notifications; });
    // A QCoro task runs at once up to its first suspension, so the cancelling phase and its single
    // notification are visible before anything is awaited.
    QCoro::Task<void> cancelling = run->cancel();
    EXPECT_EQ(run->phase(), CloudPublishPhase::cancelling);
    EXPECT_EQ(notifications, 1);
    // A second cancel adds nothing.
    QCoro::Task<void> again = run->cancel();
    EXPECT_EQ(notifications, 1);
    awaitTask(std::move(cancelling), 10s);
    awaitTask(std::move(again), 1s);
    EXPECT_EQ(run->phase(), CloudPublishPhase::cancelled) << c.mode.data();
    EXPECT_EQ(run->exitCode(), c.exitCode) << c.mode.data();
    if (c.mode == "trap") {
      EXPECT_TRUE(screen(run).contains("interrupted"));
    }
    EXPECT_FALSE(pidFileExists());
  }
}

// Uses a run without a controller, so the test decides when the command resolves and counts
// process starts. Cancelling or disposing during that time must leave the count at 0.
TEST_F(CloudPublishTest, CancelOrDisposeBeforeTheProcessStartsNothing) {
  // The command resolves only when the test lets it.
  OneShot<void> gate;
  int starts = 0;
  auto resolve = [&]() -> QCoro::Task<CloudPublishCommand> {
    // The coroutine waits on its own copy, which shares the gate's state. Assigning a new gate
    // later does not move a waiter that has already begun.
    const OneShot<void> wait = gate;
    co_await wait;
    co_return CloudPublishCommand{brevixPath(), {"cloud", "launch"}, serverDir(), {}};
  };
  auto counting = [&](PtyStart start) {
    ++starts;
    return startPtyrelay(std::move(start));
  };
  auto run = std::make_unique<CloudPublishRun>(resolve, counting);
  run->start();
  QCoro::Task<void> cancelling = run->cancel();
  EXPECT_EQ(run->phase(), CloudPublishPhase::cancelling);
  // Settled only after the cancel, so the command arrives at a run that is already cancelling and
  // has to be dropped.
  gate.settle();
  awaitTask(std::move(cancelling), 10s);
  EXPECT_EQ(run->phase(), CloudPublishPhase::cancelled);
  EXPECT_EQ(starts, 0);

  // Disposed while the command is resolved: nothing starts, nobody hears.
  gate = OneShot<void>();
  run->retry();
  int notifications = 0;
  QObject::connect(run.get(), &CloudPublishRun::changed, run.get(), [&] { ++notifications; });
  run->dispose();
  gate.settle();
  EXPECT_TRUE(waitUntil([&] { return gate.settled(); }));
  // Nothing should happen here, so there is no event to wait for. These turns of the event loop
  // give the resumed coroutine the chance to start a process or notify if it were going to.
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(notifications, 0);
  // Dispose is not a cancel: the phase stays as it was, because nobody is left to be told.
  EXPECT_EQ(run->phase(), CloudPublishPhase::running);
}

// Closing the project cancels the run without an explicit call. The teardown goes through
// SessionStopView, and there the phase must be final as soon as stop() has been awaited.
TEST_F(CloudPublishTest, AnotherProjectOrTheTeardownStopsTheRun) {
  open();
  CloudPublishRun *run = controller->start();
  ASSERT_TRUE(waitFor(run, "Project name?"));
  session.closeProject();
  ASSERT_TRUE(waitPhase(run, CloudPublishPhase::cancelled));
  EXPECT_FALSE(pidFileExists());

  open();
  run = controller->start();
  ASSERT_TRUE(waitFor(run, "Project name?"));
  SessionStopView *view = controller.get();
  awaitTask(view->stop(), 10s);
  EXPECT_EQ(run->phase(), CloudPublishPhase::cancelled);
  EXPECT_EQ(view->lifetime(), controller.get());
}

TEST_F(CloudPublishTest, SplitAndMalformedOutputDecodes) {
  open();
  behave(".utf8", "");
  CloudPublishRun *run = controller->start();
  ASSERT_TRUE(waitFor(run, "A"));
  type(run, "x");
  ASSERT_TRUE(waitPhase(run, CloudPublishPhase::succeeded));
  EXPECT_EQ(run->terminal()->lineText(1), QStringLiteral("A\u20ac \ufffd B\ufffd"));
}

TEST_F(CloudPublishTest, ALargePasteArrivesWhole) {
  open();
  // 65536 / 3 leaves a remainder of 1: 21845 whole characters fill 65535 bytes, and the next byte
  // begins another character. A cut there must not lose or alter bytes.
  const QString paste = QString(34134, QChar(0x20AC)); // 102402 bytes, 65536 cuts a character
  const QByteArray bytes = paste.toUtf8();
  behave(".paste", QByteArray::number(bytes.size()));
  CloudPublishRun *run = controller->start();
  ASSERT_TRUE(waitFor(run, "Project name?"));
  type(run, "p");
  // The fake switches to raw mode before printing this. Pasting earlier would send the text
  // through the terminal's line editing, which limits the length of a line.
  ASSERT_TRUE(waitFor(run, "paste-now"));
  run->terminal()->paste(paste);
  // Printed only after `head` has received the full byte count and closed the file, so it can be
  // read now.
  ASSERT_TRUE(waitFor(run, "pasted"));
  EXPECT_EQ(readFile(serverDir() + "/pasted.txt"), bytes);
  type(run, "y");
  ASSERT_TRUE(waitPhase(run, CloudPublishPhase::succeeded));
}

// The fake copies the file to bcloud.yaml just before it exits, so it is there by the time the run
// succeeds and looks for a project id.
TEST_F(CloudPublishTest, ASuccessLinksToTheProjectOfItsFile) {
  open();
  behave(".bcloud", "project:\n  projectId: shop-1\n");
  CloudPublishRun *run = controller->start();
  ASSERT_TRUE(waitFor(run, "Project name?"));
  type(run, "a");
  ASSERT_TRUE(waitFor(run, "Deploy?"));
  type(run, "b");
  ASSERT_TRUE(waitPhase(run, CloudPublishPhase::succeeded));
  ASSERT_TRUE(run->links());
  EXPECT_EQ(run->links()->projectId(), "shop-1");
  EXPECT_EQ(run->links()->web(), QUrl("https://shop-1." + cloudDomain()));
  EXPECT_EQ(run->links()->api(), QUrl("https://shop-1.api." + cloudDomain()));
  EXPECT_EQ(run->links()->insights(), QUrl("https://shop-1.insights." + cloudDomain()));
}

// The YAML or JSON type decides: '42' in quotes is a string and counts, while a bare 42 is a
// number and gives no id. Empty strings, other shapes and unparsable text give none either.
TEST(CloudProjectIdTest, OnlyAStringUnderProjectCounts) {
  QTemporaryDir dir(test::testRoot() + "/id-XXXXXX");
  struct Case {
    std::vector<std::pair<const char *, QByteArray>> files;
    std::optional<QString> id;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{{"bcloud.yaml", "project:\n  projectId: shop-1\n"}}, "shop-1"},
      {{{"bcloud.yaml", "project:\n  projectId: '42'\n"}}, "42"},
      {{{"bcloud.yaml", "project:\n  projectId: 42\n"}}, std::nullopt},
      {{{"bcloud.yaml", "project:\n  projectId: 4.2e3\n"}}, std::nullopt},
      {{{"bcloud.yaml", "project:\n  projectId: true\n"}}, std::nullopt},
      {{{"bcloud.yaml", "project:\n  projectId: ~\n"}}, std::nullopt},
      {{{"bcloud.yaml", "project:\n  projectId: ''\n"}}, std::nullopt},
      {{{"bcloud.yaml", "project:\n  projectId: [a]\n"}}, std::nullopt},
      {{{"bcloud.yaml", "project: shop\n"}}, std::nullopt},
      {{{"bcloud.yaml", "- project\n"}}, std::nullopt},
      {{{"bcloud.yaml", "project: {projectId: [\n"}}, std::nullopt},
      // Only the first file that exists is read.
      {{{"bcloud.yaml", "- x\n"}, {"bcloud.yml", "project:\n  projectId: other\n"}}, std::nullopt},
      {{{"bcloud.yml", "project:\n  projectId: from-yml\n"}}, "from-yml"},
      {{{"bcloud.json", "{\"project\": {\"projectId\": \"from-json\"}}"}}, "from-json"},
      {{{"bcloud.json", "{\"project\": {\"projectId\": 7}}"}}, std::nullopt},
  };
  int i = 0;
  for (const Case &c : cases) {
    // Each case gets a folder of its own, so no file is left over from the one before. Folders are
    // numbered from 0, while the number in a failure message is one higher.
    const QString folder = dir.filePath(QString::number(i++));
    QDir().mkpath(folder);
    for (const auto &[name, text] : c.files)
      ASSERT_TRUE(writeFile(folder + "/" + name, text));
    EXPECT_EQ(awaitTask(readCloudProjectId(folder)), c.id) << i;
  }
}

// The id becomes part of a host name, so it must be one DNS label: 1 to 63 letters, digits or
// hyphens, with no hyphen at either end. A dot would add a label, and a '#' would end the host
// early and turn the rest into a fragment.
TEST(CloudProjectIdTest, LinksOnlyForASingleDnsLabel) {
  struct Case {
    QString id;
    bool links;
  };
  for (const Case &c : {Case{"shop", true}, Case{"a", true}, Case{"shop-1-x", true}, Case{"42", true},
                        Case{QString(63, 'a'), true}, Case{QString(64, 'a'), false}, Case{"-shop", false},
                        Case{"shop-", false}, Case{"evil.example#", false}, Case{"a.b", false},
                        Case{"sh op", false}, Case{"", false}, Case{"shop/x", false}, Case{"\u00e9t\u00e9", false}}) {
    const auto links = CloudProjectLinks::forId(c.id);
    EXPECT_EQ(links.has_value(), c.links) << c.id.toStdString();
    if (links) {
      // QUrl returns hosts in lower case, hence the lowered id.
      EXPECT_EQ(links->web().host(), c.id.toLower() + "." + cloudDomain());
    }
  }
  // The .example top-level domain is reserved, so the links built here lead to no real site.
  EXPECT_TRUE(cloudDomain().endsWith(".example"));
}

} // namespace
} // namespace tarnwick
