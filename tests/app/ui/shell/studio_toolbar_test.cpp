// The toolbar, its status bar, restart buttons, badge and editor controls
// over the real controllers.

#include "app/ui/full_restart_button.h"
#include "app/ui/hot_restart_button.h"
#include "app/ui/open_in_editor_buttons.h"
#include "app/ui/publish/publish_to_cloud_button.h"
#include "app/ui/server_log/server_status_indicator.h"
#include "app/ui/server_status_bar.h"
#include "app/ui/studio_toolbar.h"
#include "app/widgets/first_that_fits.h"
#include "app/widgets/menu_item_tile.h"
#include "core/async/async.h"
#include "kest/src/components/badge.h"
#include "kest/src/components/button.h"
#include "kest/src/components/popover.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/utils/icon.h"
#include "tests/app/ui/shell/shell_scene.h"
#include "tests/kest/support/kit_host.h"

#include <QJsonArray>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Drives the studio toolbar and its parts through server, toolchain and editor states and checks
// what the widgets show in each. A toolbar test first calls scene(), which builds a ShellScene
// from a JSON scenario with its toolchain and editors, and then toolbar(), which hands pointers to
// those parts to a new StudioToolbar. Controller calls that have to be observed while they run are
// detached, and the test waits on a controller condition before it reads widget properties. A
// change of geometry is followed by settle(), so that the chosen full or compact form is current
// when it is checked.
QJsonObject hotRestartReply(const QJsonArray &actions) {
  return {{"methods", QJsonObject{{"hotRestart", actions}}}};
}

class StudioToolbarTest : public ::testing::Test {
protected:
  // Replaces any earlier scene. The toolchain and the editors are made here because toolbar()
  // passes both on, so this has to run before toolbar().
  void scene(const QJsonObject &scenario = {}, QSize size = QSize(1200, 720)) {
    s = std::make_unique<ShellScene>(scenario, true, size);
    s->makeToolchain();
    s->makeEditors();
  }
  // Gives the new bar an explicit geometry; tests narrow it later by calling setGeometry again and
  // settling. The callbacks capture the fixture, so their effects can be checked after a click.
  StudioToolbar *toolbar(int width = 1200) {
    auto *bar = new StudioToolbar(s->controller->status(), s->toolchain.get(), s->controller.get(),
                                  s->controller.get(), s->controller.get(), s->editors.get(), &s->cloud,
                                  {.manageTools = [this] { ++manageTools; },
                                   .closeProject = [this] { ++closes; },
                                   .showServerLog = [this] { s->logView.show(ServerLogSource{}); }},
                                  s->studio().home);
    bar->setGeometry(0, 0, width, StudioToolbar::kHeight);
    bar->show();
    s->studio().settle();
    return bar;
  }
  // The hot-restart button's state, compared as a row of the table.
  struct HotState {
    bool enabled, busy, error;
    QString tip;
    bool operator==(const HotState &) const = default;
  };
  // Reads two layers: enabled comes from the inner kit button, the other values from the hot
  // restart button's own props, where destructive marks the error state.
  static HotState hot(HotRestartButton *b) {
    return {bool(b->button()->props().enabled), b->props().busy, b->props().destructive, b->props().tooltip};
  }

  // Owns the whole scene. Bars and badges made by the tests hold raw pointers into it, so they
  // must not be used once this is reset or reassigned.
  std::unique_ptr<ShellScene> s;
  int manageTools = 0;
  int closes = 0;
};

