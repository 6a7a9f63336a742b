// The Tools pane over the real controller.

#include "app/ui/toolchain/manage_tools_pane.h"

#include "app/widgets/command_block.h"
#include "app/widgets/determinate_progress.h"
#include "app/widgets/error_banner.h"
#include "app/widgets/settings_table.h"
#include "core/async/async.h"
#include "kest/src/components/badge.h"
#include "kest/src/components/card.h"
#include "kest/src/components/progress.h"
#include "kest/src/utils/paint.h"
#include "tests/app/ui/toolchain/toolchain_ui_fixture.h"
#include "tests/kest/support/screenshot.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// A page that keeps the pane inside a margin, as the settings dialog does.
class PanePage : public kest::KestWidget {
public:
  // The pane is the page's child, but a test may delete it first, so the page keeps a QPointer
  // that turns null then.
  explicit PanePage(ToolchainController *controller) : pane(new ManageToolsPane(controller, this)) {}
  QPointer<ManageToolsPane> pane;

protected:
  // The pane is placed anew on every resize: a page of 640 by 560 leaves it 592 by 512. A deleted
  // pane is skipped.
  void resizeEvent(QResizeEvent *event) override {
    kest::KestWidget::resizeEvent(event);
    if (pane)
      kest::KestWidget::placeBox(pane, rect().adjusted(24, 24, -24, -24));
  }
};

// A test prepares the tools on disk and the releases, calls make() for the controller, then
// showPane() and settle(). The order matters, since the page takes the controller's pointer when
// it is built. Tests of single rows use row() and need no pane.
class ManageToolsPaneTest : public ToolchainUiTest {
protected:
  ManageToolsPane *showPane() {
    page = new PanePage(controller.get());
    showApp(page, QSize(640, 560));
    return page->pane;
  }
  // Waits for the pane's probe and, when something is installable, its plan.
  void settle() {
    // The two flags are also false before any work has begun, so the count of probes keeps the
    // wait from ending too early.
    ASSERT_TRUE(waitUntil([&] {
      return probes >= 2 && !controller->refreshing() && !controller->preflighting();
    }));
    // Animations run on the manual clock and would stay where they are unless it is moved.
    clock.advance(400ms);
  }
  static QString badgeText(kest::KestBadge *badge) { return badge ? textOf(badge) : QString(); }
  // Builds the row from the controller's present inventory and plan, with `themed` as the parent
  // of its widgets, so a row can be checked without showing a window.
  SettingsTableRow row(ToolId id) {
    return ManageToolsPane::rowFor(*controller->toolchain().inventory()[id], *controller, *theme, &themed);
  }

  PanePage *page = nullptr;
  kest::KestThemeData::Ptr theme = buildLightTheme();
  QWidget themed;
  // Its initialiser uses `themed` and `theme`, so both must stay declared above it.
  kest::KestTheme *themeProvider = new kest::KestTheme(&themed, theme);
};

TEST_F(ManageToolsPaneTest, RowsShowTheOwnVersionThePlannedChangeOrNothing) {
  systemPackages();
  hostBrevix("2.1.0");
  ownFlutter("3.19.0");
  releases.packSdk(packs);
  make();
  // The arrow in Flutter's badge comes from the plan, so the preflight must have finished, without
  // an error, before the rows are built.
  ASSERT_EQ(awaitTask(controller->preflight(), kFlow), std::nullopt);
  const SettingsTableRow cli = row(ToolId::brevixCli);
  EXPECT_EQ(cli.label, "Brevix");
  EXPECT_EQ(badgeText(cli.badge), "2.1.0");
  EXPECT_EQ(textOf(cli.trailing), "System");
  const SettingsTableRow flutter = row(ToolId::flutter);
  EXPECT_EQ(badgeText(flutter.badge), "3.19.0 → 3.27.1");
  EXPECT_EQ(textOf(flutter.trailing), "Update needed");
  const SettingsTableRow packages = row(ToolId::systemPackages);
  EXPECT_EQ(packages.badge, nullptr);
  EXPECT_EQ(textOf(packages.trailing), "System");

  // The old controller goes before the tool is removed, so the new one starts from the changed
  // disk and not from an earlier inventory.
  controller.reset();
  QFile::remove(bin + "/brevix");
  make();
  const SettingsTableRow missing = row(ToolId::brevixCli);
  EXPECT_EQ(missing.badge, nullptr);
  EXPECT_EQ(textOf(missing.trailing), "Missing");
}

