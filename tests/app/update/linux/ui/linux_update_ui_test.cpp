/*
 * Runs the Linux update dialog, the manual check, the schedule and the installer against an
 * updater that downloads from a loopback server. The fixture writes a small script as the
 * installed AppImage, signs the replacement bytes with its own key, and records relaunches and
 * exits instead of performing them. A wrapper between UI and updater scripts the check and the due
 * answer, while download, install and skip go through to the updater. Most tests start a task,
 * wait for a dialog phase, click, then await the task. The last test holds the dialog in each
 * phase and compares panel widths.
 */
#include "app/update/linux/ui/linux_update_commands.h"
#include "app/update/linux/ui/linux_update_dialog.h"

#include "app/platform/host_channels/exit_request.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/error_banner.h"
#include "kest/src/components/button.h"
#include "tests/app/ui/studio_window.h"
#include "tests/app/update/linux/key_pair.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>

#include <QFile>
#include <QTemporaryDir>
#include <QTcpSocket>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Phase = LinuxUpdatePhase;
using test::StudioWindow;

// Build 4 is the baseline for the whole file: item() defaults to build 5, which is newer, while 4
// and 3 must be refused.
const AppVersion kRunning{QStringLiteral("0.4.1"), 4};
// Appended to the folder path, hence the leading slash. It has to match the name the updater
// downloads to; the cancel test waits for the file to exist, so a mismatch shows up there.
const QString kPart = QStringLiteral("/.Tarnwick-update.part");

// The real updater with a scripted check and due answer.
class ScriptedUpdates : public LinuxUpdateOperations {
public:
  // Keeps only a reference, so the updater must outlive this object.
  explicit ScriptedUpdates(LinuxUpdater &real) : _real(real) {}

  // Left empty, check() goes to the updater itself, as in the failed-check test.
  std::function<QCoro::Task<std::optional<AppcastItem>>()> onCheck;
  std::optional<bool> due;
  int checks = 0;

  QCoro::Task<std::optional<AppcastItem>> check() override {
    // Counted before the choice below, so scripted and forwarded checks both show in the number.
    ++checks;
    return onCheck ? onCheck() : _real.check();
  }
  QCoro::Task<bool> isCheckDue(QDateTime now) override {
    // A set value, true or false, answers without asking the updater. Only an unset one forwards
    // the question.
    if (due)
      co_return *due;
    co_return co_await _real.isCheckDue(now);
  }
  QCoro::Task<std::optional<qint64>> skippedBuild() override { return _real.skippedBuild(); }
  QCoro::Task<void> skip(AppcastItem item) override { return _real.skip(std::move(item)); }
  QCoro::Task<std::optional<VerifiedUpdate>> download(AppcastItem item, UpdateCancellation c, Progress p) override {
    return _real.download(std::move(item), std::move(c), std::move(p));
  }
  QCoro::Task<void> install(VerifiedUpdate update) override { return _real.install(std::move(update)); }
  QCoro::Task<void> discard(QString path) override { return _real.discard(std::move(path)); }

private:
  LinuxUpdater &_real;
};

// Takes the item by value so that the coroutine frame owns a copy and does not depend on the
// lambda that made the call.
QCoro::Task<std::optional<AppcastItem>> answer(std::optional<AppcastItem> item) { co_return item; }
// Stays suspended until the shot is settled, which lets a test deliver the result after the dialog
// has been cancelled.
QCoro::Task<std::optional<AppcastItem>> heldBack(OneShot<std::optional<AppcastItem>> shot) { co_return co_await shot; }
QCoro::Task<std::optional<AppVersion>> running() { co_return kRunning; }

class LinuxUpdateUiTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folder = dir.filePath(QStringLiteral("Apps"));
    appImage = folder + QStringLiteral("/Tarnwick.AppImage");
    appDir = dir.filePath(QStringLiteral("mnt"));
    ASSERT_TRUE(test::writeScript(appImage, "#!/bin/sh\necho old\n"));
    original = test::readFile(appImage);
    // The padding makes 19 + 2097152 = 2097171 bytes, and as it starts with '#' the file stays a
    // runnable script. The size leaves a large second half for /slow to hold back.
    newBytes = QByteArray("#!/bin/sh\necho new\n") + QByteArray(2 * 1024 * 1024, '#');
    server.setHandler([this](const test::ReceivedRequest &request, QTcpSocket *socket) {
      if (request.target == "/new.AppImage") {
        socket->write(test::LoopbackServer::response(200, newBytes));
      } else if (request.target == "/slow") {
        // The head and half the body; the rest when the test says.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(newBytes.size()) + "\r\n\r\n" +
                      newBytes.left(newBytes.size() / 2));
        // Kept so that finishSlowBody() can send the rest. Until then the download has at most
        // 1048585 of 2097171 bytes and cannot complete.
        held = socket;
      }
    });
    // Built after the paths are set, because the environment is passed in by value here: APPIMAGE
    // and APPDIR name places in the temporary directory, so an install replaces the test's script
    // and nothing else.
    real = std::make_unique<LinuxUpdater>(
        LinuxUpdateConfig{QStringLiteral("https://updates.example/feed"), keys.publicKey()},
        Environment{{QStringLiteral("HOME"), dir.filePath(QStringLiteral("home"))},
                    {QStringLiteral("APPIMAGE"), appImage},
                    {QStringLiteral("APPDIR"), appDir}},
        appDir + QStringLiteral("/usr/bin/tarnwick"), std::shared_ptr<HttpClient>(makeHttpClient()), running,
        [this] { return prefs; });
    real->timings = {10s, 10s};
    // Replaces the start of a new process: the path is recorded and relaunchWorks is the answer.
    // False leads to the installedNotStarted phase.
    real->relaunch = [this](const QString &path) {
      relaunched << path;
      return relaunchWorks;
    };
    updates = std::make_unique<ScriptedUpdates>(*real);
    // The callback captures the fixture, so TearDown has to replace it before the fixture is
    // destroyed.
    exitRequestBroker().setEndEventLoop([this] { ++exits; });
  }
  // Leaves an empty callback behind, so a later exit request cannot reach the counter of a
  // destroyed fixture.
  void TearDown() override { exitRequestBroker().setEndEventLoop([] {}); }

  // Length and signature match newBytes for both server paths, and the version text stays 0.5.0
  // whatever the build. A refused build 3 or 4 is thus refused for its number alone. Needs
  // newBytes, so call it only after SetUp.
  AppcastItem item(const QString &path = QStringLiteral("/new.AppImage"), int build = 5) const {
    return {AppVersion{QStringLiteral("0.5.0"), build}, QUrl(server.url(path)), qint64(newBytes.size()),
            QString::fromLatin1(keys.sign(newBytes).toBase64())};
  }
  // The dialog opened by the automatic check for a due item.
  QCoro::Task<void> offer(StudioWindow &ui, LinuxUpdateSchedule &schedule, std::optional<AppcastItem> offered) {
    updates->due = true;
    // Captured by value, since the check may run after offer() has returned its task. The script
    // stays set on the fixture until another call replaces it.
    updates->onCheck = [offered] { return answer(offered); };
    // The last argument tells the schedule whether the start page is still there; here it is
    // throughout. The caller keeps ui and schedule alive until the task is done.
    return schedule.checkIfDue(ui.home, [this]() -> QCoro::Task<void> {
      ++afterChecks;
      co_return;
    }, [] { return true; });
  }
  LinuxUpdateDialog *dialog(StudioWindow &ui) const { return ui.find<LinuxUpdateDialog>(); }
  // Lists the names in button order and marks disabled ones, so one comparison covers which
  // buttons there are, their order and whether they can be pressed.
  static QStringList labels(const LinuxUpdateDialog *d) {
    QStringList out;
    for (kest::KestButton *b : d->buttons())
      out << b->objectName() + (b->props().enabled ? QString() : QStringLiteral(" (disabled)"));
    return out;
  }
  // Gives an empty string when the dialog shows no banner.
  static QString bannerText(const LinuxUpdateDialog *d) {
    auto *banner = d->findChild<ErrorBanner *>();
    return banner ? banner->props().message : QString();
  }
  // Splits at the same index as the /slow handler, so the two parts join without a gap even though
  // the length is odd: 1048585 + 1048586 bytes. The assertion leaves only this helper, not the
  // calling test.
  void finishSlowBody() {
    ASSERT_TRUE(held);
    held->write(newBytes.mid(newBytes.size() / 2));
  }
  bool partExists() const { return QFile::exists(folder + kPart); }

  QTemporaryDir dir{test::testRoot() + QStringLiteral("/lui-XXXXXX")};
  QString folder, appImage, appDir;
  QByteArray original, newBytes;
  test::KeyPair keys;
  test::LoopbackServer server;
  // A QPointer, so it turns null if the socket is deleted, and finishSlowBody() then fails its
  // assertion instead of writing to a dead object.
  QPointer<QTcpSocket> held;
  std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
  std::unique_ptr<LinuxUpdater> real;
  // Declared after real because it refers to it: members are destroyed in reverse order, so the
  // wrapper goes first.
  std::unique_ptr<ScriptedUpdates> updates;
  QStringList relaunched;
  bool relaunchWorks = true;
  int exits = 0;
  int afterChecks = 0;
};