TEST_F(StudioToolbarTest, RestartButtonsFollowTheRunner) {
  const QString unavailable = "Hot restart — available once the server is running";
  struct Case {
    const char *name;
    QJsonObject scenario;
    bool hotRestart; // started by the test
    // Tells when the row's state has been reached. The degraded row returns true like the running
    // one, because the loop waits for its stage separately.
    std::function<bool(ShellScene &)> reached;
    // A tip that ends in a colon and a space is a prefix: the text after it is not compared.
    HotState hot;
    bool fullEnabled;
  };
  // The hot column reads enabled, busy, error, tip. A degraded server turns hot restart off
  // without marking an error, while full restart stays enabled in all four rows.
  const std::vector<Case> cases{
      {"running", {}, false, [](ShellScene &) { return true; }, {true, false, false, "Hot restart (Ctrl+R)"}, true},
      {"degraded",
       {{"manifest", QJsonObject{{"stage", "degraded"}}}},
       false,
       [](ShellScene &) { return true; },
       {false, false, false, unavailable},
       true},
      {"hot restart pending",
       hotRestartReply({QJsonObject{{"delayMs", 5000}}, QJsonObject{{"default", true}}}),
       true,
       [](ShellScene &s) { return s.controller->runningAction() == RunnerAction::hotRestart; },
       {false, true, false, "Hot restarting…"},
       true},
      {"hot restart failed",
       hotRestartReply({QJsonObject{{"error", QJsonObject{{"code", -32000}, {"message", "Compile error"}}}}}),
       true,
       [](ShellScene &s) { return s.controller->failedAction() == RunnerAction::hotRestart; },
       {true, false, true, "Hot restart failed: "},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    scene(c.scenario);
    StudioToolbar *bar = toolbar();
    ASSERT_TRUE(s->run());
    if (QString(c.name) == "degraded") {
      // A successful run() is not taken as proof of the stage, so this row waits until the
      // controller itself reports degraded.
      ASSERT_TRUE(s->studio().waitFor([&] { return s->controller->stage() == RunnerStage::degraded; }));
    }
    // Detached, not awaited: awaiting would hold the test until the restart ended, and the pending
    // row has to read the button while the restart still runs.
    if (c.hotRestart)
      detach(s->controller->hotRestart(), "test");
    ASSERT_TRUE(s->studio().waitFor([&] { return c.reached(*s); }));
    HotState got = hot(bar->hotRestartButton());
    if (c.hot.tip.endsWith(": ")) {
      EXPECT_TRUE(got.tip.startsWith(c.hot.tip)) << got.tip.toStdString();
      // The expected tip is copied in once the prefix has matched, so the comparison below judges
      // only the three flags. Whatever follows "Hot restart failed: " is ignored this way.
      got.tip = c.hot.tip;
    }
    EXPECT_EQ(got, c.hot) << got.tip.toStdString();
    EXPECT_EQ(bar->fullRestartButton()->button()->props().enabled, c.fullEnabled);
    EXPECT_EQ(bar->fullRestartButton()->props().tooltip, "Full restart (Ctrl+Shift+R)");
    if (c.hot.error) {
      // The error icon takes the destructive colour.
      auto *icon = qobject_cast<kest::KestIcon *>(bar->hotRestartButton()->iconWidget());
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->props().color, lightColorScheme()->destructive());
    }
    // Ends this row's scene before the next is built. Assignment in scene() alone would construct
    // the new scene while the old one still existed.
    s.reset();
  }
}

TEST_F(StudioToolbarTest, TheTooltipNamesARunningMigration) {
  scene(QJsonObject{{"methods", QJsonObject{{"createMigration", QJsonArray{QJsonObject{{"delayMs", 5000}}}}}}});
  StudioToolbar *bar = toolbar();
  ASSERT_TRUE(s->run());
  detach(s->controller->createMigration(), "test");
  ASSERT_TRUE(s->studio().waitFor([&] { return s->controller->runningAction().has_value(); }));
  // Busy belongs to hot restart's own run. Another running action disables the button without the
  // busy flag and is named in the tip instead.
  EXPECT_EQ(hot(bar->hotRestartButton()),
            (HotState{false, false, false, "Hot restart — waiting for create migration to finish"}));
}