TEST_F(ManageToolsPaneTest, TheMissingBannerGivesWayToTheInstallBanner) {
  systemPackages();
  releases.packSdk(packs);
  // The archive does not complete, which holds the install in its download long enough to look at
  // the banner.
  releases.stallArchive = true;
  make();
  ManageToolsPane *pane = showPane();
  settle();
  EXPECT_TRUE(pane->banner()->isVisibleTo(pane));
  EXPECT_EQ(pane->banner()->props().message,
            "2 tools are missing. Some features will not work until they are installed.");
  // The packages are present, so two of the three tools are missing, yet the table keeps a row for
  // all three.
  EXPECT_EQ(pane->table()->rowCount(), 3);
  EXPECT_EQ(pane->installBanner(), nullptr);

  // Started without awaiting it: with the archive stalled, the task would not come to its end
  // before the cancel below.
  detach(controller->installMissing(), "test");
  ASSERT_TRUE(waitUntil([&] { return controller->progress() && controller->progress()->bytesReceived() > 0; }));
  EXPECT_FALSE(pane->banner()->isVisibleTo(pane));
  ASSERT_NE(pane->installBanner(), nullptr);
  EXPECT_EQ(pane->installBanner()->card()->props().title, "Downloading Flutter…");
  controller->cancelInstall();
  // The cancel takes effect later, so the banners are compared only once the controller says that
  // the install has ended.
  ASSERT_TRUE(waitUntil([&] { return !controller->isInstalling(); }));
  EXPECT_EQ(pane->installBanner(), nullptr);
  EXPECT_TRUE(pane->banner()->isVisibleTo(pane));
}

TEST_F(ManageToolsPaneTest, PathLinesForAShellTheStudioCannotEditShowInACommandBlock) {
  systemPackages();
  hostBrevix("2.1.0");
  ownFlutter("3.27.1");
  // An empty profile has to be in place before make(), as it stands for the shell whose files
  // cannot be edited.
  profile = ShellProfile{};
  make();
  ASSERT_FALSE(controller->manualPathLines().isEmpty());
  ManageToolsPane *pane = showPane();
  settle();
  EXPECT_TRUE(pane->pathLinesSection()->isVisibleTo(pane));
  EXPECT_EQ(pane->pathLinesBlock()->command(), controller->manualPathLines().join('\n'));
  // The leading part as long as the home path is cut off, so the check holds however the command
  // writes the home directory.
  EXPECT_TRUE(pane->pathLinesBlock()->command().contains(paths().flutterInstallDir().mid(home.size())));
}

TEST_F(ManageToolsPaneTest, ClosedDuringTheProbeItPlansNothing) {
  systemPackages();
  releases.packSdk(packs);
  make();
  // Set after make() and before the pane is shown, so it is the probe begun for the pane that
  // waits at the gate.
  probeGate = OneShot<void>();
  QPointer<ManageToolsPane> pane = showPane();
  ASSERT_TRUE(waitUntil([&] { return controller->refreshing(); }));
  // The pane goes while its probe is still held; opening the gate afterwards lets the probe finish
  // with nobody left to continue to a plan.
  delete pane;
  probeGate->settle();
  ASSERT_TRUE(waitUntil([&] { return !controller->refreshing(); }));
  clock.advance(400ms);
  // The condition cannot come true, so this spends the whole 200 ms running events. A plan started
  // by mistake gets time to show itself in the checks below.
  waitUntil([] { return false; }, 200ms);
  EXPECT_FALSE(controller->preflighting());
  EXPECT_TRUE(controller->plan().tools().empty());
  EXPECT_EQ(releases.requests(kRegistry), 0);
  EXPECT_EQ(releases.requests(kFlutterReleases), 0);
}

