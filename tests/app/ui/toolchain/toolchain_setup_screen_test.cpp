// The set-up loop and its dialogs over the real controller.

#include "app/ui/toolchain/toolchain_setup_screen.h"

#include "app/ui/toolchain/toolchain_setup_dialog.h"
#include "app/widgets/determinate_progress.h"
#include "app/widgets/error_banner.h"
#include "app/widgets/settings_table.h"
#include "kest/src/components/badge.h"
#include "kest/src/components/spinner.h"
#include "kest/src/components/table.h"
#include "tests/app/ui/toolchain/toolchain_ui_fixture.h"
#include "tests/fakes/fake_tools/memory_probe_system.h"
#include "core/async/async.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;
using kest::KestButton;

namespace {

// Each test first lays out a pretend machine through the fixture (system packages, a host Flutter
// or CLI, wrappers, canned release answers) and then calls make(), which builds the controller
// that the screen or dialog is given. From there the test acts as the user: it waits for a dialog,
// presses its buttons and reads back the controller, the preferences, the request counts and the
// route stack. A route count of 1 means that only the page itself is left. The machine has to be
// laid out before make(), except where a test changes it on purpose so that a later check finds
// something new.
class SetupScreenTest : public ToolchainUiTest {
protected:
  // Call make() first, because the screen is handed the raw pointer the controller holds at this
  // moment. The screen is also kept in the member so that a test can later ask whether its loop
  // has ended or whether it still exists.
  ToolchainSetupScreen *showScreen() {
    screen = new ToolchainSetupScreen(controller.get(), quit);
    showApp(screen);
    return screen;
  }
  // Everything a Linux desktop needs, Flutter and the CLI included.
  void completeMachine() {
    systemPackages();
    hostFlutter("3.27.1");
    hostBrevix("2.1.0");
  }

  // The set-up dialog opened by itself over a plain page.
  ToolchainSetupDialog *openSetupDialog() {
    // A bare widget stands in for the screen, so no set-up loop runs behind the dialog and nothing
    // opens another one after it closes. The task is detached because the test watches the dialog
    // itself and not the result of showing it.
    auto *page = new QWidget;
    showApp(page);
    detach(showToolchainSetupDialog(page, controller.get(), quit), "test");
    return waitForDialog<ToolchainSetupDialog>();
  }
  // Both halves are needed: before an install has started nothing is installing either, and only
  // the progress that stays behind after a run tells the two apart.
  bool installEnded() const { return !controller->isInstalling() && controller->progress(); }