TEST_F(LinuxUpdateUiTest, AFailedCheckShowsItsMessageAndTheAfterCheckActionStillRuns) {
  StudioWindow ui;
  // onCheck is not set, so this check reaches the updater and fails there. The action must have
  // run by the time the failure is shown, not only after the dialog closes.
  QCoro::Task<void> command = checkForUpdatesOnLinux(ui.home, *updates, [this]() -> QCoro::Task<void> {
    ++afterChecks;
    co_return;
  }, running);
  ASSERT_TRUE(ui.waitFor([&] { return dialog(ui) && dialog(ui)->phase() == Phase::checkFailed; }));
  LinuxUpdateDialog *d = dialog(ui);
  EXPECT_EQ(afterChecks, 1);
  EXPECT_EQ(d->titleText(), "Could not check for updates");
  EXPECT_EQ(d->descriptionText(), std::nullopt);
  EXPECT_EQ(bannerText(d), "Updates are not available in this build.");
  EXPECT_EQ(labels(d), QStringList{"OK"});
  // A press outside does not close it; OK does.
  ui.clickBarrier();
  EXPECT_EQ(ui.pushed(), 1);
  ui.click(d->button("OK"));
  test::awaitTask(std::move(command));
  EXPECT_EQ(ui.pushed(), 0);
}

TEST_F(LinuxUpdateUiTest, CancelWhileCheckingDropsTheLateResult) {
  StudioWindow ui;
  OneShot<std::optional<AppcastItem>> result;
  updates->onCheck = [result] { return heldBack(result); };
  QCoro::Task<void> command = checkForUpdatesOnLinux(ui.home, *updates, {}, running);
  ASSERT_TRUE(ui.waitFor([&] { return dialog(ui) != nullptr; }));
  // A QPointer because the dialog may be deleted after Cancel, and the test looks at it again
  // afterwards.
  QPointer<LinuxUpdateDialog> d = dialog(ui);
  EXPECT_EQ(d->titleText(), "Checking for updates\u2026");
  EXPECT_EQ(labels(d), QStringList{"Cancel"});
  ASSERT_TRUE(d->progress());
  // No value and no caption: a check has no known length to measure against.
  EXPECT_EQ(d->progress()->props().value, std::nullopt);
  EXPECT_EQ(d->progress()->props().caption, std::nullopt);
  ui.click(d->button("Cancel"));
  test::awaitTask(std::move(command));
  // Build 5 would be offered if the dialog were still listening. It is settled only after the
  // command has ended, so it arrives late for certain.
  result.settle(item());
  ui.settle();
  // Both outcomes are fine: the dialog is already deleted, or it still exists and has ignored the
  // item.
  EXPECT_TRUE(!d || d->phase() == Phase::checking);
  EXPECT_EQ(ui.pushed(), 0);
}