TEST_F(ManageToolsPaneTest, CopiedSurvivesANotification) {
  // With curl absent and a Flutter that belongs to the system, there are two things the user must
  // do by hand, each with its own banner and command.
  systemPackages({"curl"});
  hostBrevix("2.1.0");
  hostFlutter("3.19.0");
  make();
  ManageToolsPane *pane = showPane();
  settle();
  ASSERT_EQ(pane->manualBanners().size(), 2u);
  ASSERT_EQ(pane->manualCommands().size(), 2u);
  // In the inventory's order: Flutter, then the packages.
  EXPECT_EQ(pane->manualBanners()[1]->props().message, "Flutter needs curl, and it is not installed.");
  CommandBlock *block = pane->manualCommands()[0];
  EXPECT_TRUE(block->command().endsWith("/sdk/flutter/bin/flutter upgrade"));
  block->copy();
  ASSERT_TRUE(waitUntil([&] { return block->copied(); }));
  // The count of syncs proves that the refresh reached the pane; without it, the checks below
  // could pass because nothing had happened.
  const int before = pane->syncs();
  awaitTask(controller->refresh(), kFlow);
  EXPECT_GT(pane->syncs(), before);
  ASSERT_EQ(pane->manualCommands().size(), 2u);
  // The same pointer is expected, not just an equal command: the block holds its copied state
  // itself, and a rebuilt one would have lost it.
  EXPECT_EQ(pane->manualCommands()[0], block);
  EXPECT_TRUE(block->copied());

  // The packages come: their banner goes, Flutter's block stays.
  systemPackages();
  awaitTask(controller->refresh(), kFlow);
  ASSERT_EQ(pane->manualCommands().size(), 1u);
  EXPECT_EQ(pane->manualCommands()[0], block);
  EXPECT_TRUE(block->copied());
}

TEST_F(ManageToolsPaneTest, Screenshots) {
  systemPackages();
  releases.packSdk(packs);
  // The callback makes its own controller, so a shot does not depend on what an earlier one left
  // in memory.
  shots("pane-missing", [&] {
    make();
    showPane();
    settle();
  });

  shots(
      "pane-installing",
      [&] {
        midwaySdkDownload();
        make();
        ManageToolsPane *pane = showPane();
        settle();
        detach(controller->installMissing(), "test");
        // The same state in both themes.
        ASSERT_TRUE(waitUntil([&] {
          // Waits for an exact number of bytes rather than for some, so the bar has the same
          // length in both images.
          return controller->progress() && controller->progress()->bytesReceived() == kMidwayBytes;
        }));
        ASSERT_NE(pane->installBanner(), nullptr);
      },
      [&] {
        // The stalled install is ended and waited for, so it is not still running when a
        // controller is made again.
        controller->cancelInstall();
        ASSERT_TRUE(waitUntil([&] { return !controller->isInstalling(); }));
      });
  // The held download has to be over before the install below, which is awaited to its end.
  endMidwaySdkDownload();

  // Done: Flutter and the CLI installed by the studio, the packages the system's.
  make();
  awaitTask(controller->installMissing(), kFlow);
  ASSERT_FALSE(controller->installError()) << controller->installError()->toStdString();
  ASSERT_FALSE(controller->needsSetup());
  // The tools are on disk now, and the callback makes a new controller that must find them there.
  controller.reset();
  shots("pane-done", [&] {
    make();
    ManageToolsPane *pane = showPane();
    settle();
    EXPECT_FALSE(pane->banner()->isVisibleTo(pane));
  });
}