  // A QPointer turns null by itself when the widget is destroyed, which lets a test wait for the
  // screen to be gone without touching freed memory.
  QPointer<ToolchainSetupScreen> screen;
};

// Reads the text of a badge, or nothing.
QString badgeText(kest::KestBadge *badge) { return badge ? ToolchainUiTest::textOf(badge) : QString(); }

// The tools satisfy the inventory, but Flutter comes from an FVM wrapper with no flutter shim.
// That leaves the notice as the only reason to stop, which the two assertions before showScreen()
// pin down.
TEST_F(SetupScreenTest, WithEverythingSatisfiedOnlyTheShimNoticeOpensAndContinueStoresIt) {
  systemPackages();
  hostBrevix("2.1.0");
  ownFlutter("3.27.1");
  wrapper(FlutterWrapper::fvm);
  make();
  ASSERT_TRUE(controller->needsFlutterNotice());
  ASSERT_FALSE(controller->toolchain().inventory().needsSetup());
  showScreen();

  auto *notice = waitForDialog<FlutterShimNotice>();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(textOf(notice->title()), "Add a flutter shim");
  // Check again while the probe is held: both buttons wait, the spinner turns.
  probeGate = OneShot<void>();
  press(notice->checkAgainButton());
  EXPECT_TRUE(notice->checking());
  EXPECT_FALSE(notice->continueButton()->props().enabled);
  EXPECT_FALSE(notice->checkAgainButton()->props().enabled);
  EXPECT_NE(findIn<kest::KestSpinner>(notice->checkAgainButton()), nullptr);
  // Settling the gate lets the held probe finish. No shim was added meanwhile, so the recheck has
  // to fail and leave the notice open.
  probeGate->settle();
  ASSERT_TRUE(waitUntil([&] { return !notice->checking(); }));
  // Still missing: the banner, and both buttons back.
  EXPECT_TRUE(notice->recheckFailed());
  EXPECT_TRUE(notice->banner()->isVisibleTo(notice));
  EXPECT_TRUE(notice->continueButton()->props().enabled);
  EXPECT_TRUE(notice->checkAgainButton()->props().enabled);
  EXPECT_EQ(findIn<kest::KestSpinner>(notice->checkAgainButton()), nullptr);

  // Escape and back requests close nothing; Quit runs the injected action.
  pressEscape();
  app->navigator()->maybePop();
  // Moving the clock on gives a closing transition time to finish, so a notice that had wrongly
  // started to close would no longer be the current one.
  clock.advance(400ms);
  EXPECT_EQ(current<FlutterShimNotice>(), notice);
  press(notice->quitButton());
  EXPECT_EQ(quits, 1);

  press(notice->continueButton());
  // Continue closes the notice and hands control back to the loop, so what was stored is read only
  // after the loop has ended.
  ASSERT_TRUE(waitUntil([&] { return screen->driveEnded(); }));
  EXPECT_TRUE(controller->noticeSeen());
  // The flag is read from the preferences as well as from the controller, to show that it was
  // written and not merely remembered. An absent value counts as false and fails the check.
  EXPECT_TRUE(preferences->getBool("setup.flutter_notice_seen").value_or(false));
  EXPECT_FALSE(controller->needsSetup());
  EXPECT_EQ(routes().size(), 1u);
}

TEST_F(SetupScreenTest, AShimFoundOnCheckAgainClosesTheNoticeWithNothingStored) {
  systemPackages();
  hostBrevix("2.1.0");
  ownFlutter("3.27.1");
  wrapper(FlutterWrapper::fvm);
  make();
  showScreen();
  auto *notice = waitForDialog<FlutterShimNotice>();
  ASSERT_NE(notice, nullptr);
  // The shim appears only after the notice is open, so it can only be the recheck that finds it.
  flutterShim();
  press(notice->checkAgainButton());
  // If the wait times out, the message names the class of whatever is on top, which shows where
  // the loop got stuck.
  ASSERT_TRUE(waitUntil([&] { return screen->driveEnded(); })) << current<QWidget>()->metaObject()->className();
  EXPECT_FALSE(controller->noticeSeen());
  // This asks whether a value exists at all: closing by way of a found shim must not write the
  // flag, not even as false.
  EXPECT_FALSE(preferences->getBool("setup.flutter_notice_seen").has_value());
  EXPECT_FALSE(controller->needsSetup());
  EXPECT_EQ(routes().size(), 1u);
}

TEST_F(SetupScreenTest, AFailedPreflightOpensTheErrorDialogAndTryAgainPlansAgain) {
  systemPackages();
  // The release list answers with status 500, so planning fails before anything is downloaded. The
  // machine lacks installable tools, as asserted below, because without them there would be
  // nothing to plan.
  releases.get[kFlutterReleases] = {500, "down"};
  make();
  ASSERT_FALSE(controller->toolchain().inventory().installable().empty());
  showScreen();
  auto *error = waitForDialog<ToolchainSetupErrorDialog>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(textOf(error->title()), "Could not prepare the install");
  auto *banner = findIn<ErrorBanner>(error);
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->props().message.startsWith("Could not reach flutter.test"));
  // One request so far is the baseline for the retry: the count reaching 2 further down proves
  // that Try again planned anew and did not just reopen the old error.
  EXPECT_EQ(releases.requests(kFlutterReleases), 1);
  pressEscape();
  EXPECT_EQ(current<ToolchainSetupErrorDialog>(), error);
  press(error->quitButton());
  EXPECT_EQ(quits, 1);

  press(error->tryAgainButton());
  ASSERT_TRUE(waitUntil([&] { return releases.requests(kFlutterReleases) == 2; }));
  EXPECT_NE(waitForDialog<ToolchainSetupErrorDialog>(), nullptr);
}

