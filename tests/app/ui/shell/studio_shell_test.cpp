// The studio shell over the real controllers: its layouts, the workspace's
// widths and drag, the log tabs, the settings hook and closing.

#include "app/ui/left_pane.h"
#include "app/ui/start_page.h"
#include "app/ui/server_log/server_log_view.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/studio_shell.h"
#include "app/ui/studio_toolbar.h"
#include "core/async/async.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "tests/app/ui/shell/shell_scene.h"
#include "tests/kest/support/accessible_events.h"
#include "tests/kest/src/components/pointer.h"

#include <QAccessible>
#include <QTest>
#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// A runner snapshot that reports two apps, web before admin. The log tabs are expected in the same
// order after the server's.
QJsonObject twoApps() {
  return {{"snapshot", QJsonObject{{"flutterApps", QJsonArray{QJsonObject{{"id", "web"}, {"name", "Web"}},
                                                             QJsonObject{{"id", "admin"}, {"name", "Admin"}}}}}}};
}

// Tests call scene() first and shell() second, because the shell is handed raw pointers into what
// scene() builds. The shell belongs to the scene's home widget, so no test has to delete it.
class StudioShellTest : public ::testing::Test {
protected:
  // ShellScene comes first: the agent is given its toolchains and store, and the agent's callback
  // reads the project path through `s` each time it is called. The toolchain and the editors must
  // exist before controllers() asks for their pointers.
  void scene(const QJsonObject &scenario = {}) {
    s = std::make_unique<ShellScene>(scenario);
    s->makeToolchain();
    s->makeEditors();
    agent = std::make_unique<AgentController>([this] { return s->session.projectPath(); }, s->toolchains, *s->store);
    theme = std::make_unique<ThemeController>([store = s->store] { return store; });
  }
  // The values are matched by position, so their order must follow StudioShellControllers. The
  // pointers are borrowed: `s`, `agent` and `theme` have to outlive each shell made from them.
  StudioShellControllers controllers() {
    return {s->toolchain.get(), &s->session,   s->controller.get(), agent.get(),  s->editors.get(),
            &s->cloud,          theme.get(), &s->previewMode,      &s->logView};
  }
  // Makes a shell that fills the home widget, and returns once the window has settled. A second
  // call adds another shell to the same home and leaves the first one in place, which the settings
  // test relies on.
  StudioShell *shell() {
    PreviewPaneFactory factory = placeholderPreviewPane();
    // Each request is appended, so animations.back() is the last thing the shell asked for,
    // whichever preview widget it named.
    factory.setBackgroundAnimation = [this](QWidget *, bool animate) { animations.push_back(animate); };
    auto *shell = new StudioShell(controllers(), factory, s->studio().home);
    shell->setGeometry(s->studio().home->rect());
    shell->show();
    s->studio().settle();
    return shell;
  }
  void TearDown() override {
    if (s && s->window)
      for (QObject *child : s->studio().home->children())
        delete child;
    // The agent's callback dereferences `s`, so the agent goes before the scene does.
    agent.reset();
    theme.reset();
    s.reset();
  }
  // A drag through the window from `from` by `dx`, in the workspace's
  // coordinates.
  void drag(StudioWorkspace *workspace, QPointF from, double dx) {
    // The pointer acts on the window, so the press reaches whatever widget lies under it, as a
    // user's would. The start is therefore mapped from the workspace, after rounding to a whole
    // pixel: a boundary at 453.6 is pressed at 454.
    kest::test::Pointer pointer(&s->studio().window);
    const QPointF start = QPointF(workspace->mapTo(&s->studio().window, from.toPoint()));
    pointer.moveTo(start);
    pointer.press(start);
    // The move is made in quarters, so the divider sees a real drag and not one jump: a dx of 2000
    // visits 500, 1000, 1500 and 2000 before the release at 2000.
    for (int step = 1; step <= 4; ++step)
      pointer.moveTo(start + QPointF(dx * step / 4, 0));
    pointer.release(start + QPointF(dx, 0));
    s->studio().settle();
  }

