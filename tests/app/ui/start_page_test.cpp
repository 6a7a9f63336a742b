/*
 * Checks the start page against a real project session: its recent tiles, focus order, hover
 * shapes, error text and screenshots. The fixture's storeRecents() writes the preference and loads
 * it into the session, and page() then builds a StartPage from that session and makes it the home.
 * Tests call page() again after the session has changed and go on with the new pointer. The last
 * test stands apart from the fixture: it makes its own session for each shot and measures the
 * rendered pixels in the light and the dark theme.
 */
#include "app/ui/start_page.h"

#include "kest/src/components/button.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/utils/text.h"
#include "tests/app/ui/screens_fixture.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using test::ChooserCall;

class StartPageTest : public test::ScreensTest {
protected:
  // Builds the page again, as the shell does when the session changes.
  StartPage *page() {
    auto *next = new StartPage(session, [this] { ++newProjects; });
    // The first call creates the app around the page. Later calls swap the home inside the same
    // window, so what the window holds, such as its focus, meets the new page.
    if (!app)
      makeStudio(next);
    else
      navigator()->setHome(next);
    kest::test::ManualClock::flush();
    return next;
  }
  // Overwrites the whole stored list with project_0, project_1 and so on, then reloads the
  // session. Calling it again therefore also restores the order after an open has changed it.
  void storeRecents(int count) {
    QStringList recents;
    for (int i = 0; i < count; ++i)
      recents << project("project_" + QString::number(i));
    store->setStringList("recent_projects", recents);
    test::awaitTask(session.loadRecents());
  }
  // The tile's pixels in its top-left and bottom-left corners, and at the
  // middle of its left edge.
  struct Probes {
    QColor topLeft, bottomLeft, middle;
  };
  // Renders the window and samples pixel centres along the tile's left edge. The box is first
  // moved into window coordinates; bottom() is the last row inside, so a box with top 100 and
  // height 56 is probed at y 155.5.
  Probes probes(const RecentProjectTile *tile) {
    const QImage shot = render();
    const QRect box = tile->box().translated(tile->mapTo(window.get(), QPoint(0, 0)));
    return {kest::test::probe(shot, QPointF(box.left() + 0.5, box.top() + 0.5)),
            kest::test::probe(shot, QPointF(box.left() + 0.5, box.bottom() + 0.5)),
            kest::test::probe(shot, QPointF(box.left() + 0.5, box.center().y()))};
  }
  // Moves in from the window's corner, so that the widget sees the pointer enter it.
  void hover(const QWidget *w) {
    kest::test::Pointer pointer(window.get());
    pointer.moveTo(QPointF(1, 1));
    pointer.moveTo(centreOf(w));
    settle();
  }

  int newProjects = 0;
};

TEST_F(StartPageTest, WithoutRecentsOnlyTheHeroShowsInTheMiddle) {
  StartPage *p = page();
  EXPECT_EQ(p->recentProjects(), nullptr);
  EXPECT_TRUE(p->tiles().empty());
  EXPECT_EQ(p->errorText(), nullptr);
  // Centred in the height under the banner, less the page's margins.
  const int heroMiddle = p->hero()->mapTo(p, QPoint(0, 0)).y() + p->hero()->height() / 2;
  // The area starts 32 below the banner and ends 40 above the page's bottom, which together make
  // the 72. With a height of 720 and a banner of 40, say, the middle is 40 + 32 + 608 / 2 = 376.
  const int areaMiddle = LandingScaffold::kBannerHeight + 32 + (p->height() - LandingScaffold::kBannerHeight - 72) / 2;
  EXPECT_NEAR(heroMiddle, areaMiddle, 2);
  // No scroll range is left, so the hero fits its area whole.
  EXPECT_EQ(p->heroScroll()->maxOffset(), 0);
}