TEST_F(SetupScreenTest, TheLoopOpensNoFurtherDialogOnceTheScreenIsGone) {
  systemPackages();
  releases.get[kFlutterReleases] = {500, "down"};
  make();
  showScreen();
  auto *error = waitForDialog<ToolchainSetupErrorDialog>();
  ASSERT_NE(error, nullptr);
  // Replacing the home page destroys the screen while the error dialog stays usable. Pressing Try
  // again afterwards resumes the loop at the point where it must notice that its screen is gone.
  app->setHome(new QWidget);
  ASSERT_TRUE(waitUntil([&] { return !screen; }));
  press(error->tryAgainButton());
  // Give a second preflight every chance to run.
  QCoreApplication::processEvents();
  clock.advance(400ms);
  // The condition is never met, so this is simply a wait of 300 ms and its result is ignored. It
  // guards a negative claim, since a second request would need some time to show up.
  waitUntil([] { return false; }, 300ms);
  EXPECT_EQ(releases.requests(kFlutterReleases), 1);
  EXPECT_EQ(routes().size(), 1u);
}

TEST_F(SetupScreenTest, TheLegacyNoticeShowsUnlessFlutterWasFoundAndAFailedRemovalSaysSo) {
  // The first pass has no Flutter and must show the notice before the removal error. The second
  // has one and must go straight to the error.
  for (const bool flutterThere : {false, true}) {
    SCOPED_TRACE(flutterThere);
    systemPackages();
    hostBrevix("2.1.0");
    if (flutterThere)
      hostFlutter("3.27.1");
    writeFile(legacyMarker, "old");
    make(/*legacyRemovalFails=*/true);
    showScreen();
    if (!flutterThere) {
      auto *notice = waitForDialog<LegacyInstallNotice>();
      ASSERT_NE(notice, nullptr);
      EXPECT_EQ(textOf(notice->title()), "Tarnwick now installs Flutter the standard way");
      pressEscape();
      EXPECT_EQ(current<LegacyInstallNotice>(), notice);
      press(notice->continueButton());
    }
    auto *error = waitForDialog<ToolchainSetupErrorDialog>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(textOf(error->title()), "Could not remove the old tools");
    EXPECT_TRUE(findIn<ErrorBanner>(error)->props().message.startsWith(
        "Could not remove the tools an earlier version installed: "));
    EXPECT_EQ(current<LegacyInstallNotice>(), nullptr);
    // The window goes before the controller, because the widgets in it hold a plain pointer to the
    // controller and must not outlive it.
    window.reset();
    controller.reset();
    QFile::remove(legacyMarker);
  }
}

TEST_F(SetupScreenTest, TheManualUpdateDialogIsTitledByWhatIsLeftAndChecksAgain) {
  struct Case {
    const char *name;
    QStringList absentPackages;
    bool oldFlutter;
    QString title;
  };
  // The title depends on how many tools are left, not on how many packages: curl and xz together
  // are one entry, system packages. Only with the old Flutter beside them are there two tools, and
  // the title turns general.
  const Case cases[] = {
      {"packages alone", {"curl"}, false, "Install system packages"},
      {"one tool", {}, true, "Update Flutter"},
      {"two tools", {"curl", "xz"}, true, "Update your tools"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty machine. Otherwise the packages and the Flutter 3.27.1 that
    // mended the case before would still be found, and no dialog would open.
    QDir(bin).removeRecursively();
    QDir(hostFlutterRoot()).removeRecursively();
    QDir().mkpath(bin);
    extraPath.clear();
    systemPackages(c.absentPackages);
    hostBrevix("2.1.0");
    hostFlutter(c.oldFlutter ? "3.19.0" : "3.27.1");
    make();
    showScreen();
    auto *dialog = waitForDialog<ManualUpdateDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(textOf(dialog->title()), c.title);
    // The commands are a POSIX shell's on this Linux host.
    const QList<kest::KestText *> texts = dialog->findChildren<kest::KestText *>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const kest::KestText *t) {
      return t->props().text == "Run this in a terminal, then check again.";
    }));
    pressEscape();
    EXPECT_EQ(current<ManualUpdateDialog>(), dialog);
    press(dialog->quitButton());
    EXPECT_EQ(quits, 1);
    // The counter belongs to the fixture and lives through the whole loop, so it is set back for
    // the next case to expect 1 again.
    quits = 0;

    // Nothing on the machine has changed, so this first check has to fail. The second one, after
    // the packages and Flutter 3.27.1 are put in place, has to succeed.
    press(dialog->checkAgainButton());
    EXPECT_TRUE(dialog->checking());
    ASSERT_TRUE(waitUntil([&] { return !dialog->checking(); }));
    EXPECT_TRUE(dialog->recheckFailed());
    EXPECT_TRUE(dialog->banner()->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->checkAgainButton()->props().enabled);

    // Mended by hand: the dialog closes and the loop ends.
    systemPackages();
    hostFlutter("3.27.1");
    press(dialog->checkAgainButton());
    ASSERT_TRUE(waitUntil([&] { return screen->driveEnded(); }));
    EXPECT_EQ(routes().size(), 1u);
    window.reset();
    controller.reset();
  }
}