  // Declared before the controllers that use it, so that it would also be destroyed after them.
  std::unique_ptr<ShellScene> s;
  std::unique_ptr<AgentController> agent;
  std::unique_ptr<ThemeController> theme;
  std::vector<bool> animations; // what the shell told the preview, in order
};

// The preview moves between the workspace and the compact window's shell
// alone; the focus in it stays there both ways, not on the page around.
TEST_F(StudioShellTest, TheFocusInThePreviewStaysInAndOutOfTheCompactWindow) {
  scene();
  StudioShell *sh = shell();
  ASSERT_TRUE(s->run());
  s->studio().settle();
  ASSERT_NE(sh->preview(), nullptr);
  // A focusable child placed in the preview. It needs its own show(), since a child added to a
  // visible parent starts hidden.
  auto *inside = new QWidget(sh->preview());
  inside->setFocusPolicy(Qt::StrongFocus);
  inside->setGeometry(10, 10, 40, 20);
  inside->show();
  inside->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(inside->hasFocus());
  // Minimising gives the preview another parent, and Qt takes the focus from a widget that is
  // reparented. The same widget can hold it afterwards only if the shell gives it back.
  s->previewMode.minimize();
  s->studio().settle();
  ASSERT_EQ(sh->layout(), StudioShell::Layout::compact);
  EXPECT_EQ(QApplication::focusWidget(), inside);
  s->previewMode.expand();
  s->studio().settle();
  ASSERT_EQ(sh->layout(), StudioShell::Layout::workspace);
  EXPECT_EQ(QApplication::focusWidget(), inside);
}

// The fraction of the width is first raised to the log's minimum, then capped at seven tenths, so
// the cap wins when the two conflict. With a minimum of 360, 800 × 0.375 = 300 becomes 360, and
// 1000 × 0.9 = 900 becomes 700. At a width of 400, 168 is raised to 360 and then cut to 280.
TEST(WorkspaceWidthTest, TheFractionIsKeptBetweenTheLogsMinimumAndSevenTenths) {
  struct Case {
    double width, fraction, expected;
  };
  for (const Case &c : std::vector<Case>{{1000, 0.42, 420}, {800, 0.375, 360}, {400, 0.42, 280}, {400, 0.7, 280},
                                         {1000, 0.9, 700}})
    EXPECT_DOUBLE_EQ(workspaceLeftWidth(c.width, c.fraction, true, 360), c.expected) << c.width << " " << c.fraction;
  // A hidden pane takes no width at all: neither the fraction nor the minimum applies.
  EXPECT_EQ(workspaceLeftWidth(1000, 0.42, false, 360), 0);
}

