/*
 * Follows an uninstall from the confirm dialog's checkboxes to the screen that reports the result.
 * The dialog tests open it through a small harness that owns a window and the pending answer,
 * click rows and buttons, then read the choice that settled. One test joins the pieces: the tools
 * a controller calls removable are offered in the dialog, its choice goes to the uninstaller, and
 * the uninstaller's result is shown on the screen. The last test takes screenshots and counts
 * warning-coloured pixels in one set of them.
 */
#include "app/ui/uninstall/uninstall_confirm_dialog.h"
#include "app/ui/uninstall/uninstalled_screen.h"

#include "app/toolchain/toolchain_controller.h"
#include "kest/src/components/button.h"
#include "kest/src/components/checkbox.h"
#include "kest/src/utils/icon.h"
#include "tests/app/ui/studio_window.h"
#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using test::StudioWindow;
using Row = std::tuple<bool, bool, std::optional<QString>>; // ticked, enabled, sublabel

// Packs what a row shows into one tuple, so a single comparison covers tick, lock and sublabel
// together. The tool must have a row in the dialog: the pointer is used unchecked.
Row rowOf(const UninstallConfirmDialog *d, ToolId tool) {
  const kest::KestCheckbox *row = d->row(tool);
  return {row->props().value, row->props().enabled, row->props().sublabel};
}

// Opens the dialog in the constructor's body, when the window and the empty answer already exist.
// The dialog is looked up in the window on each call instead of being kept as a pointer. The
// answer stays unsettled until the dialog is answered, so tests check settled() before reading
// value().
struct Confirm {
  explicit Confirm(std::vector<ToolId> offered) { answer = showUninstallConfirmDialog(ui.home, std::move(offered)); }
  UninstallConfirmDialog *dialog() const { return ui.find<UninstallConfirmDialog>(); }
  void tick(ToolId tool) { ui.click(dialog()->row(tool)); }
  StudioWindow ui;
  OneShot<std::optional<UninstallChoice>> answer;
};