TEST_F(LinuxUpdateUiTest, TheCheckOffersOnlyANewerBuild) {
  struct Case {
    std::optional<int> build;
    // The build must be strictly greater than the running 4: equal and lower ones, like no item at
    // all, end as up to date.
    Phase phase;
  } cases[] = {{std::nullopt, Phase::upToDate}, {4, Phase::upToDate}, {3, Phase::upToDate}, {5, Phase::available}};
  for (const Case &c : cases) {
    StudioWindow ui;
    std::optional<AppcastItem> offered;
    if (c.build)
      offered = item(QStringLiteral("/new.AppImage"), *c.build);
    updates->onCheck = [offered] { return answer(offered); };
    QCoro::Task<void> command = checkForUpdatesOnLinux(ui.home, *updates, {}, running);
    ASSERT_TRUE(ui.waitFor([&] { return dialog(ui) && dialog(ui)->phase() != Phase::checking; }));
    LinuxUpdateDialog *d = dialog(ui);
    // Prints -1 for the case without an item.
    EXPECT_EQ(d->phase(), c.phase) << c.build.value_or(-1);
    if (c.phase == Phase::upToDate) {
      EXPECT_EQ(d->titleText(), "You're up to date");
      EXPECT_EQ(d->descriptionText(), "Tarnwick 0.4.1 is the newest version.");
      EXPECT_EQ(labels(d), QStringList{"OK"});
    } else {
      EXPECT_EQ(d->titleText(), "Tarnwick 0.5.0 is available");
      EXPECT_EQ(d->descriptionText(),
                "You have 0.4.1. Installing restarts Tarnwick, which stops the server if it is running.");
      EXPECT_EQ(labels(d), (QStringList{"Skip This Version", "Later", "Install and Restart"}));
    }
    // Up to date has OK alone, an offer has three buttons. Either click closes the dialog so that
    // the command can be awaited.
    ui.click(d->buttons().size() == 1 ? d->button("OK") : d->button("Later"));
    test::awaitTask(std::move(command));
  }
}

TEST_F(LinuxUpdateUiTest, VersionTextsAreToldApartByBuildOnlyWhenEqual) {
  StudioWindow ui;
  LinuxUpdateSchedule schedule(*updates, &QDateTime::currentDateTime, running);
  AppcastItem same = item();
  // Both sides now read 0.4.1 and differ only in build, 5 against 4, which is when the texts add
  // the build number.
  same.version.version = kRunning.version;
  QCoro::Task<void> flow = offer(ui, schedule, same);
  ASSERT_TRUE(ui.waitFor([&] { return dialog(ui) != nullptr; }));
  EXPECT_EQ(dialog(ui)->titleText(), "Tarnwick 0.4.1 (build 5) is available");
  EXPECT_TRUE(dialog(ui)->descriptionText()->startsWith("You have 0.4.1 (build 4)."));
  ui.click(dialog(ui)->button("Skip This Version"));
  test::awaitTask(std::move(flow));
  // Read from the updater, not the wrapper, to show that the click was stored and not merely
  // passed along.
  EXPECT_EQ(test::awaitTask(real->skippedBuild()), 5);
}