// Walks one shell through its layouts in sequence, so each step starts from the state the last one
// left.
TEST_F(StudioShellTest, LayoutsFollowTheProjectAndThePreviewMode) {
  scene();
  StudioShell *sh = shell();
  EXPECT_EQ(sh->layout(), StudioShell::Layout::start);
  EXPECT_EQ(sh->preview(), nullptr);
  ASSERT_NE(sh->startPage(), nullptr);

  ASSERT_TRUE(s->run());
  s->studio().settle();
  EXPECT_EQ(sh->layout(), StudioShell::Layout::workspace);
  // A QPointer turns null when its widget is deleted. It shows below that the same preview
  // survives the layout changes, and at the end that closing the project destroys it.
  QPointer<QWidget> preview = sh->preview();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(sh->toolbar()->isVisible());
  EXPECT_EQ(sh->workspace()->y(), StudioToolbar::kHeight);
  // The server runs, the preview is not ready: its background animates.
  ASSERT_FALSE(animations.empty());
  EXPECT_TRUE(animations.back());

  // Desktop view, minimised: the preview alone, without toolbar and pane.
  s->logView.show(ServerLogSource{});
  s->previewMode.setViewMode(preview::PreviewViewMode::desktop);
  s->previewMode.minimize();
  s->studio().settle();
  EXPECT_EQ(sh->layout(), StudioShell::Layout::workspace);
  EXPECT_FALSE(sh->toolbar()->isVisible());
  EXPECT_FALSE(sh->workspace()->leftShown());
  // The preview is a child of the workspace here, so its geometry and the workspace's rect share
  // one coordinate system.
  EXPECT_EQ(preview->geometry(), sh->workspace()->rect());

  // Phone view, minimised: the compact window shows the same preview.
  s->previewMode.expand();
  s->previewMode.setViewMode(preview::PreviewViewMode::phonePortrait);
  s->previewMode.minimize();
  s->studio().settle();
  EXPECT_EQ(sh->layout(), StudioShell::Layout::compact);
  EXPECT_EQ(sh->preview(), preview.data());
  // In the compact layout the preview hangs directly under the shell, because the workspace that
  // held it is hidden and would hide it too.
  EXPECT_EQ(preview->parentWidget(), sh);
  EXPECT_FALSE(sh->workspace()->isVisible());
  EXPECT_FALSE(animations.back());
  s->previewMode.expand();
  s->studio().settle();
  EXPECT_EQ(sh->layout(), StudioShell::Layout::workspace);
  EXPECT_EQ(sh->preview(), preview.data());
  EXPECT_EQ(preview->parentWidget(), sh->workspace());
  EXPECT_TRUE(sh->workspace()->leftShown());

  // The start page again: the preview goes with the project.
  detach(sh->closeProject(), "test");
  ASSERT_TRUE(s->studio().waitFor([&] { return !s->session.projectPath(); }));
  EXPECT_EQ(sh->layout(), StudioShell::Layout::start);
  EXPECT_TRUE(preview.isNull());
}

// The start page's focus, which Qt would hand on to the toolbar as the
// page goes, stays with the screen: the project's page holds it, announced
// under the project's name, and the start page takes it back at the close.
TEST_F(StudioShellTest, TheFocusStaysWithTheScreenAsAProjectOpensAndCloses) {
  scene();
  StudioShell *sh = shell();
  // Qt reports a focus widget only while a window of the application is active.
  QApplication::setActiveWindow(&s->studio().window);
  ASSERT_NE(sh->startPage(), nullptr);
  sh->startPage()->newProjectButton()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(s->run());
  s->studio().settle();
  ASSERT_EQ(sh->layout(), StudioShell::Layout::workspace);
  // The shell itself holds the focus, not a control inside it, so its accessible name and role are
  // what a screen reader gets.
  EXPECT_EQ(QApplication::focusWidget(), sh);
  QAccessibleInterface *page = QAccessible::queryAccessibleInterface(sh);
  EXPECT_EQ(page->role(), QAccessible::PropertyPage);
  EXPECT_EQ(page->text(QAccessible::Name), QFileInfo(*s->session.projectPath()).fileName());
  EXPECT_TRUE(page->state().focused);

  detach(sh->closeProject(), "test");
  ASSERT_TRUE(s->studio().waitFor([&] { return !s->session.projectPath(); }));
  s->studio().settle();
  // The focus returns to the page as a whole, not to the new project button that had it before the
  // project opened.
  EXPECT_EQ(QApplication::focusWidget(), sh->startPage());
}