TEST_F(StartPageTest, ShowsAtMostFiveRecentsAndItsActionsReachTheSession) {
  storeRecents(7);
  // The session keeps all seven, so the limit of five checked below is the page's own.
  ASSERT_EQ(session.recents().size(), 7);
  StartPage *p = page();
  ASSERT_EQ(p->tiles().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(p->tiles()[i]->path(), session.recents()[i]);
    EXPECT_EQ(p->tiles()[i]->nameText()->props().text, "project_" + QString::number(i));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(p->tiles()[i]);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "project_" + QString::number(i));
    EXPECT_EQ(accessible->text(QAccessible::Description), session.recents()[i]);
    EXPECT_FALSE(accessible->state().disabled);
    EXPECT_EQ(accessible->actionInterface()->actionNames(), QStringList({"SetFocus", "Press"}));
    EXPECT_TRUE(accessible->state().focusable);
  }
  click(p->newProjectButton());
  EXPECT_EQ(newProjects, 1);
  click(p->openProjectButton());
  EXPECT_EQ(chooserCalls, (QList<ChooserCall>{{"Open Project", std::nullopt}}));
  // Opening moves the project to the front of the recents, so the result is compared with front()
  // and not with index 2.
  click(p->tiles()[2]);
  ASSERT_TRUE(waitFor([&] { return session.projectPath().has_value(); }));
  EXPECT_EQ(session.projectPath(), session.recents().front());
  EXPECT_TRUE(session.recents().front().endsWith("project_2"));

  p = page();
  click(p->clearRecentsButton());
  EXPECT_TRUE(session.recents().isEmpty());
  // Built once more, because the clearing shows in a page made from the emptied list.
  EXPECT_EQ(page()->recentProjects(), nullptr);
}

// The page holds the first focus itself, also the one the window's root
// had: announced as a page under its headline, with Enter and Space
// pressing nothing. Tab goes on to New Project and on to the tiles, which
// Enter opens; a press through the bus on a tile opens its project too.
TEST_F(StartPageTest, ThePageHoldsTheFirstFocusAndTabReachesEveryControlTilesIncluded) {
  storeRecents(2);
  StartPage *p = page();
  EXPECT_EQ(window->focusWidget(), p);
  // Lets the window itself take the focus, so the next page has to win it from the root.
  window->setFocusPolicy(Qt::StrongFocus);
  window->setFocus();
  p = page();
  ASSERT_EQ(window->focusWidget(), p);
  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(p);
  EXPECT_EQ(accessible->role(), QAccessible::PropertyPage);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Build your full-stack app");
  EXPECT_TRUE(accessible->state().focused);
  // Sends keys to the native window, not to a widget, so that Qt routes them by focus as it does
  // real input. Sent straight to a button, they would prove nothing about where the focus is.
  auto key = [&](Qt::Key k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, k == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(window->windowHandle(), &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &release);
    kest::test::ManualClock::flush();
  };
  key(Qt::Key_Return);
  key(Qt::Key_Space);
  EXPECT_EQ(newProjects, 0);
  EXPECT_EQ(window->focusWidget(), p);

  QList<QWidget *> visited;
  // Five steps cover the three buttons and the two tiles, and leave the focus on the last tile for
  // the Return below.
  for (int i = 0; i < 5; ++i) {
    key(Qt::Key_Tab);
    visited << window->focusWidget();
  }
  EXPECT_EQ(visited, (QList<QWidget *>{p->newProjectButton(), p->openProjectButton(), p->clearRecentsButton(),
                                       p->tiles()[0], p->tiles()[1]}));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return session.projectPath().has_value(); }));
  EXPECT_TRUE(session.projectPath()->endsWith("project_1"));

  // The open above changed the order of the recents; storing them again makes tile 0 project_0
  // once more.
  storeRecents(2);
  p = page();
  QAccessible::queryAccessibleInterface(p->tiles()[0])
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  // Waits for the path's ending, because has_value() already holds from the open of project_1.
  ASSERT_TRUE(waitFor([&] { return session.projectPath()->endsWith("project_0"); }));
}