TEST_F(LinuxUpdateUiTest, InstallShowsProgressThenInstallingReplacesTheAppImageAndExitsOnce) {
  StudioWindow ui;
  LinuxUpdateSchedule schedule(*updates, &QDateTime::currentDateTime, running);
  QCoro::Task<void> flow = offer(ui, schedule, item(QStringLiteral("/slow")));
  ASSERT_TRUE(ui.waitFor([&] { return dialog(ui) != nullptr; }));
  LinuxUpdateDialog *d = dialog(ui);
  EXPECT_EQ(afterChecks, 1);
  ui.click(d->button("Install and Restart"));
  // Some bytes have arrived but the held half has not, so the downloading phase stays put for the
  // checks below.
  ASSERT_TRUE(ui.waitFor([&] { return d->received() > 0; }));
  EXPECT_EQ(d->phase(), Phase::downloading);
  EXPECT_EQ(d->titleText(), "Downloading Tarnwick 0.5.0");
  EXPECT_EQ(labels(d), QStringList{"Cancel"});
  EXPECT_EQ(d->total(), newBytes.size());
  // Computed from the dialog's own counts, because how much of the first half has arrived at this
  // moment varies from run to run.
  EXPECT_EQ(d->progress()->props().caption, formatTransferCaption(d->received(), d->total()));
  EXPECT_DOUBLE_EQ(*d->progress()->props().value, double(d->received()) / double(d->total()));

  finishSlowBody();
  ASSERT_TRUE(ui.waitFor([&] { return exits == 1; }));
  EXPECT_EQ(d->phase(), Phase::installing);
  EXPECT_EQ(d->titleText(), "Installing Tarnwick 0.5.0");
  // Cancel stays visible but disabled, since the file is being replaced from here on.
  EXPECT_EQ(labels(d), QStringList{"Cancel (disabled)"});
  EXPECT_EQ(d->progress()->props().caption, "Checking the download and restarting\u2026");
  EXPECT_EQ(d->progress()->props().value, std::nullopt);
  EXPECT_EQ(test::readFile(appImage), newBytes);
  EXPECT_EQ(relaunched, QStringList{appImage});
  EXPECT_FALSE(partExists());
  // Lets pending events run, so that a second exit request would be counted before the final
  // check.
  ui.settle();
  EXPECT_EQ(exits, 1);
}

TEST_F(LinuxUpdateUiTest, CancelAndClosingWhileDownloadingRemoveThePartFile) {
  // Two ways out of a running download: the Cancel button, and the route being popped without any
  // button.
  for (const bool closeIt : {false, true}) {
    StudioWindow ui;
    LinuxUpdateSchedule schedule(*updates, &QDateTime::currentDateTime, running);
    QCoro::Task<void> flow = offer(ui, schedule, item(QStringLiteral("/slow")));
    ASSERT_TRUE(ui.waitFor([&] { return dialog(ui) != nullptr; }));
    QPointer<LinuxUpdateDialog> d = dialog(ui);
    ui.click(d->button("Install and Restart"));
    // Waits for the part file as well as for progress; otherwise its absence later would prove
    // nothing.
    ASSERT_TRUE(ui.waitFor([&] { return d->received() > 0 && partExists(); }));
    if (closeIt) {
      ui.navigator()->pop();
      // Closing only asks the download to stop, so the dialog's deletion and the file's removal
      // are waited for together.
      ASSERT_TRUE(ui.waitFor([&] { return !d && !partExists(); }));
      test::awaitTask(std::move(flow));
    } else {
      ui.click(d->button("Cancel"));
      // Cancel goes back to the offer and leaves the dialog open, which is why Later is needed to
      // end the flow.
      ASSERT_TRUE(ui.waitFor([&] { return d->phase() == Phase::available; }));
      EXPECT_FALSE(partExists());
      ui.click(d->button("Later"));
      test::awaitTask(std::move(flow));
    }
    EXPECT_EQ(test::readFile(appImage), original) << closeIt;
    EXPECT_TRUE(relaunched.isEmpty());
    EXPECT_EQ(exits, 0);
  }
}