// A listener keeps the names it heard: the project's page is announced
// under the project's name before it takes the focus, and again as the
// name goes with the project.
TEST_F(StudioShellTest, ThePageIsRenamedForItsListenersBeforeItTakesTheFocus) {
  scene();
  // Listens from before the shell exists; the take() below then drops what was heard while it was
  // built and first focused.
  kest::test::AccessibleEvents events;
  StudioShell *sh = shell();
  QApplication::setActiveWindow(&s->studio().window);
  sh->startPage()->newProjectButton()->setFocus(Qt::TabFocusReason);
  events.take();
  const QString page = QStringLiteral("page \"%1\"").arg(QFileInfo(s->project()).fileName());
  QStringList heardAtFocus;
  // The connection ends with this object. It is declared after the locals the lambda captures, so
  // it goes first and the focus changes of TearDown cannot reach them.
  QObject watch;
  // The slot runs during the focus change, so the names taken here are those announced before it.
  // A second arrival of the focus would overwrite the list with only the names heard since, and
  // the comparison below would fail.
  QObject::connect(qApp, &QApplication::focusChanged, &watch, [&](QWidget *, QWidget *now) {
    if (now == sh)
      heardAtFocus = events.take(QStringLiteral("name")).filter(QRegularExpression("^page "));
  });
  ASSERT_TRUE(s->run());
  s->studio().settle();
  ASSERT_EQ(QApplication::focusWidget(), sh);
  EXPECT_EQ(heardAtFocus, QStringList{page});
  detach(sh->closeProject(), "test");
  ASSERT_TRUE(s->studio().waitFor([&] { return !s->session.projectPath(); }));
  s->studio().settle();
  // The earlier take() removed the project's name, so what remains is the one renaming at the
  // close, to an empty name.
  EXPECT_EQ(events.take(QStringLiteral("name")).filter(QRegularExpression("^page ")),
            QStringList{QStringLiteral("page \"\"")});
}

TEST_F(StudioShellTest, TheStartPageOpensTheNewProjectScreen) {
  scene();
  StudioShell *sh = shell();
  ASSERT_NE(sh->startPage(), nullptr);
  s->studio().click(sh->startPage()->newProjectButton());
  EXPECT_EQ(s->studio().pushed(), 1);
  s->studio().navigator()->pop();
  s->studio().settle();
}

// Drags far past each limit, then checks both the stored fraction and the width made from it: the
// log's minimum can hold the width above what the fraction asks for.
TEST_F(StudioShellTest, DraggingTheBoundaryStopsAtTheLimitsAndHidingKeepsTheFraction) {
  scene();
  StudioShell *sh = shell();
  ASSERT_TRUE(s->run());
  s->logView.show(ServerLogSource{});
  s->studio().settle();
  StudioWorkspace *workspace = sh->workspace();
  // A fixed minimum lets the expected widths be computed here. The start width equals 0.42 of the
  // workspace only while that is at least 360, so the workspace must be about 858 wide or more.
  sh->workspace()->setLogMinWidth(360);
  const double width = workspace->width();
  ASSERT_DOUBLE_EQ(workspace->leftWidth(), 0.42 * width);
  QPointer<LeftPane> pane = workspace->leftPane();

  drag(workspace, QPointF(workspace->leftWidth(), 200), 2000);
  EXPECT_DOUBLE_EQ(sh->fraction(), 0.7);
  EXPECT_DOUBLE_EQ(workspace->leftWidth(), 0.7 * width);
  // The press lands 2 pixels left of the boundary, still on the strip that can be dragged.
  drag(workspace, QPointF(workspace->leftWidth() - 2, 200), -2000);
  EXPECT_DOUBLE_EQ(sh->fraction(), 0.375);
  // Below a width of 960 the minimum decides: at 900, 0.375 gives 337.5 and the pane stays at 360,
  // while the fraction is still stored as 0.375.
  EXPECT_DOUBLE_EQ(workspace->leftWidth(), std::max(0.375 * width, 360.0));
  // A press beside the strip drags nothing.
  drag(workspace, QPointF(workspace->leftWidth() + 20, 200), 300);
  EXPECT_DOUBLE_EQ(sh->fraction(), 0.375);
  drag(workspace, QPointF(workspace->leftWidth(), 200), 100);
  const double fraction = sh->fraction();
  EXPECT_GT(fraction, 0.375);

  auto *divider = workspace->findChild<QWidget *>("divider");
  ASSERT_NE(divider, nullptr);
  EXPECT_TRUE(divider->isVisible());
  s->logView.toggleVisible();
  s->studio().settle();
  EXPECT_FALSE(divider->isVisible());
  EXPECT_FALSE(pane->isVisible());
  // Presses where the boundary was before the pane was hidden; with the divider gone, nothing
  // there may change the fraction.
  drag(workspace, QPointF(fraction * width, 200), 200);
  EXPECT_DOUBLE_EQ(sh->fraction(), fraction);
  s->logView.toggleVisible();
  s->studio().settle();
  EXPECT_TRUE(divider->isVisible());
  EXPECT_EQ(workspace->leftPane(), pane.data());
  EXPECT_DOUBLE_EQ(workspace->leftWidth(), fraction * width);
}