TEST_F(SetupScreenTest, InstallShowsProgressAtOnceAndASuccessClosesTheDialog) {
  systemPackages();
  releases.packSdk(packs);
  // Holding the release list stretches the planning phase, which would otherwise pass too quickly
  // for its view to be checked.
  releases.held = {kFlutterReleases};
  make();
  ToolchainSetupDialog *dialog = openSetupDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(textOf(dialog->title()), "Set up your tools");
  pressEscape();
  EXPECT_EQ(current<ToolchainSetupDialog>(), dialog);
  press(dialog->quitButton());
  EXPECT_EQ(quits, 1);
  press(dialog->installButton());
  // Planning first: no progress yet, but the progress view already.
  ASSERT_TRUE(waitUntil([&] { return releases.waiting(kFlutterReleases); }));
  // The plan view and the progress view replace each other: once the status line exists, the
  // install button is null. A button pointer fetched before the switch should not be used after
  // it.
  ASSERT_NE(dialog->statusLine(), nullptr);
  EXPECT_EQ(dialog->installButton(), nullptr);
  EXPECT_EQ(dialog->statusLine()->props().text, "Finishing up…");
  // Without progress from the controller there is no fraction to show, so the bar has no value.
  // Cancel stays off for the same stretch and is enabled once progress exists.
  EXPECT_EQ(dialog->progressBar()->props().value, std::nullopt);
  EXPECT_FALSE(dialog->cancelButton()->props().enabled);
  pressEscape();
  EXPECT_EQ(current<ToolchainSetupDialog>(), dialog);

  releases.release();
  ASSERT_TRUE(waitUntil([&] { return controller->progress().has_value(); }));
  EXPECT_TRUE(dialog->cancelButton()->props().enabled);
  // On success the dialog closes itself and only the page remains. If that does not happen, the
  // message gives the error, the last status and whether the install is still running.
  ASSERT_TRUE(waitUntil([&] { return routes().size() == 1; }))
      << controller->installError().value_or("").toStdString() << " | "
      << (controller->progress() ? controller->progress()->statusLabel().toStdString() : "no progress") << " | "
      << controller->isInstalling();
  EXPECT_FALSE(controller->installError());
  EXPECT_FALSE(controller->needsSetup());
  EXPECT_EQ(quits, 1);
}