TEST_F(StudioToolbarTest, AStoppedServerOffersRecoveryBesideViewLogs) {
  scene();
  // The launch fails at once: the server is stopped with a failure.
  writeFile(s->tools.path("brevix-exit"), "1");
  StudioToolbar *bar = toolbar();
  awaitTask(s->session.openPath(s->project()));
  // Both conditions matter: the failure has to be set, and no transition may still be running when
  // the buttons are expected to be enabled.
  ASSERT_TRUE(s->studio().waitFor([&] { return s->controller->failure().has_value() && !s->controller->isTransitioning(); }));
  ServerStatusBar *status = bar->statusBar();
  ServerStatusIndicator *indicator = status->indicator();
  ASSERT_NE(status->recovery(), nullptr);
  // chosen() is the form picked for the current width. The cast gives null for another kind of
  // widget, which the next assertion catches before any use.
  auto *full = qobject_cast<RecoveryActions *>(status->recovery()->chosen());
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(full->compact());
  EXPECT_EQ(full->recoveryButton()->objectName(), "Try Again");
  EXPECT_TRUE(full->recoveryButton()->props().enabled);
  EXPECT_TRUE(full->viewLogsButton()->props().enabled);

  // View Logs shows the server's log.
  s->studio().click(full->viewLogsButton());
  EXPECT_TRUE(s->logView.visible());

  // A damaged database turns the action into the reset.
  const QString data = s->serverDir() + "/.brevix/db/pgdata";
  QDir().mkpath(data);
  // The explicit length keeps the embedded NUL. Built from the literal alone, the array would stop
  // after "16" and hold two bytes, not four.
  writeFile(data + "/PG_VERSION", QByteArray("16\0\n", 4));
  detach(s->controller->restart(), "test");
  ASSERT_TRUE(s->studio().waitFor([&] { return s->controller->databaseIsDamaged() && !s->controller->isTransitioning(); }));
  // Fetched again, since the change of action may have replaced the widget that full pointed to.
  full = qobject_cast<RecoveryActions *>(status->recovery()->chosen());
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->recoveryButton()->objectName(), "Reset Database");
  // Compares pointers, not looks: the recovery part may change, but the status bar has to keep the
  // same indicator object.
  EXPECT_EQ(status->indicator(), indicator);

  // Narrow, the actions are icon buttons.
  bar->setGeometry(0, 0, 560, StudioToolbar::kHeight);
  s->studio().settle();
  auto *compact = qobject_cast<RecoveryActions *>(status->recovery()->chosen());
  ASSERT_NE(compact, nullptr);
  EXPECT_TRUE(compact->compact());
  EXPECT_EQ(status->indicator(), indicator);
  EXPECT_GE(status->builds(), 2);
}

TEST_F(StudioToolbarTest, TheToolsGroupIsCompactWhenTheFullOneDoesNotFit) {
  scene();
  StudioToolbar *bar = toolbar(1200);
  awaitTask(s->session.openPath(s->project()));
  // Waits for the editors before judging the fit, because editor controls without editors have a
  // size of zero and would make the group look narrower than it becomes.
  ASSERT_TRUE(s->studio().waitFor([&] { return !s->editors->editors().empty(); }));
  s->studio().settle();
  EXPECT_EQ(bar->group()->chosen()->objectName(), "fullGroup");
  // The limit is the bar's width less both paddings and a fixed 318. At 1200 that leaves 882 less
  // the paddings; at 380, further down, only 62 less the paddings.
  EXPECT_EQ(bar->groupLimit(), 1200 - 2 * StudioToolbar::kPadding - 318);
  bar->setGeometry(0, 0, 640, StudioToolbar::kHeight);
  s->studio().settle();
  EXPECT_EQ(bar->group()->chosen()->objectName(), "compactGroup");
  // Narrower than even the compact group: still the compact one.
  bar->setGeometry(0, 0, 380, StudioToolbar::kHeight);
  s->studio().settle();
  EXPECT_EQ(bar->groupLimit(), 380 - 2 * StudioToolbar::kPadding - 318);
  EXPECT_EQ(bar->group()->chosen()->objectName(), "compactGroup");
}