TEST_F(LinuxUpdateUiTest, ABadSignatureFailsAndTryAgainDownloadsAfresh) {
  StudioWindow ui;
  AppcastItem bad = item();
  // Signed with the right key but over other bytes, so the signature is well formed and fails only
  // because the content differs.
  bad.signature = QString::fromLatin1(keys.sign("other bytes").toBase64());
  LinuxUpdateSchedule schedule(*updates, &QDateTime::currentDateTime, running);
  QCoro::Task<void> flow = offer(ui, schedule, bad);
  ASSERT_TRUE(ui.waitFor([&] { return dialog(ui) != nullptr; }));
  LinuxUpdateDialog *d = dialog(ui);
  ui.click(d->button("Install and Restart"));
  ASSERT_TRUE(ui.waitFor([&] { return d->phase() == Phase::failed; }));
  EXPECT_EQ(d->titleText(), "Could not update Tarnwick");
  EXPECT_EQ(bannerText(d), "The download does not carry a valid signature, so it was not installed.");
  EXPECT_EQ(labels(d), (QStringList{"Close", "Try Again"}));
  EXPECT_EQ(server.requests().size(), 1);
  ui.click(d->button("Try Again"));
  // The phase is already failed when Try Again is clicked, so the phase alone would match at once.
  // The second request proves that a new download took place.
  ASSERT_TRUE(ui.waitFor([&] { return server.requests().size() == 2 && d->phase() == Phase::failed; }));
  EXPECT_FALSE(partExists());
  EXPECT_EQ(test::readFile(appImage), original);
  ui.click(d->button("Close"));
  test::awaitTask(std::move(flow));
}

TEST_F(LinuxUpdateUiTest, AFailedRelaunchShowsInstalledNotStarted) {
  // The relaunch comes after the file is replaced, so the new bytes are in place while the running
  // program must not exit.
  relaunchWorks = false;
  StudioWindow ui;
  LinuxUpdateSchedule schedule(*updates, &QDateTime::currentDateTime, running);
  QCoro::Task<void> flow = offer(ui, schedule, item());
  ASSERT_TRUE(ui.waitFor([&] { return dialog(ui) != nullptr; }));
  LinuxUpdateDialog *d = dialog(ui);
  ui.click(d->button("Install and Restart"));
  ASSERT_TRUE(ui.waitFor([&] { return d->phase() == Phase::installedNotStarted; }));
  EXPECT_EQ(d->titleText(), "Tarnwick 0.5.0 is installed");
  EXPECT_EQ(bannerText(d), "Tarnwick could not start it (could not start /bin/sh). Quit Tarnwick and start it again.");
  EXPECT_EQ(labels(d), QStringList{"OK"});
  EXPECT_EQ(test::readFile(appImage), newBytes);
  EXPECT_EQ(exits, 0);
  ui.click(d->button("OK"));
  test::awaitTask(std::move(flow));
}

TEST_F(LinuxUpdateUiTest, TheScheduleOpensOnlyANewerUnskippedBuildOneAtATime) {
  prefs->setInt(QStringLiteral("linux.updates.skipped_build"), 6);
  LinuxUpdateSchedule schedule(*updates, &QDateTime::currentDateTime, running);
  // The skipped build and the running build open nothing.
  for (int build : {6, 4}) {
    // With the skipped build moved to 2, build 4 can be held back only by being the running one.
    // Build 6 before it is newer and is held back only by the skip.
    if (build == 4)
      prefs->setInt(QStringLiteral("linux.updates.skipped_build"), 2);
    StudioWindow ui;
    test::awaitTask(offer(ui, schedule, item(QStringLiteral("/new.AppImage"), build)));
    EXPECT_EQ(ui.pushed(), 0) << build;
  }
  // One for each of the two builds: the action runs even when no dialog opens.
  EXPECT_EQ(afterChecks, 2);
  // A start page that went away meanwhile opens nothing either.
  {
    StudioWindow ui;
    updates->due = true;
    updates->onCheck = [this] { return answer(item(QStringLiteral("/new.AppImage"), 7)); };
    int asked = 0;
    // Answers true the first time and false from then on: the page is there when the check starts
    // and gone when its result arrives.
    test::awaitTask(schedule.checkIfDue(ui.home, {}, [&] { return ++asked == 1; }));
    EXPECT_EQ(ui.pushed(), 0);
  }
  StudioWindow ui;
  QCoro::Task<void> flow = offer(ui, schedule, item(QStringLiteral("/new.AppImage"), 7));
  ASSERT_TRUE(ui.waitFor([&] { return dialog(ui) != nullptr; }));
  EXPECT_EQ(dialog(ui)->phase(), Phase::available);
  EXPECT_TRUE(schedule.running());
  // The hourly tick while it is open does nothing.
  const int checks = updates->checks;
  // Would offer a newer build 8, but the schedule is still busy with the open dialog. The
  // unchanged count shows that it returned before checking.
  test::awaitTask(offer(ui, schedule, item(QStringLiteral("/new.AppImage"), 8)));
  EXPECT_EQ(updates->checks, checks);
  EXPECT_EQ(ui.pushed(), 1);
  ui.click(dialog(ui)->button("Later"));
  test::awaitTask(std::move(flow));
  EXPECT_FALSE(schedule.running());
}