TEST_F(StartPageTest, TheHoverFitsTheCardsOuterCorners) {
  // Only the first tile meets the card's top corners and only the last its bottom ones, so a
  // single tile has both and the middle one of three has neither.
  const struct {
    int count;
    int hovered;
    bool roundTop, roundBottom;
  } cases[] = {{1, 0, true, true}, {3, 0, true, false}, {3, 1, false, false}, {3, 2, false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " tiles, hovering " << c.hovered);
    storeRecents(c.count);
    StartPage *p = page();
    RecentProjectTile *tile = p->tiles()[c.hovered];
    // Taken before the pointer arrives, as the comparisons below need the tile without its accent.
    const Probes before = probes(tile);
    hover(tile);
    ASSERT_TRUE(tile->hovered());
    for (const RecentProjectTile *other : p->tiles())
      EXPECT_EQ(other->hovered(), other == tile);
    const Probes after = probes(tile);
    EXPECT_NE(after.middle, before.middle) << "the accent fills the tile";
    // A rounded corner leaves the pixel in the corner as it was.
    EXPECT_EQ(after.topLeft == before.topLeft, c.roundTop);
    EXPECT_EQ(after.bottomLeft == before.bottomLeft, c.roundBottom);
    // The radius comes to 10. The four values are the two top corners, then the two bottom ones,
    // so hovering the first of three tiles expects 10, 10, 0, 0.
    const double r = 8 * 1.25;
    EXPECT_EQ(tile->cornerRadii(), (std::array<double, 4>{c.roundTop ? r : 0, c.roundTop ? r : 0,
                                                         c.roundBottom ? r : 0, c.roundBottom ? r : 0}));
  }
}

TEST_F(StartPageTest, ALongNameAndPathEndInAnEllipsis) {
  // A name of 120 letters makes both the name and the path wider than the tile.
  const QString path = project(QString(120, 'n'));
  store->setStringList("recent_projects", {path});
  test::awaitTask(session.loadRecents());
  StartPage *p = page();
  ASSERT_EQ(p->tiles().size(), 1u);
  const RecentProjectTile *tile = p->tiles()[0];
  for (const kest::KestText *text : {tile->nameText(), tile->pathText()}) {
    EXPECT_EQ(text->props().overflow, kest::TextOverflow::ellipsis);
    // The overflow mode alone does not show that anything is cut; being narrower than the wanted
    // width does.
    EXPECT_LT(text->width(), text->sizeHint().width());
  }
  EXPECT_LE(tile->mapTo(window.get(), QPoint(tile->width(), 0)).x(), window->width());
}

TEST_F(StartPageTest, AFailedOpenShowsWhyUntilTheNextAttempt) {
  const QString empty = folder("empty");
  const QString good = project("shop");
  // The order matters for the clicks below: tile 0 fails to open and tile 1 opens. The failed
  // opens leave the list as it is, so index 1 is still the shop.
  store->setStringList("recent_projects", {empty, good});
  test::awaitTask(session.loadRecents());
  click(page()->tiles()[0]);
  ASSERT_TRUE(waitFor([&] { return session.openError().has_value(); }));
  const QString message = "Not a Brevix project. Open a folder with a pubspec that depends on brevix.";
  StartPage *p = page();
  ASSERT_NE(p->errorText(), nullptr);
  EXPECT_EQ(p->errorText()->props().text, message);
  // Between the subtitle and the buttons.
  EXPECT_LT(p->errorText()->mapTo(p, QPoint(0, 0)).y(), p->newProjectButton()->mapTo(p, QPoint(0, 0)).y());
  // A second failure shows it again; a good open clears it.
  click(p->tiles()[0]);
  ASSERT_TRUE(waitFor([&] { return session.openError().has_value(); }));
  ASSERT_NE(page()->errorText(), nullptr);
  click(page()->tiles()[1]);
  ASSERT_TRUE(waitFor([&] { return session.projectPath().has_value(); }));
  EXPECT_EQ(page()->errorText(), nullptr);
  EXPECT_EQ(session.projectPath(), good);
}