// The tools group sits in the wrappers that pick and cap its form; what its
// buttons paint past their boxes, a focus ring, is not cut by them. Above
// and below each box the ring's ink shows, not the toolbar's fill, until
// the focus goes.
TEST_F(StudioToolbarTest, AFocusedButtonOfTheToolsGroupShowsItsWholeRing) {
  scene({{"snapshot", QJsonObject{{"flutterApps", QJsonArray{QJsonObject{{"id", "web"}, {"name", "Web"}}}},
                                   {"runningFlutterApps", QJsonArray{"web"}},
                                   {"flutterAppUrls", QJsonObject{{"web", "http://127.0.0.1:9/"}}}}}});
  StudioToolbar *bar = toolbar(1200);
  ASSERT_TRUE(s->run());
  ASSERT_TRUE(s->studio().waitFor([&] { return s->controller->previewReady(); }));
  s->controller->markPreviewLive();
  // The loop below skips disabled buttons, so the editors have to be ready first or the final
  // count would come out short.
  ASSERT_TRUE(s->studio().waitFor([&] { return s->editors->ready() && s->editors->editors().size() == 2; }));
  for (const auto &[width, form] : {std::pair{1200, "fullGroup"}, std::pair{640, "compactGroup"}}) {
    SCOPED_TRACE(form);
    bar->setGeometry(0, 0, width, StudioToolbar::kHeight);
    s->studio().settle();
    ASSERT_EQ(bar->group()->chosen()->objectName(), form);
    int rung = 0;
    // Searches only the chosen form, so buttons belonging to the other form cannot enter the
    // count.
    for (auto *button : bar->group()->chosen()->findChildren<kest::KestButton *>()) {
      if (!button->isVisibleTo(bar) || !button->props().enabled)
        continue;
      SCOPED_TRACE(button->objectName().toStdString());
      // Focus is given with the Tab reason, as keyboard navigation would give it, since the ring
      // is what is being checked.
      button->setFocus(Qt::TabFocusReason);
      s->studio().settle();
      ASSERT_TRUE(button->hasFocus());
      const QImage shot = bar->grab().toImage();
      const QRect geometry = kest::KestWidget::boxGeometry(button);
      // boxGeometry is relative to the button's parent, so pos() is subtracted before mapping.
      // With the button at (10, 6) and the box at (12, 8), the local corner is (2, 2), which mapTo
      // then carries into the bar.
      const QRect box(button->mapTo(bar, geometry.topLeft() - button->pos()), geometry.size());
      // The bar's plain fill is sampled near its top edge, in the same column as the ring probes.
      const QColor fill = kest::test::probe(shot, {box.center().x() + 0.5, 2.5});
      // Both probes lie 1.5 pixels outside the box. QRect::bottom() is the last row inside, so a
      // box with top 8 and height 24 has bottom 31 and its edge at 32; the probes are at 6.5 and
      // 33.5.
      for (const double y : {box.top() - 1.5, box.bottom() + 2.5})
        EXPECT_NE(kest::test::probe(shot, {box.center().x() + 0.5, y}), fill) << y;
      // And it goes with the focus.
      button->clearFocus();
      s->studio().settle();
      EXPECT_EQ(kest::test::probe(bar->grab().toImage(), {box.center().x() + 0.5, box.top() - 1.5}), fill);
      ++rung;
    }
    // Guards against a loop that skipped its buttons and so checked nothing: three have to be
    // probed in the full form and two in the compact one.
    EXPECT_EQ(rung, width == 1200 ? 3 : 2);
  }
}

TEST_F(StudioToolbarTest, TheBadgeCountsMissingToolsAndOpensTheTools) {
  struct Case {
    std::map<ToolId, ToolAction> missing;
    int count;
  };
  for (const Case &c : std::vector<Case>{{{}, 0},
                                          {{{ToolId::flutter, ToolAction::install},
                                            {ToolId::brevixCli, ToolAction::install}},
                                           2}}) {
    s = std::make_unique<ShellScene>();
    // Set before makeToolchain(), so the toolchain is created with these tools already missing.
    s->machine.actions = c.missing;
    s->makeToolchain();
    auto *badge = new ToolchainWarningBadge(s->toolchain.get(), [this] { ++manageTools; }, s->studio().home);
    badge->show();
    badge->resize(badge->sizeHint());
    s->studio().settle();
    EXPECT_EQ(badge->missing(), c.count);
    if (c.count == 0) {
      EXPECT_EQ(badge->sizeHint().width(), 0);
      // With nothing missing the badge asks for no width and there is nothing to click, so the
      // case ends here.
      continue;
    }
    EXPECT_EQ(badge->label()->props().text, "2 missing");
    EXPECT_EQ(badge->label()->props().style->color, lightColorScheme()->destructive());
    EXPECT_EQ(badge->badge()->props().variant, kest::KestBadgeVariant::secondary);
    s->studio().click(badge->badge());
    // The counter is not reset between cases; it reads 1 because only the second case gets as far
    // as the click.
    EXPECT_EQ(manageTools, 1);
  }
  s.reset();
}