TEST_F(LinuxUpdateUiTest, AnUnconfiguredUpdaterNeverChecks) {
  // An empty config, with no feed or key, while the environment still names an AppImage. That
  // leaves the config as the reason for not checking.
  LinuxUpdater unconfigured(LinuxUpdateConfig{}, Environment{{QStringLiteral("APPIMAGE"), appImage},
                                                             {QStringLiteral("APPDIR"), appDir}},
                            appDir + QStringLiteral("/usr/bin/tarnwick"), std::shared_ptr<HttpClient>(makeHttpClient()),
                            running, [this] { return prefs; });
  // due stays unset, so the updater itself answers whether a check is due. The scripted item is
  // newer and would open a dialog if a check were made.
  ScriptedUpdates scripted(unconfigured);
  scripted.onCheck = [this] { return answer(item()); };
  LinuxUpdateSchedule schedule(scripted, &QDateTime::currentDateTime, running);
  StudioWindow ui;
  test::awaitTask(schedule.checkIfDue(ui.home, {}, [] { return true; }));
  EXPECT_EQ(scripted.checks, 0);
  EXPECT_EQ(ui.pushed(), 0);
}

TEST_F(LinuxUpdateUiTest, AnItemThatIsNotNewerIsRefusedByTheDialogAndTheInstaller) {
  // A dialog given one starts up to date.
  StudioWindow ui;
  LinuxUpdateDialogConfig config{.currentVersion = kRunning, .item = item(QStringLiteral("/new.AppImage"), 4)};
  // The factory copies the config, so it does not depend on this scope, and the route becomes the
  // dialog's parent.
  showAppDialog<bool>(ui.home, [config](QWidget *route) -> QWidget * { return new LinuxUpdateDialog(config, route); });
  ui.settle();
  ASSERT_TRUE(dialog(ui));
  EXPECT_EQ(dialog(ui)->phase(), Phase::upToDate);

  // The installer downloads nothing for it.
  LinuxUpdateInstaller installer = linuxUpdateInstaller(*updates, kRunning, [] { return nullptr; });
  try {
    // Calls the installer directly, past the dialog's own guard, to show that it compares builds
    // itself, here 3 against 4.
    test::awaitTask(installer(item(QStringLiteral("/new.AppImage"), 3), {}, {}));
    ADD_FAILURE() << "installed an older build";
  } catch (const LinuxUpdateException &e) {
    EXPECT_EQ(e.message(), "This update is not newer than the running Tarnwick.");
  }
  // The refusal comes before any request, so no part of the older build was fetched.
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(test::readFile(appImage), original);
}