TEST_F(SetupScreenTest, ASucceededInstallClosesTheDialogOnlyWhileItIsOnTop) {
  systemPackages();
  releases.packSdk(packs);
  make();
  ToolchainSetupDialog *dialog = openSetupDialog();
  ASSERT_NE(dialog, nullptr);
  press(dialog->installButton());
  // The second dialog is opened while the install runs, so the set-up dialog is covered at the
  // moment of success. Closing then would take away the wrong route.
  detach(showLegacyInstallNotice(dialog), "test");
  auto *over = waitForDialog<LegacyInstallNotice>();
  ASSERT_NE(over, nullptr);
  ASSERT_TRUE(waitUntil([&] { return installEnded(); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(controller->installError());
  EXPECT_FALSE(dialog->closed());
  // Three routes are the page, the set-up dialog and the notice over it: the finished install has
  // closed none of them.
  EXPECT_EQ(routes().size(), 3u);

  press(over->continueButton());
  ASSERT_TRUE(waitUntil([&] { return routes().size() == 2; }));
  // Removing the notice leaves two routes. The refresh makes the dialog look at the controller
  // again, and as it is now on top it closes, leaving one.
  awaitTask(controller->refresh(), kFlow);
  ASSERT_TRUE(waitUntil([&] { return routes().size() == 1; }));
}

TEST_F(SetupScreenTest, CancelAndFailuresLeadBackToThePlanView) {
  systemPackages();
  // The sdk and sha fields shape the release on offer, where an empty sha leaves the digest alone.
  // A stalled row is ended by Cancel, the others fail by themselves, and copyButton tells whether
  // the error comes with output worth copying.
  struct Case {
    const char *name;
    FakeFlutterSdkOptions sdk;
    std::optional<QString> sha;
    bool stall;
    bool copyButton;
  };
  const Case cases[] = {
      {"cancel", {}, std::nullopt, true, false},
      // A failed precache does not fail the install; the CLI's does.
      {"dart install fails with output",
       {.dartInstall = FakeAnswer::failing("Resolving dependencies...\nerror: could not reach registry.test\n")},
       std::nullopt, false, true},
      {"digest mismatch", {}, QString("00").repeated(32), false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Home and packs are emptied for each case, so that tools left by an earlier run do not count
    // as installed and the next release is packed afresh.
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    QDir(packs).removeRecursively();
    QDir().mkpath(packs);
    releases.packSdk(packs, c.sdk, c.sha);
    releases.stallArchive = c.stall;
    make();
    ToolchainSetupDialog *dialog = openSetupDialog();
    ASSERT_NE(dialog, nullptr);
    press(dialog->installButton());
    if (c.stall) {
      // Cancel is pressed only once bytes have arrived, so that it interrupts a running download
      // and not the planning before it, when the button is still off.
      ASSERT_TRUE(waitUntil([&] {
        return controller->progress() && controller->progress()->isDownloading() &&
               controller->progress()->bytesReceived() > 0;
      }, 10s)) << (controller->progress() ? controller->progress()->statusLabel().toStdString() : "none") << " "
               << (controller->progress() ? controller->progress()->bytesReceived() : -1) << " "
               << controller->installError().value_or("").toStdString() << " " << releases.archive.size();
      press(dialog->cancelButton());
    }
    ASSERT_TRUE(waitUntil([&] { return !dialog->installing(); }));
    ASSERT_NE(dialog->installButton(), nullptr);
    EXPECT_TRUE(dialog->installButton()->props().enabled);
    EXPECT_EQ(current<ToolchainSetupDialog>(), dialog);
    // A cancelled install returns to the plan without a banner, as the user asked for it. The two
    // failures show one.
    EXPECT_EQ(dialog->banner()->isVisibleTo(dialog), !c.stall);
    if (!c.stall) {
      EXPECT_EQ(dialog->banner()->props().message, controller->installError());
      // Only the row whose tool printed output gets a copy button. A digest mismatch has a message
      // but no output.
      EXPECT_EQ(dialog->banner()->copyButton() != nullptr, c.copyButton);
    }
    window.reset();
    controller.reset();
  }
  releases.stallArchive = false;
}

TEST_F(SetupScreenTest, RowsShowTheChangeTheStateOrNothing) {
  systemPackages();
  hostBrevix("1.0.0");
  releases.packSdk(packs);
  make();
  const kest::KestThemeData::Ptr theme = buildLightTheme();
  QWidget parent;
  // The theme object is owned by the parent widget, so it lives as long as the row widgets created
  // under it and is not deleted by hand.
  new kest::KestTheme(&parent, theme);
  // This snapshot is taken before planning. The rows below combine a status from an inventory with
  // the plan that the controller holds by then.
  const ToolchainInventory inventory = controller->toolchain().inventory();
  // No plan yet: a missing Flutter shows no badge.
  SettingsTableRow flutter = ToolchainSetupDialog::rowFor(*inventory[ToolId::flutter], *controller, *theme, &parent);
  EXPECT_EQ(flutter.label, "Flutter");
  EXPECT_EQ(flutter.badge, nullptr);
  EXPECT_EQ(textOf(flutter.trailing), "");

  // An empty result means that planning succeeded. From here on the target versions are known, so
  // the CLI row can show the change from 1.0.0 to 2.1.0, while the missing Flutter shows its
  // target 3.27.1 alone.
  ASSERT_EQ(awaitTask(controller->preflight(), kFlow), std::nullopt);
  SettingsTableRow cli = ToolchainSetupDialog::rowFor(*inventory[ToolId::brevixCli], *controller, *theme, &parent);
  EXPECT_EQ(badgeText(cli.badge), "1.0.0 → 2.1.0");
  flutter = ToolchainSetupDialog::rowFor(*controller->toolchain().inventory()[ToolId::flutter], *controller, *theme, &parent);
  EXPECT_EQ(badgeText(flutter.badge), "3.27.1");
  SettingsTableRow packages =
      ToolchainSetupDialog::rowFor(*inventory[ToolId::systemPackages], *controller, *theme, &parent);
  // The packages are already there and no version changes, so the row has a state in place of a
  // badge.
  EXPECT_EQ(packages.badge, nullptr);
  EXPECT_EQ(textOf(packages.trailing), "Installed");
}

// Developer Mode and long paths exist on Windows only: the real probe over a
// Windows machine in memory.
TEST_F(SetupScreenTest, OnWindowsDeveloperModeIsOnAndTheLongPathsSentenceShows) {
  const HostPlatform windows(HostOs::windows);
  const Environment environment({{"USERPROFILE", "C:\\Users\\Me"}, {"Path", "C:\\Windows\\System32"}}, true);
  // The registry in memory has Developer Mode switched on and no entry for long paths. The probe
  // therefore reports the first as on and the second as off.
  auto system = std::make_shared<MemoryProbeSystem>(windows, environment);
  system->registry.setDword(RegistryRoot::localMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock",
                            "AllowDevelopmentWithoutDevLicense", 1);
  ToolchainController::Options options;
  options.paths = ToolchainPaths::forHome("C:\\Users\\Me", environment, windows);
  options.loadManifest = [windows] { return ToolManifest::loadBaked(QStringLiteral(":/"), windows); };
  // The lambda holds a shared pointer to the system in memory, so that system stays alive for as
  // long as the controller may probe again.
  options.probe = [system](ToolManifest manifest, ToolchainPaths paths, InstallRecord record, bool deep) {
    return Toolchain::resolve(std::move(manifest), std::move(paths), std::move(record), deep, system);
  };
  options.services = releases.services();
  options.openPreferences = [store = preferences] { return store; };
  options.windows = std::make_shared<MemoryWindowsSystem>();
  // The controller is created here and not through make(), because its platform, paths, probe and
  // Windows services all have to be the pretend ones.
  controller = awaitTask(ToolchainController::create(defaultToolchainInstallerFactory(), std::move(options)), kFlow);
  ASSERT_TRUE(controller->toolchain().inventory().longPathsOff);

  ToolchainSetupDialog *dialog = openSetupDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->longPathsText()->isVisibleTo(dialog));
  EXPECT_TRUE(dialog->longPathsText()->props().text.startsWith("Long paths are turned off on this PC"));
  const kest::KestThemeData::Ptr theme = buildLightTheme();
  const SettingsTableRow developerMode = ToolchainSetupDialog::rowFor(
      *controller->toolchain().inventory()[ToolId::developerMode], *controller, *theme, dialog);
  EXPECT_EQ(textOf(developerMode.trailing), "On");
  ASSERT_NE(dialog->table(), nullptr);
  // The table has a row for each status, satisfied tools included, and not just for what is to be
  // installed.
  EXPECT_EQ(dialog->table()->rowCount(), int(controller->toolchain().inventory().statuses.size()));
}

TEST_F(SetupScreenTest, Screenshots) {
  systemPackages();
  releases.packSdk(packs);
  // Checking: the landing spinner while the release manifest is held.
  shots(
      "checking-landing",
      [&] {
        // The hold is set before the screen opens, so the picture catches the loop while it waits.
        // The second lambda lets the request go afterwards, so that nothing is left hanging.
        releases.held = {kFlutterReleases};
        make();
        showScreen();
        ASSERT_TRUE(waitUntil([&] { return releases.waiting(kFlutterReleases); }));
      },
      [&] { releases.release(); });

  // Checking: the shim notice while it checks again.
  QDir(bin).removeRecursively();
  QDir().mkpath(bin);
  systemPackages();
  hostBrevix("2.1.0");
  ownFlutter("3.27.1");
  wrapper(FlutterWrapper::fvm);
  shots(
      "checking-shim-notice",
      [&] {
        make();
        showScreen();
        auto *notice = waitForDialog<FlutterShimNotice>();
        ASSERT_NE(notice, nullptr);
        // As in the notice test, the gate comes before the press. It is settled in the clean-up
        // step, once the picture no longer needs the check to be running.
        probeGate = OneShot<void>();
        press(notice->checkAgainButton());
      },
      [&] { probeGate->settle(); });

  // Tools to update by hand, after a check that found them still there.
  QDir(bin).removeRecursively();
  QDir().mkpath(bin);
  QDir(home).removeRecursively();
  QDir().mkpath(home);
  systemPackages({"curl", "xz"});
  hostBrevix("2.1.0");
  hostFlutter("3.19.0");
  shots("manual-update-still-missing", [&] {
    make();
    showScreen();
    auto *dialog = waitForDialog<ManualUpdateDialog>();
    ASSERT_NE(dialog, nullptr);
    press(dialog->checkAgainButton());
    // The picture needs the banner of a failed check, so the scene is ready only when the recheck
    // has come back.
    ASSERT_TRUE(waitUntil([&] { return dialog->recheckFailed(); }));
  });
  extraPath.clear();

  // Missing tools: the plan with version badges.
  QDir(bin).removeRecursively();
  QDir(home).removeRecursively();
  QDir().mkpath(bin);
  QDir().mkpath(home);
  systemPackages();
  hostBrevix("1.0.0");
  shots("missing-plan", [&] {
    make();
    showScreen();
    ASSERT_NE(waitForDialog<ToolchainSetupDialog>(), nullptr);
  });

  // Installing: the stalled download's status, bar and caption.
  shots(
      "installing-download",
      [&] {
        midwaySdkDownload();
        make();
        showScreen();
        auto *dialog = waitForDialog<ToolchainSetupDialog>();
        ASSERT_NE(dialog, nullptr);
        press(dialog->installButton());
        ASSERT_TRUE(waitUntil([&] {
          // Waiting for the exact byte count makes the picture repeatable, and the caption checked
          // next depends on it.
          return controller->progress() && controller->progress()->bytesReceived() == kMidwayBytes;
        }));
        EXPECT_TRUE(dialog->progressBar()->props().caption.value_or("").contains("420 MB of 1.2 GB"))
            << dialog->progressBar()->props().caption.value_or("").toStdString();
      },
      [&] {
        // The stalled download would not end by itself, so it is cancelled, and the wait makes
        // sure that no install is still running when the scene is taken down.
        controller->cancelInstall();
        ASSERT_TRUE(waitUntil([&] { return !controller->isInstalling(); }));
      });
  endMidwaySdkDownload();

  // Failed: a CLI install failing with output (copy button), and a digest
  // mismatch (none).
  struct Failure {
    const char *name;
    FakeFlutterSdkOptions sdk;
    std::optional<QString> sha;
  };
  const Failure failures[] = {
      {"failed-with-output",
       {.dartInstall = FakeAnswer::failing("Resolving dependencies...\nBecause brevix_cli depends on brevix_shared "
                                           "any which doesn't exist, version solving failed.\nFailed to connect to "
                                           "https://pub.dev.\n")},
       std::nullopt},
      {"failed-digest", {}, QString("00").repeated(32)},
  };
  for (const Failure &f : failures) {
    releases.packSdk(packs, f.sdk, f.sha);
    shots(f.name, [&] {
      // Home is emptied as part of setting the scene, so that Flutter is missing again and the
      // set-up dialog opens with something to install.
      QDir(home).removeRecursively();
      QDir().mkpath(home);
      make();
      showScreen();
      auto *dialog = waitForDialog<ToolchainSetupDialog>();
      ASSERT_NE(dialog, nullptr);
      press(dialog->installButton());
      ASSERT_TRUE(waitUntil([&] { return !dialog->installing(); }));
      // No longer installing could also mean success, so the error is asserted to make sure that
      // the picture shows a failure.
      ASSERT_TRUE(controller->installError());
    });
  }
}

} // namespace