// The pane is created on demand and then only hidden, so the same object, with its log view, comes
// back.
TEST_F(StudioShellTest, TheLogPaneIsBuiltWhenItFirstShowsAndKeptWhenHidden) {
  scene();
  StudioShell *sh = shell();
  ASSERT_TRUE(s->run());
  s->studio().settle();
  EXPECT_EQ(sh->workspace()->leftPane(), nullptr);
  EXPECT_EQ(sh->findChild<ServerLogView *>(), nullptr);

  s->logView.show(ServerLogSource{});
  s->studio().settle();
  QPointer<LeftPane> pane = sh->workspace()->leftPane();
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isVisible());
  // The left width is fractional, while a widget's geometry is whole pixels, so the pane gets the
  // rounded width.
  EXPECT_EQ(pane->geometry(), QRect(0, 0, int(std::lround(sh->workspace()->leftWidth())), sh->workspace()->height()));
  EXPECT_EQ(pane->logView()->source(), LogSource{ServerLogSource{}});

  s->logView.toggleVisible();
  s->studio().settle();
  EXPECT_FALSE(pane->isVisible());
  s->logView.toggleVisible();
  s->studio().settle();
  EXPECT_EQ(sh->workspace()->leftPane(), pane.data());
  EXPECT_TRUE(pane->isVisible());
}

TEST_F(StudioShellTest, TabsListTheServerThenTheAppsAndFallBackToTheServer) {
  scene(twoApps());
  StudioShell *sh = shell();
  ASSERT_TRUE(s->run());
  s->logView.show(ServerLogSource{});
  // The apps come from the runner's snapshot after the start, so the tabs are complete only when
  // the log knows both.
  ASSERT_TRUE(s->studio().waitFor([&] { return s->controller->log()->apps().size() == 2; }));
  LeftPane *pane = sh->workspace()->leftPane();
  auto *control = pane->header()->control();
  std::vector<QString> labels;
  for (const auto &segment : control->segmentValues())
    labels.push_back(segment.label);
  EXPECT_EQ(labels, (std::vector<QString>{"Server", "Web", "Admin"}));
  EXPECT_TRUE(pane->header()->tabsEnabled());

  // An app tab of an app the runner does not report: the Server log shows,
  // and the controller keeps its tab.
  const LogTab gone{AppLogSource{"gone"}};
  s->logView.setTab(gone);
  s->studio().settle();
  // selected() is the tab the pane shows, logView.tab() the one asked for. They differ while the
  // requested app is unknown, so the fallback must not write back to the controller.
  EXPECT_EQ(pane->selected(), LogTab{ServerLogSource{}});
  EXPECT_EQ(s->logView.tab(), gone);
  s->logView.setTab(LogTab{AppLogSource{"web"}});
  s->studio().settle();
  EXPECT_EQ(pane->selected(), LogTab{AppLogSource{"web"}});
  EXPECT_EQ(pane->logView()->source(), LogSource{AppLogSource{"web"}});
}

TEST_F(StudioShellTest, WithOnlyTheServerTabTheTabsCannotBeUsed) {
  scene();
  StudioShell *sh = shell();
  ASSERT_TRUE(s->run());
  s->logView.show(ServerLogSource{});
  s->studio().settle();
  LeftPaneHeader *header = sh->workspace()->leftPane()->header();
  EXPECT_EQ(header->control()->segmentValues().size(), 1u);
  EXPECT_FALSE(header->tabsEnabled());
}