// Installers that stop in each phase, for the screenshots.
QCoro::Task<bool> holdAt(qint64 received, qint64 total, LinuxUpdateOperations::Progress progress) {
  progress(received, total);
  // Nothing settles this shot, so the task stays suspended and the dialog keeps the phase that the
  // reported progress put it in.
  co_await OneShot<void>();
  co_return false;
}
QCoro::Task<bool> failWith(bool installed) {
  if (installed)
    throw UpdateInstalledException(
        QStringLiteral("Tarnwick could not start it (permission denied). Quit Tarnwick and start it again."));
  throw LinuxUpdateException(QStringLiteral("The download answered 404."));
  // Never reached, but its presence makes this a coroutine: the exception then surfaces where the
  // task is awaited, not at the call.
  co_return false;
}
QCoro::Task<std::optional<AppcastItem>> failCheck() {
  throw LinuxUpdateException(QStringLiteral("Updates are not available in this build."));
  co_return std::nullopt;
}
QCoro::Task<std::optional<AppcastItem>> never() {
  co_await OneShot<void>();
  co_return std::nullopt;
}

TEST(LinuxUpdateDialogShots, EveryPhase) {
  const AppcastItem offered{AppVersion{QStringLiteral("0.5.0"), 5}, QUrl(QStringLiteral("https://u.example/a")),
                            120 * 1024 * 1024, QString()};
  struct Case {
    const char *name;
    LinuxUpdateDialogConfig config;
    // True for phases that are reached only by starting the installer; the others show as soon as
    // the dialog is open.
    bool install = false;
  } cases[] = {
      {"checking", {.check = never, .currentVersion = kRunning}},
      {"up-to-date", {.check = [] { return answer(std::nullopt); }, .currentVersion = kRunning}},
      {"check-failed", {.check = failCheck, .currentVersion = kRunning}},
      {"available", {.currentVersion = kRunning, .item = offered}},
      {"downloading",
       {.currentVersion = kRunning,
        .item = offered,
        .installer = [](AppcastItem i, UpdateCancellation, LinuxUpdateOperations::Progress p) {
          // Two fifths of 120 MiB, so the bar stands at 48 MiB. The installing case reports the
          // full length instead.
          return holdAt(i.length * 2 / 5, i.length, p);
        }},
       true},
      {"installing",
       {.currentVersion = kRunning,
        .item = offered,
        .installer = [](AppcastItem i, UpdateCancellation, LinuxUpdateOperations::Progress p) {
          return holdAt(i.length, i.length, p);
        }},
       true},
      {"installed-not-started",
       {.currentVersion = kRunning,
        .item = offered,
        .installer = [](AppcastItem, UpdateCancellation, LinuxUpdateOperations::Progress) { return failWith(true); }},
       true},
      {"failed",
       {.currentVersion = kRunning,
        .item = offered,
        .installer = [](AppcastItem, UpdateCancellation, LinuxUpdateOperations::Progress) { return failWith(false); }},
       true},
  };
  // One width in every phase, so the dialog does not jump as its texts change.
  std::map<int, QStringList> widths;
  for (const Case &c : cases) {
    test::studioShots(QString::fromLatin1(c.name), QSize(760, 480), [&c, &widths](QWidget *home) {
      LinuxUpdateDialogConfig config = c.config;
      showAppDialog<bool>(home, [config](QWidget *route) -> QWidget * { return new LinuxUpdateDialog(config, route); },
                          std::nullopt, false);
      // Flushed after opening and again after install(), so the width is read once the phase has
      // changed.
      kest::test::ManualClock::flush();
      auto *dialog = home->window()->findChild<LinuxUpdateDialog *>();
      if (c.install)
        dialog->install();
      kest::test::ManualClock::flush();
      // Each phase is shot light and dark.
      QStringList &names = widths[dialog->panel()->width()];
      // The callback runs once for light and once for dark, so a name is added only if it is not
      // there yet.
      if (!names.contains(QString::fromLatin1(c.name)))
        names << QString::fromLatin1(c.name);
    });
  }
  // The lambda runs only on failure and lists each width with its phases, in the form "420:
  // checking, failed; 460: available".
  EXPECT_EQ(widths.size(), 1u) << [&] {
    QStringList text;
    for (const auto &[width, names] : widths)
      text << QStringLiteral("%1: %2").arg(width).arg(names.join(QStringLiteral(", ")));
    return text.join(QStringLiteral("; ")).toStdString();
  }();
}

} // namespace
} // namespace tarnwick