TEST(EffectiveUninstallSelectionTest, AddsDependantsThatAreOffered) {
  using T = ToolId;
  // The dependence runs one way: picking Flutter brings in the command line tool, but not the
  // reverse. Only offered tools come out, so the first case grows to two tools, the second stays
  // at one, and the fourth loses Developer Mode, which was picked but not offered.
  const struct {
    QSet<ToolId> picked;
    std::vector<ToolId> offered;
    QSet<ToolId> effective;
  } cases[] = {
      {{T::flutter}, {T::brevixCli, T::flutter}, {T::brevixCli, T::flutter}},
      {{T::flutter}, {T::flutter}, {T::flutter}},
      {{T::brevixCli}, {T::brevixCli, T::flutter}, {T::brevixCli}},
      {{T::git, T::developerMode}, {T::git}, {T::git}},
      {{}, {T::brevixCli, T::flutter}, {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(effectiveUninstallSelection(c.picked, c.offered), c.effective);
}

TEST(UninstallConfirmDialogTest, FlutterForcesTheCommandLineToolUntilItIsUnticked) {
  Confirm confirm({ToolId::brevixCli, ToolId::flutter});
  UninstallConfirmDialog *d = confirm.dialog();
  ASSERT_TRUE(d);
  EXPECT_EQ(test::kestText(d->title()), "Uninstall Tarnwick");
  EXPECT_EQ(d->row(ToolId::brevixCli)->props().label, "Uninstall " + displayName(ToolId::brevixCli));
  // Flutter starts ticked, so the row that depends on it is ticked and locked from the start, with
  // the reason as its sublabel.
  EXPECT_EQ(rowOf(d, ToolId::brevixCli),
            Row(true, false, "Required when removing " + displayName(ToolId::flutter) + "."));
  EXPECT_EQ(rowOf(d, ToolId::flutter), Row(true, true, std::nullopt));
  // The locked row ignores a click.
  confirm.tick(ToolId::brevixCli);
  EXPECT_EQ(rowOf(d, ToolId::brevixCli), Row(true, false, "Required when removing " + displayName(ToolId::flutter) + "."));
  confirm.tick(ToolId::flutter);
  EXPECT_EQ(rowOf(d, ToolId::flutter), Row(false, true, std::nullopt));
  // Unticking Flutter unlocks this row and drops its sublabel but leaves it ticked, so the answer
  // below holds the command line tool alone.
  EXPECT_EQ(rowOf(d, ToolId::brevixCli), Row(true, true, std::nullopt));
  confirm.ui.click(d->uninstallButton());
  ASSERT_TRUE(confirm.answer.settled());
  EXPECT_EQ(confirm.answer.value()->tools, QSet<ToolId>{ToolId::brevixCli});
}

TEST(UninstallConfirmDialogTest, FlutterAloneAddsNothingAndDeveloperModeStartsUnticked) {
  // The command line tool is not offered here, so the ticked Flutter row has nothing to pull in
  // and the answer holds just the four tools listed.
  Confirm confirm({ToolId::flutter, ToolId::git, ToolId::developerMode, ToolId::commandLineTools});
  UninstallConfirmDialog *d = confirm.dialog();
  EXPECT_EQ(rowOf(d, ToolId::flutter), Row(true, true, std::nullopt));
  EXPECT_EQ(rowOf(d, ToolId::git), Row(true, true, "Other apps and terminals that use git may be affected."));
  EXPECT_EQ(rowOf(d, ToolId::developerMode),
            Row(false, true, "Other developer tools on this PC may rely on Developer Mode."));
  EXPECT_EQ(d->row(ToolId::developerMode)->props().label, "Turn off Developer Mode");
  // Only the sublabel is compared. That the row starts ticked shows in the final answer, which
  // includes this tool although the test never clicks it.
  EXPECT_EQ(std::get<2>(rowOf(d, ToolId::commandLineTools)),
            "Removes git, compilers, and the other command line developer tools. If other apps use them, they may "
            "be affected.");
  confirm.tick(ToolId::developerMode);
  confirm.ui.click(d->uninstallButton());
  ASSERT_TRUE(confirm.answer.settled());
  EXPECT_EQ(confirm.answer.value()->tools,
            (QSet<ToolId>{ToolId::flutter, ToolId::git, ToolId::developerMode, ToolId::commandLineTools}));
}

TEST(UninstallConfirmDialogTest, AnEmptySelectionIsAChoiceAndCancelIsNone) {
  {
    Confirm confirm({ToolId::brevixCli, ToolId::git});
    confirm.tick(ToolId::brevixCli);
    confirm.tick(ToolId::git);
    confirm.ui.click(confirm.dialog()->uninstallButton());
    ASSERT_TRUE(confirm.answer.settled());
    // The answer is an optional: engaged with an empty set means uninstall without removing tools,
    // while nullopt, as at the end of this test, means cancelled.
    ASSERT_TRUE(confirm.answer.value());
    EXPECT_TRUE(confirm.answer.value()->tools.isEmpty());
    EXPECT_FALSE(confirm.answer.value()->clearPubCache());
  }
  Confirm confirm({ToolId::flutter});
  // A click outside the dialog must neither answer nor close it; the Cancel button is still there
  // to click afterwards.
  confirm.ui.clickBarrier();
  EXPECT_FALSE(confirm.answer.settled());
  confirm.ui.click(confirm.dialog()->cancelButton());
  ASSERT_TRUE(confirm.answer.settled());
  EXPECT_EQ(confirm.answer.value(), std::nullopt);
}

TEST(UninstallConfirmDialogTest, NothingOfferedShowsOnlyTheTextsAndButtons) {
  Confirm confirm({});
  UninstallConfirmDialog *d = confirm.dialog();
  EXPECT_TRUE(d->findChildren<kest::KestCheckbox *>().isEmpty());
  EXPECT_EQ(test::kestText(d->cancelButton()->findChild<kest::KestText *>()), "Cancel");
  EXPECT_EQ(d->uninstallButton()->props().variant, kest::KestButtonVariant::destructive);
  confirm.ui.click(d->uninstallButton());
  ASSERT_TRUE(confirm.answer.settled());
  EXPECT_TRUE(confirm.answer.value()->tools.isEmpty());
}

// Stands in for the uninstaller's wait and finishes at once, whatever the duration, so the flow
// test spends no real time on pauses.
QCoro::Task<void> noPause(std::chrono::milliseconds) { co_return; }

// The real controller over a fake SDK and CLI in the test's HOME: the
// removable tools go into the dialog, its choice into the real uninstaller,
// and the result onto the screen.
TEST(UninstallFlowTest, TheChoiceRunsTheUninstallerAndTheScreenListsWhatFailed) {
  const QString home = qEnvironmentVariable("HOME");
  const ToolchainPaths paths = ToolchainPaths::forHome(home, Environment(), HostPlatform(HostOs::linux));
  ASSERT_TRUE(test::FakeFlutterSdk::create(paths.flutterInstallDir()));
  const QString launcher = paths.dartInstallBinDir() + QStringLiteral("/brevix");
  ASSERT_TRUE(test::writeBrevix(launcher, test::FakeAnswer::printing("Brevix version: 2.1.0\n")));
  const InstallRecord record =
      InstallRecord::empty()
          .withTool(RecordedInstall{ToolId::flutter, paths.flutterInstallDir(), QStringLiteral("3.27.1"), {}, {}})
          .withTool(RecordedInstall{ToolId::brevixCli, launcher, QStringLiteral("2.1.0"), {}, {}});
  // The record is on disk before the controller is created, so the fake SDK and launcher count as
  // installed by the studio.
  test::awaitTask(record.save(paths.installRecordFile()));
  auto preferences = std::make_shared<MemoryPreferencesStore>();
  ToolchainController::Options options;
  options.paths = paths;
  options.openPreferences = [preferences] { return preferences; };
  std::unique_ptr<ToolchainController> controller =
      test::awaitTask(ToolchainController::create(defaultToolchainInstallerFactory(), std::move(options)));

  const std::vector<ToolId> removable = test::awaitTask(controller->removableTools());
  // Vectors are compared, so order matters too: the dependent command line tool comes before
  // Flutter.
  ASSERT_EQ(removable, (std::vector<ToolId>{ToolId::brevixCli, ToolId::flutter}));
  Confirm confirm(removable);
  confirm.ui.click(confirm.dialog()->uninstallButton());
  ASSERT_TRUE(confirm.answer.settled() && confirm.answer.value());
  // Controller and uninstaller are handed the same in-memory store, so both work on one set of
  // preferences.
  Uninstaller uninstaller(*controller, SessionTeardownTargets{}, [preferences] { return preferences; }, noPause);
  const UninstallResult result = test::awaitTask(uninstaller.run(*confirm.answer.value()));
  // Stops the test on a clean result, since first() below needs at least one entry.
  ASSERT_FALSE(result.isClean());
  EXPECT_EQ(result.failedSteps.first(), "clearing the Dart package cache");
  // The failed cache step did not keep the launcher from being removed.
  EXPECT_FALSE(QFile::exists(launcher));

  UninstalledScreen screen(result);
  EXPECT_EQ(screen.title()->props().text, "Tarnwick has been mostly uninstalled");
  QStringList lines;
  for (kest::KestText *line : screen.failedLines())
    lines << line->props().text;
  // A heading, then one bulleted line per failed step in the result's order. A single failure
  // gives two lines.
  QStringList expected{"These steps did not complete:"};
  for (const QString &step : result.failedSteps)
    expected << "\u2022 " + step;
  EXPECT_EQ(lines, expected);
}

TEST(UninstalledScreenTest, ACleanResultHasNoFailedSteps) {
  UninstalledScreen screen(UninstallResult{});
  EXPECT_EQ(screen.title()->props().text, "Tarnwick has been uninstalled");
  EXPECT_EQ(screen.text()->props().text, "All supporting files have been deleted. You can now safely uninstall "
                                         "Tarnwick from Settings \u2192 Apps \u2192 Installed apps.");
  // With nothing failed, even the heading is left out.
  EXPECT_TRUE(screen.failedLines().empty());
  EXPECT_EQ(screen.icon()->props().icon.codePoint, 0xE226u);
  // One failed step is enough to turn "All" into "Most" and to change the icon.
  UninstalledScreen failed(UninstallResult{{"uninstalling Flutter"}});
  EXPECT_EQ(failed.text()->props().text, "Most supporting files have been deleted. You can now safely uninstall "
                                         "Tarnwick from Settings \u2192 Apps \u2192 Installed apps.");
  EXPECT_EQ(failed.icon()->props().icon.codePoint, 0xE0F9u);
}

// Two steps, so the failed screen is drawn with more than one bullet. At namespace scope the
// captureless lambda below can use it.
const UninstallResult kFailed{{"uninstalling Flutter", "deleting the Tarnwick support folder"}};

TEST(UninstallScreensShots, DialogAndLandingScreens) {
  test::studioShots("confirm", QSize(800, 560), [](QWidget *home) {
    showUninstallConfirmDialog(home, {ToolId::brevixCli, ToolId::flutter, ToolId::git, ToolId::developerMode});
  });
  test::studioShots("uninstalling", QSize(800, 500), {}, [] { return new UninstallingScreen; });
  test::studioShots("uninstalled-clean", QSize(800, 500), {}, [] { return new UninstalledScreen(UninstallResult{}); });
  // Only this set of shots is kept, for the pixel check below.
  const kest::test::Shots shots =
      test::studioShots("uninstalled-failed", QSize(800, 500), {}, [] { return new UninstalledScreen(kFailed); });

  // The warning glyph is drawn in the landing scheme's warning colour.
  UninstalledScreen probe(kFailed);
  const kest::Color warning = warningColor(*landingTheme()->colorScheme());
  EXPECT_EQ(probe.icon()->look().color, warning);
  const QColor expected = QColor::fromRgba(warning.value());
  for (const kest::test::Shot &shot : shots.shots) {
    // A pixel counts when each channel is less than 12 away from the expected one, which lets
    // slightly blended edge pixels through. An expected red of 200 would accept 189 to 211.
    const int near = kest::test::countPixels(shot.image, [&](QColor c) {
      return std::abs(c.red() - expected.red()) < 12 && std::abs(c.green() - expected.green()) < 12 &&
             std::abs(c.blue() - expected.blue()) < 12;
    });
    // The glyph's area grows with the square of the pixel ratio, and the bound with it: more than
    // 40 pixels at ratio 1, more than 160 at ratio 2.
    EXPECT_GT(near, 40 * shot.devicePixelRatio * shot.devicePixelRatio) << shot.path.toStdString();
  }
}

} // namespace
} // namespace tarnwick