TEST(StartPageShots, NoneOneAndFiveRecentsAndAFailedOpen) {
  // Where a user keeps projects: "~/Projects" of the test's own home.
  const QDir dir(QDir::home().filePath("Projects"));
  QDir().mkpath(dir.path());
  // Runs on every way out of the test, also when an ASSERT below returns early, so the folder is
  // not left behind in the home.
  const auto removeProjects = qScopeGuard([&] { QDir(dir.path()).removeRecursively(); });
  // The tiles show whole paths: a user's own, not the test's home.
  const QDir shown(QStringLiteral("/home/sam/Projects"));
  // One long and nested deeper, as client work often is.
  const QStringList projects{"shop", "work/clients/harbour_freight_customer_portal_staging", "recipe_box",
                             "trail_tracker", "standup_bot"};
  for (const auto &[name, count, error] : {std::tuple{"start-page-empty", 0, false},
                                           std::tuple{"start-page-one", 1, false},
                                           std::tuple{"start-page-five", 5, true},
                                           std::tuple{"start-page-tile-focused", 3, false}}) {
    // A tile reached by Tab shows its ring; no other shot has a focus ring.
    const bool focusTile = QString(name).endsWith("focused");
    auto store = std::make_shared<MemoryPreferencesStore>();
    QStringList recents;
    for (int i = 0; i < count; ++i)
      recents << shown.filePath(projects[i]);
    store->setStringList("recent_projects", recents);
    ProjectSession session([store] { return store; },
                           [](QString, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
                             co_return std::nullopt;
                           });
    test::awaitTask(session.loadRecents());
    // The folder is created without a pubspec, so opening it fails and leaves the error that the
    // shot with five recents shows.
    if (error) {
      QDir().mkpath(dir.filePath("notes"));
      test::awaitTask(session.openPath(dir.filePath("notes")));
    }
    // Filled in while the app is up and used after the shots. If the page has no tiles, both stay
    // empty, the pixel loop finds nothing and ASSERT_GE on first fails.
    QRect card, header;
    const kest::test::Shots shots = kest::test::appScreenshots(
        name, QSize(960, 860), [&] { return new StartPage(session, [] {}); },
        [&](kest::KestApp &app) {
          auto *page = app.findChild<StartPage *>();
          if (!page || page->tiles().empty())
            return;
          if (focusTile)
            page->tiles()[1]->setFocus(Qt::TabFocusReason);
          // The tiles span the card.
          const RecentProjectTile *tile = page->tiles().front();
          card = tile->box().translated(tile->mapTo(tile->window(), QPoint(0, 0)));
          const kest::KestButton *clear = page->clearRecentsButton();
          // The clear button stands in the card's header, so its top and bottom give the rows to
          // scan.
          header = clear->box().translated(clear->mapTo(clear->window(), QPoint(0, 0)));
        },
        {buildLightTheme(), buildDarkTheme()});
    if (count == 0)
      continue;
    // The header's white texts sit as far inside the card's left side as
    // inside its right one.
    for (const kest::test::Shot &shot : shots.shots) {
      // Widget rectangles are in logical pixels and the image in device pixels. At a ratio of 2, a
      // card from 200 to 759 is scanned from x 400 up to, but not including, 1520.
      const double r = shot.devicePixelRatio;
      int first = -1, last = -1;
      for (int y = int(header.top() * r); y < int((header.bottom() + 1) * r); ++y)
        for (int x = int(card.left() * r); x < int((card.right() + 1) * r); ++x) {
          const QColor c = shot.image.pixelColor(x, y);
          // Counts a pixel as text by its brightness in red and green, so the faint edge pixels of
          // a letter are passed over.
          if (c.red() > 200 && c.green() > 200) {
            first = first < 0 ? x : std::min(first, x);
            last = std::max(last, x);
          }
        }
      ASSERT_GE(first, 0) << shot.path.toStdString();
      const double left = first / r - card.left();
      // Adds one to both right ends, as each names the last pixel inside. At a ratio of 2 with the
      // card from 200 to 759, first 432 gives a left inset of 16, and last 1487 gives 760 - 744 =
      // 16.
      const double right = card.right() + 1 - (last + 1) / r;
      // Equal insets are not enough: if the card's own ground were bright enough to match, both
      // would be 0 and the check for symmetry would still pass.
      EXPECT_GE(left, 8) << shot.path.toStdString();
      EXPECT_NEAR(left, right, 2) << shot.path.toStdString();
    }
  }
}

} // namespace
} // namespace tarnwick