// WCAG's contrast ratio of two opaque colours.
double contrast(QColor a, QColor b) {
  // Each channel is made linear before the weighted sum. The larger luminance goes on top, so the
  // order of the arguments does not matter: black and white give 1.05 / 0.05 = 21, and equal
  // colours give 1.
  auto luminance = [](QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The columns, in logical pixels, of the ink in `area` (logical) of a
// shot: pixels far from `ground`.
std::pair<double, double> inkColumns(const QImage &image, const QRect &area, QColor ground) {
  // The area is scaled to device pixels for the scan and the result scaled back. The right end is
  // exclusive: at a ratio of 2, ink in pixels 32 to 99 gives 16 and 50. Without ink the pair is
  // {-0.5, 0} at that ratio.
  const double ratio = image.devicePixelRatio();
  int first = -1, last = -1;
  for (int y = int(area.top() * ratio); y < int((area.bottom() + 1) * ratio); ++y)
    for (int x = int(area.left() * ratio); x < int((area.right() + 1) * ratio); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The three channel differences are added and must exceed 200, so the pale edge pixels of
      // antialiased text do not widen the result.
      if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
              std::abs(c.blue() - ground.blue()) > 200) {
        first = first < 0 ? x : std::min(first, x);
        last = std::max(last, x);
      }
    }
  return {first / ratio, (last + 1) / ratio};
}

// The track shows on the muted card, and the title and "Cancel" line up
// with the ends of the bar.
TEST(InstallBannerTest, TheTrackShowsOnTheMutedCardAndTheTextsLineUpWithTheBar) {
  const InstallProgress progress({ToolProgress{.id = ToolId::flutter,
                                               .phase = ToolPhase::downloading,
                                               .receivedBytes = 420'000'000,
                                               .totalBytes = 1'180'000'000}});
  // The track beyond the third done, and the card just above it.
  std::map<kest::Brightness, std::pair<QPointF, QPointF>> probes;
  // The probe points are kept per brightness, but these boxes are overwritten by the later host
  // and then used for both images, so the layout must not depend on the theme.
  QRect barBox, titleBox, cancelBox;
  const kest::test::Shots shots = kest::test::screenshots(
      "install-banner", QSize(480, 140),
      [&](kest::test::KitHost &host) {
        auto *banner = new InstallBanner(progress, {}, &host);
        kest::KestWidget::placeBox(banner, QRect(16, 16, 448, banner->heightForWidth(448)));
      },
      [&](kest::test::KitHost &host) {
        auto *banner = host.findChild<InstallBanner *>();
        const QRect bar(banner->bar()->bar()->mapTo(&host, QPoint(0, 0)), banner->bar()->bar()->size());
        // Beyond 100 pixels, a point 20 from the right end is past three quarters of the bar, well
        // clear of the 420 / 1180, about 36 percent, that is filled.
        ASSERT_GT(bar.width(), 100);
        probes[host.theme()->data()->brightness()] = {QPointF(bar.right() - 20, bar.center().y() + 0.5),
                                                       QPointF(bar.right() - 20, bar.top() - 4)};
        barBox = bar;
        // Restricted to direct children, so a text nested deeper in the title row is not taken for
        // the title.
        const QWidget *title = banner->card()->titleRow()->findChild<kest::KestText *>(QString(), Qt::FindDirectChildrenOnly);
        titleBox = QRect(title->mapTo(&host, QPoint(0, 0)), title->size());
        const QWidget *cancel = banner->cancelButton();
        cancelBox = QRect(cancel->mapTo(&host, QPoint(0, 0)), cancel->size());
      },
      {buildLightTheme(), buildDarkTheme()});
  for (const kest::test::Shot &shot : shots.shots) {
    SCOPED_TRACE(shot.path.toStdString());
    // Four pixels above the bar lies bare card, which serves as the ground that the ink is told
    // from.
    const QColor card = kest::test::probe(shot.image, QPointF(barBox.center().x(), barBox.top() - 4));
    const auto title = inkColumns(shot.image, titleBox, card);
    const auto cancel = inkColumns(shot.image, cancelBox, card);
    EXPECT_NEAR(title.first, barBox.left(), 1.5);
    // QRect's right() is the last pixel inside the box, so one is added to match the exclusive end
    // from inkColumns. The tolerance leaves room for the blank edge of a glyph.
    EXPECT_NEAR(cancel.second, barBox.right() + 1, 1.5);
    // As far in from the card's sides as from its top.
    EXPECT_GE(barBox.left() - 16, 15);
  }
  for (const kest::Brightness brightness : {kest::Brightness::light, kest::Brightness::dark}) {
    const QImage &image = shots.at(brightness, 1);
    const auto [track, card] = probes.at(brightness);
    // At least as plain as the kit's muted track on the page's background.
    const kest::KestColorScheme &scheme =
        *(brightness == kest::Brightness::dark ? darkColorScheme() : lightColorScheme());
    // The limit is computed from the scheme instead of being a fixed ratio, so it follows the
    // palette when its colours change.
    const double page = contrast(kest::toQColor(scheme.muted()), kest::toQColor(scheme.background()));
    EXPECT_GE(contrast(kest::test::probe(image, track), kest::test::probe(image, card)), page)
        << (brightness == kest::Brightness::dark ? "dark" : "light");
  }
}

} // namespace