// The agent has one settings hook, and the latest shell holds it. A shell that goes may clear the
// hook only if it is still its own.
TEST_F(StudioShellTest, MenuSettingsOpensThisShellsDialogAndNothingOnceItIsGone) {
  scene();
  s->machine.actions = {};
  QPointer<StudioShell> first = shell();
  ASSERT_TRUE(s->run());
  agent->openSettings();
  s->studio().settle();
  EXPECT_EQ(s->studio().pushed(), 1);
  s->studio().navigator()->pop();
  s->studio().settle();

  // A successor took the hook: the late deletion of the first keeps it.
  StudioShell *second = shell();
  // Had this deletion cleared the hook regardless of its holder, the next openSettings() would
  // push nothing and the count would stay 0.
  delete first;
  agent->openSettings();
  s->studio().settle();
  EXPECT_EQ(s->studio().pushed(), 1);
  s->studio().navigator()->pop();
  s->studio().settle();
  delete second;
  agent->openSettings();
  s->studio().settle();
  EXPECT_EQ(s->studio().pushed(), 0);
}

// The second close starts while the first is still under way, and must neither stop the runner nor
// close the project again.
TEST_F(StudioShellTest, TwoQuickClosesStopOnceAndCloseOnce) {
  scene();
  StudioShell *sh = shell();
  ASSERT_TRUE(s->run());
  int closes = 0;
  // The session also signals other changes, so only those that leave no project path count as a
  // close.
  QObject::connect(&s->session, &ProjectSession::changed, sh, [&] {
    if (!s->session.projectPath())
      ++closes;
  });
  detach(sh->closeProject(), "test");
  // closing() is already true when the first call is detached, before any waiting; the second call
  // can tell from this that a close is running.
  EXPECT_TRUE(sh->closing());
  detach(sh->closeProject(), "test");
  ASSERT_TRUE(s->studio().waitFor([&] { return !sh->closing(); }));
  EXPECT_EQ(closes, 1);
  const auto stops = [&] {
    int n = 0;
    // The server log mixes several kinds of item; get_if skips those that are not runner records,
    // and the stop is recognised by its exact message.
    for (const ServerLogItem &item : *s->controller->log()->serverItems())
      if (const auto *record = std::get_if<RunnerLogRecord>(&item))
        n += record->message == "Stopping the Brevix runner." ? 1 : 0;
    return n;
  };
  EXPECT_EQ(stops(), 1);
}

// Closed by Enter on Close project, the project's parts go with the focus
// in them: the start page takes it, and no control of it is heard first.
TEST_F(StudioShellTest, ClosingFromTheToolbarLeavesTheFocusToTheStartPageAlone) {
  scene();
  StudioShell *sh = shell();
  QApplication::setActiveWindow(&s->studio().window);
  ASSERT_TRUE(s->run());
  s->studio().settle();
  sh->toolbar()->closeButton()->setFocus(Qt::TabFocusReason);
  QStringList heard;
  QObject watch;
  // Every focus change adds an entry, "none" when nothing takes the focus. Comparing the whole
  // list with a single entry therefore also rules out a brief stop on another control on the way.
  QObject::connect(qApp, &QApplication::focusChanged, &watch, [&](QWidget *, QWidget *now) {
    QAccessibleInterface *a = now ? QAccessible::queryAccessibleInterface(now) : nullptr;
    heard << (a ? QStringLiteral("%1 %2").arg(int(a->role())).arg(a->text(QAccessible::Name)) : QStringLiteral("none"));
  });
  // The key goes to the button that is destroyed by what it triggers, so the focus has to leave a
  // widget that is on its way out.
  QTest::keyClick(sh->toolbar()->closeButton(), Qt::Key_Return);
  ASSERT_TRUE(s->studio().waitFor([&] { return !s->session.projectPath(); }));
  s->studio().settle();
  EXPECT_EQ(heard, QStringList{QStringLiteral("%1 Build your full-stack app").arg(int(QAccessible::PropertyPage))});
  EXPECT_EQ(QApplication::focusWidget(), sh->startPage());
}

} // namespace