TEST_F(StudioToolbarTest, EditorControlsWaitForTheProjectThenOpenIt) {
  scene({{"snapshot", QJsonObject{{"flutterApps", QJsonArray{QJsonObject{{"id", "web"}, {"name", "Web"}}}},
                                   {"runningFlutterApps", QJsonArray{"web"}},
                                   {"flutterAppUrls", QJsonObject{{"web", "http://127.0.0.1:9/"}}}}}});
  auto *full = new OpenInEditorButtons(s->editors.get(), false, s->studio().home);
  auto *compact = new OpenInEditorButtons(s->editors.get(), true, s->studio().home);
  // Sizes both controls from their current hints. A hint changes when editors appear or become
  // ready, so this is called again after each such step.
  auto place = [&] {
    full->setGeometry(QRect(QPoint(20, 20), full->sizeHint()));
    compact->setGeometry(QRect(QPoint(20, 80), compact->sizeHint()));
    full->show();
    compact->show();
    s->studio().settle();
  };
  place();
  // No editors before a project: no space taken.
  EXPECT_EQ(full->sizeHint(), QSize(0, 0));
  ASSERT_TRUE(s->run());
  ASSERT_TRUE(s->studio().waitFor([&] { return s->editors->editors().size() == 2; }));
  place();
  ASSERT_EQ(full->buttons().size(), 2u);
  EXPECT_EQ(full->buttons()[0]->button()->objectName(), "Open in Cursor");
  EXPECT_EQ(full->buttons()[1]->button()->objectName(), "Open in VS Code");
  OpenInEditorButton *cursor = full->buttons()[0];
  EXPECT_FALSE(cursor->button()->props().enabled);
  ASSERT_NE(cursor->tooltip(), nullptr);
  ASSERT_NE(compact->menu(), nullptr);
  EXPECT_FALSE(compact->menu()->button()->props().enabled);

  // The tip shows on hover although the button is disabled.
  kest::test::Pointer pointer(&s->studio().window);
  // Starts outside the button, so that the next move really enters it and counts as a hover.
  pointer.moveTo({1, 1});
  pointer.moveTo(QRectF(cursor->mapTo(&s->studio().window, QPoint(0, 0)), cursor->size()).center());
  s->studio().settle();
  ASSERT_TRUE(cursor->tooltip()->tip());
  EXPECT_EQ(cursor->tooltip()->tip()->findChild<kest::KestText *>()->props().text,
            "Waiting for your project to start");
  pointer.moveTo({1, 1});

  // Ready once the preview is live.
  ASSERT_TRUE(s->studio().waitFor([&] { return s->controller->previewReady(); }));
  s->controller->markPreviewLive();
  ASSERT_TRUE(s->studio().waitFor([&] { return s->editors->ready(); }));
  place();
  // Taken again from the list, as the buttons may have been rebuilt when the editors became ready.
  cursor = full->buttons()[0];
  EXPECT_TRUE(cursor->button()->props().enabled);
  // The tooltip only explains the wait, so an enabled button has none.
  EXPECT_EQ(cursor->tooltip(), nullptr);

  // The compact menu hides its popover before the editor opens.
  OpenInMenu *menu = compact->menu();
  ASSERT_TRUE(menu->button()->props().enabled);
  s->studio().click(menu->button());
  ASSERT_TRUE(menu->controller()->isOpen());
  std::vector<MenuItemTile *> tiles;
  // Filters by visibility, so that only the tiles of the open popover are counted, whatever other
  // menu tiles the window holds.
  for (auto *tile : s->studio().window.findChildren<MenuItemTile *>())
    if (tile->isVisible())
      tiles.push_back(tile);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[1]->label()->props().text, "VS Code");
  // Closed at once, before the launch completes.
  bool closedAtLaunch = false;
  // Samples the order from inside the popover's change signal: the flag turns true only if the
  // popover is already closed while no editor launch has been recorded. Checking after the click
  // alone could not tell which came first.
  QObject::connect(menu->controller(), &kest::KestPopoverController::changed, menu,
                   [&] { closedAtLaunch = s->opened().isEmpty() && !menu->controller()->isOpen(); });
  s->studio().click(tiles[1]);
  EXPECT_TRUE(closedAtLaunch);
  ASSERT_TRUE(s->studio().waitFor([&] { return !s->opened().isEmpty(); }));
  EXPECT_EQ(s->opened(), QStringList{"code " + s->project()});
}

} // namespace
