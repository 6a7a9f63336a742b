/*
 * Tests the server log view from its formatting and filter functions up to real mouse, keyboard
 * and accessibility input. Most view tests build their own LogScene, put records or app events
 * into its log, call settle() and then read the rows widget's text, offset and selection, so the
 * tests share no state. Source, level and search text decide which rows remain, and the follow
 * state decides whether new rows move the list. Row rectangles are in viewport coordinates and
 * have to be mapped to the host window before a click is sent. The last test renders the same
 * states as screenshots in the light and the dark theme.
 */
#include "app/ui/server_log/server_log_view.h"

#include "kest/src/components/button.h"
#include "kest/src/components/context_menu.h"
#include "kest/src/components/input.h"
#include "kest/src/components/select.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/utils/text.h"
#include "tests/app/ui/server_log/log_scene.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using namespace std::chrono;
using kest::test::KitHost;
using test::LogScene;
using test::add;
using test::addOperation;
using test::localTime;
using test::record;

TEST(ServerLogFormatTest, DurationsAndTheClock) {
  // The cases sit on both sides of each change of unit: 999 ms stays in milliseconds, 1000 ms
  // becomes seconds with one decimal, 60000 ms becomes minutes with two-digit seconds. There is no
  // unit above minutes, so an hour reads "60m 00s".
  const struct {
    milliseconds d;
    const char *text;
  } cases[] = {{0ms, "0ms"},       {250ms, "250ms"},  {999ms, "999ms"},  {1000ms, "1.0s"},
               {1500ms, "1.5s"},   {59900ms, "59.9s"}, {60000ms, "1m 00s"}, {125000ms, "2m 05s"},
               {3600000ms, "60m 00s"}};
  for (const auto &c : cases)
    EXPECT_EQ(formatLogDuration(c.d), c.text) << c.d.count();
  EXPECT_EQ(formatLogClock(localTime(14, 30, 0, 5)), "14:30:00.005");
  EXPECT_EQ(formatLogClock(localTime(0, 0, 0, 0)), "00:00:00.000");
  // The extra 700 microseconds are cut off, not rounded: rounding 999.7 ms up would need a fourth
  // digit or a carry into the next day.
  EXPECT_EQ(formatLogClock(localTime(23, 59, 59, 999) + 700us), "23:59:59.999");
}

TEST(ServerLogFormatTest, MetricsComeFromOneCharacterWidth) {
  const double cw = logCharWidth();
  // A width of zero would let the equation below hold with a minimum of just 24, so the width is
  // checked first.
  EXPECT_GT(cw, 4);
  // 48 columns of text plus 24, which is twice the 12 that the tests below add to reach a row's
  // first character.
  EXPECT_DOUBLE_EQ(serverLogMinWidth(), 48 * cw + 24);
}

TEST(ServerLogFilterTest, LevelsAndSearch) {
  // Three records that hold "timeout" in one field each, the error text, the stack trace and the
  // scope label, so each case below tests a single field.
  RunnerLogRecord timeoutError = record(RunnerLogLevel::error, "request failed");
  timeoutError.error = "Connection Timeout after 3 s";
  RunnerLogRecord traceOnly = record(RunnerLogLevel::error, "crash");
  traceOnly.stackTrace = "at timeout.dart:3";
  RunnerLogRecord scoped = record(RunnerLogLevel::info, "ready");
  scoped.label = "TimeoutWatch";
  // Operations carry no level of their own. The cases fix how they rank: a succeeded one shows at
  // info but not at warning, a failed one still shows at warning.
  const RunnerOperation succeeded{"Hot restart", true, 20ms, {}};
  const RunnerOperation failed{"Migrate", false, 20ms, {}};
  const struct {
    const char *what;
    ServerLogItem item;
    RunnerLogLevel minimum;
    const char *query;
    bool visible;
  } cases[] = {
      {"debug at warning", record(RunnerLogLevel::debug, "d"), RunnerLogLevel::warning, "", false},
      {"info at warning", record(RunnerLogLevel::info, "i"), RunnerLogLevel::warning, "", false},
      {"warning at warning", record(RunnerLogLevel::warning, "w"), RunnerLogLevel::warning, "", true},
      {"error at warning", record(RunnerLogLevel::error, "e"), RunnerLogLevel::warning, "", true},
      {"fatal at warning", record(RunnerLogLevel::fatal, "f"), RunnerLogLevel::warning, "", true},
      {"succeeded operation at warning", succeeded, RunnerLogLevel::warning, "", false},
      {"failed operation at warning", failed, RunnerLogLevel::warning, "", true},
      {"succeeded operation at info", succeeded, RunnerLogLevel::info, "", true},
      {"error text holds the query", timeoutError, RunnerLogLevel::debug, "timeout", true},
      {"only the trace holds it", traceOnly, RunnerLogLevel::debug, "timeout", false},
      {"the scope label holds it", scoped, RunnerLogLevel::debug, "timeout", true},
      {"the message holds it", record(RunnerLogLevel::info, "A TIMEOUT"), RunnerLogLevel::debug, "timeout", true},
      {"an operation's label", failed, RunnerLogLevel::debug, "migr", true},
      {"an operation without it", succeeded, RunnerLogLevel::debug, "migr", false},
  };
  // The case's name is printed on failure, since the loop gives every failure the same source
  // line.
  for (const auto &c : cases)
    EXPECT_EQ(serverItemVisible(c.item, c.minimum, c.query), c.visible) << c.what;
}

TEST(ServerLogViewTest, EmptyMessages) {
  const QString notRunning = "The server is not running.";
  // The cases fix which message wins. A query comes before the caller's text. The level's message
  // needs records that the level hides: an empty log at level error still shows the caller's text.
  // An app's log ignores the caller's text, which is about the server.
  const struct {
    const char *what;
    LogSource source;
    // Without a value the view falls back to its own "Nothing logged yet."
    std::optional<QString> emptyText;
    LogLevelFilter level;
    std::vector<RunnerLogRecord> records;
    // The query is quoted in the message as typed, spaces included: "  Boom " comes back with both
    // its leading and trailing blanks.
    QString search;
    QString expected;
  } cases[] = {
      {"a query", ServerLogSource{}, notRunning, LogLevelFilter::debug, {}, "  Boom ",
       QString::fromUtf8("Nothing matches \u201C  Boom \u201D.")},
      {"level error, empty log", ServerLogSource{}, notRunning, LogLevelFilter::error, {}, "", notRunning},
      {"no caller's text", ServerLogSource{}, std::nullopt, LogLevelFilter::debug, {}, "", "Nothing logged yet."},
      {"level warning, only info", ServerLogSource{}, notRunning, LogLevelFilter::warning,
       {record(RunnerLogLevel::info, "hello")}, "", "Nothing at warning level or above yet."},
      {"an unknown app", AppLogSource{"web"}, notRunning, LogLevelFilter::debug, {}, "",
       "The app has not printed anything yet."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A new scene for each case, so neither records nor level carry over to the next one.
    LogScene scene(c.source, c.emptyText);
    scene.controller.setLevel(c.level);
    for (const auto &r : c.records)
      add(scene.log, r);
    scene.view->setSearchText(c.search);
    scene.settle();
    // An assertion rather than an expectation, because the lines below dereference the message.
    ASSERT_NE(scene.view->emptyMessage(), nullptr);
    EXPECT_EQ(scene.view->emptyMessage()->props().text, c.expected);
    EXPECT_EQ(scene.view->emptyMessage()->resolvedStyle().color,
              scene.host.theme()->data()->colorScheme()->mutedForeground());
    EXPECT_FALSE(scene.view->latestButton());
  }

  // A known app is named.
  LogScene app(AppLogSource{"web"});
  // The event gives the id "web" a name, and the empty message changes from "The app" to that
  // name.
  app.log.applyEvent(FlutterAppsChangedEvent{{FlutterAppConfig{"web", "Storefront", false, std::nullopt}}});
  app.settle();
  EXPECT_EQ(app.view->emptyMessage()->props().text, "Storefront has not printed anything yet.");
  // One event with two lines makes two rows.
  app.log.applyEvent(FlutterLineEvent{"web", {"Serving at http://localhost:8080", "Reloaded"}});
  app.settle();
  ASSERT_EQ(app.rows()->rowCount(), 2);
  EXPECT_EQ(app.rows()->rowText(1), "Reloaded");
  // The search ignores case and filters at once, without a settle in between.
  app.view->setSearchText("SERVING");
  EXPECT_EQ(app.rows()->rowCount(), 1);
}

TEST(ServerLogViewTest, FollowsTheEndUntilScrolledAwayAndLatestFollowsAgain) {
  LogScene scene;
  for (int i = 0; i < 200; ++i)
    add(scene.log, record(RunnerLogLevel::info, QStringLiteral("line %1").arg(i)));
  scene.settle();
  ServerLogRows *rows = scene.rows();
  ASSERT_EQ(rows->rowCount(), 200);
  // The rows have to overflow the view. Otherwise the end would be offset 0 and every check of
  // following would hold whatever the code did.
  ASSERT_GT(rows->maxOffset(), 0);
  EXPECT_TRUE(rows->follow());
  EXPECT_EQ(rows->offset(), rows->maxOffset());

  add(scene.log, record(RunnerLogLevel::info, "arrived at the end"));
  scene.settle();
  EXPECT_EQ(rows->offset(), rows->maxOffset());
  // rowsInView() gives the first and the last row, both inclusive: with 201 rows the last index is
  // 200.
  EXPECT_EQ(rows->rowsInView().second, 200);
  EXPECT_FALSE(scene.view->latestButton());

  // Up by more than 24: still, and "Latest".
  rows->setOffset(rows->maxOffset() - 25);
  // 25 is one past the limit of 24, so the smallest whole step that stops following.
  EXPECT_FALSE(rows->follow());
  ASSERT_TRUE(scene.view->latestButton());
  // Both the offset and the top row are noted: the offset alone would not show a change in the
  // rows above it.
  const double still = rows->offset();
  const int top = rows->rowsInView().first;
  add(scene.log, record(RunnerLogLevel::info, "another"));
  scene.settle();
  EXPECT_EQ(rows->offset(), still);
  EXPECT_EQ(rows->rowsInView().first, top);
  // The offset stayed and the end moved down by the new row, so the distance has grown beyond the
  // 25 it began with.
  EXPECT_LT(rows->offset(), rows->maxOffset() - 24);

  // Back within 24: following, no "Latest".
  rows->setOffset(rows->maxOffset() - 24);
  // The limit is inclusive: at exactly 24 from the end the list follows.
  EXPECT_TRUE(rows->follow());
  EXPECT_FALSE(scene.view->latestButton());

  // Pressing "Latest" follows again.
  rows->setOffset(0);
  // Fetched only now, because the button does not exist while the list follows.
  kest::KestButton *latest = scene.view->latestButton();
  ASSERT_TRUE(latest);
  const QPoint centre = latest->mapTo(&scene.host, latest->rect().center());
  // The pointer goes to the corner first so that the next move is a real change of position and
  // the button sees it enter, wherever an earlier test left the pointer. The other mouse tests do
  // the same.
  QTest::mouseMove(scene.host.windowHandle(), QPoint(1, 1));
  QTest::mouseMove(scene.host.windowHandle(), centre);
  QTest::mouseClick(scene.host.windowHandle(), Qt::LeftButton, {}, centre);
  scene.settle();
  EXPECT_TRUE(rows->follow());
  EXPECT_EQ(rows->offset(), rows->maxOffset());
  EXPECT_FALSE(scene.view->latestButton());
}

TEST(ServerLogViewTest, TheWheelScrollsAndStopsFollowing) {
  LogScene scene;
  for (int i = 0; i < 100; ++i)
    add(scene.log, record(RunnerLogLevel::info, QStringLiteral("line %1").arg(i)));
  scene.settle();
  ServerLogRows *rows = scene.rows();
  // The list follows after settle(), so this is the end.
  const double end = rows->offset();
  const QPointF at = rows->viewport()->rect().center();
  // An angle delta of 120 is one notch of an ordinary wheel, and a positive one scrolls up. The
  // pixel delta is left empty, as with a mouse that reports notches only.
  QWheelEvent wheel(at, rows->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(rows->viewport(), &wheel);
  // One notch has to move further than the 24 that count as the end, or a slow turn of the wheel
  // would be pulled back by the next record.
  EXPECT_LT(rows->offset(), end - 24);
  EXPECT_FALSE(rows->follow());
  ASSERT_NE(rows->scrollbar(), nullptr);
  EXPECT_TRUE(rows->scrollbar()->isVisible());
}

TEST(ServerLogViewTest, TheListHoldsStillWhileTheCapDropsRowsAbove) {
  LogScene scene;
  // Fills the log up to its cap, so that the 30 records added later push 30 old ones out at the
  // top.
  for (int i = 0; i < int(RunnerLog::kMaxRunnerItems); ++i)
    add(scene.log, record(RunnerLogLevel::info, QStringLiteral("line %1").arg(i)));
  scene.settle();
  ServerLogRows *rows = scene.rows();
  // Half way down: away from the end, so not following, and below the rows that are about to be
  // dropped.
  rows->setOffset(rows->maxOffset() / 2);
  const int top = rows->rowsInView().first;
  // The text is kept rather than the index. When 30 rows go from the top, the record at index n
  // moves to n - 30, so holding still means that the offset has to change with it.
  const QString shown = rows->rowText(top);
  for (int i = 0; i < 30; ++i)
    add(scene.log, record(RunnerLogLevel::info, QStringLiteral("new %1").arg(i)));
  scene.settle();
  // If the offset were left alone, the top row here would be the record 30 lines further on.
  EXPECT_EQ(rows->rowText(rows->rowsInView().first), shown);
}

TEST(ServerLogViewTest, ASourceSwitchStartsAtTheEnd) {
  LogScene scene;
  scene.log.applyEvent(FlutterAppsChangedEvent{{FlutterAppConfig{"web", "Web", false, std::nullopt}}});
  // Both sources get 300 lines, so both overflow the view and offset 0 is far from the end in
  // each.
  QStringList lines;
  for (int i = 0; i < 300; ++i) {
    add(scene.log, record(RunnerLogLevel::info, QStringLiteral("server %1").arg(i)));
    lines << QStringLiteral("app %1").arg(i);
  }
  scene.log.applyEvent(FlutterLineEvent{"web", lines});
  scene.settle();
  // Leaves the server log at its top and not following, which is the state that must not carry
  // over to the app's log.
  scene.rows()->setOffset(0);
  EXPECT_FALSE(scene.rows()->follow());
  scene.view->setSource(AppLogSource{"web"});
  scene.settle();
  EXPECT_TRUE(scene.rows()->follow());
  EXPECT_EQ(scene.rows()->offset(), scene.rows()->maxOffset());
  // The text of the last row shows that the rows are the app's, as the row counts of the two
  // sources are equal.
  EXPECT_EQ(scene.rows()->rowText(scene.rows()->rowCount() - 1), "app 299");
}

TEST(ServerLogViewTest, TheStackTraceToggleExpandsTheRecord) {
  LogScene scene;
  RunnerLogRecord crash = record(RunnerLogLevel::error, "Unhandled exception", localTime(14, 30, 0, 5));
  // Three frames and then blank lines at the end; the label must say 3, so the trailing line
  // breaks are not counted.
  crash.stackTrace = "#0 main (a.dart:1)\n#1 run (b.dart:2)\n#2 go (c.dart:3)\n\n";
  add(scene.log, crash);
  scene.settle();
  ServerLogRows *rows = scene.rows();
  // A row's text includes its toggle line, with a right-pointing triangle while collapsed and a
  // down-pointing one once expanded.
  EXPECT_EQ(rows->rowText(0), QString::fromUtf8("error 14:30:00.005 Unhandled exception\n\u25B8 3-line stack trace"));
  const QRectF toggle = rows->toggleRect(0);
  // An empty rectangle would give a point that is not on the toggle, and the click below would
  // test nothing.
  ASSERT_FALSE(toggle.isEmpty());
  const double collapsed = rows->rowRect(0).height();
  const QPoint at = rows->viewport()->mapTo(&scene.host, toggle.center().toPoint());
  QTest::mouseMove(scene.host.windowHandle(), QPoint(1, 1));
  QTest::mouseMove(scene.host.windowHandle(), at);
  scene.settle();
  // hoveredToggle() is the index of the row whose toggle is under the pointer, so 0 is a hit here
  // and not "none".
  EXPECT_EQ(rows->hoveredToggle(), 0);
  EXPECT_EQ(rows->viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(scene.host.windowHandle(), Qt::LeftButton, {}, at);
  scene.settle();
  EXPECT_TRUE(rows->rowText(0).contains(QString::fromUtf8("\u25BE 3-line stack trace\n#0 main (a.dart:1)")));
  // Three more lines of text: the margin of 30 asks for at least about 10 a line, without tying
  // the test to the font's exact height.
  EXPECT_GT(rows->rowRect(0).height(), collapsed + 30);
  EXPECT_EQ(rows->selection(), std::nullopt); // the tap toggled and selected nothing
}

TEST(ServerLogViewTest, SelectionCopiesWhatTheRowsShow) {
  LogScene scene;
  add(scene.log, record(RunnerLogLevel::info, "first", localTime(9, 0, 0, 0)));
  RunnerLogRecord second = record(RunnerLogLevel::warning, "second", localTime(9, 0, 0, 1));
  // A scope label is shown after the message, two spaces apart, and is copied with it.
  second.label = "db";
  add(scene.log, second);
  addOperation(scene.log, "Hot restart", true, 1500ms, localTime(9, 0, 0, 2));
  scene.settle();
  ServerLogRows *rows = scene.rows();
  ASSERT_EQ(rows->rowCount(), 3);
  // The columns are fixed: the tag is padded to 5, then a space, the 12 characters of the clock
  // and another space, so the message starts at column 19. The tick is padded the same way, which
  // keeps the operation's text in line.
  EXPECT_EQ(rows->rowText(1), "warn  09:00:00.001 second  db");
  EXPECT_EQ(rows->rowText(2), QString::fromUtf8("\u2713     09:00:00.002 Hot restart (1.5s)"));

  // A drag from the first row's start to the second row's end.
  const QPointF start = rows->rowRect(0).topLeft() + QPointF(2, 6);
  // The drag ends near the right edge of the second row, past its text, so that the whole line is
  // taken.
  const QRectF secondRow = rows->rowRect(1);
  const QPointF end(secondRow.right() - 2, secondRow.center().y());
  // Row rectangles are in the viewport's coordinates, while the events are sent to the host's
  // window.
  auto windowPoint = [&](QPointF p) { return rows->viewport()->mapTo(&scene.host, p.toPoint()); };
  QTest::mouseMove(scene.host.windowHandle(), QPoint(1, 1));
  QTest::mousePress(scene.host.windowHandle(), Qt::LeftButton, {}, windowPoint(start));
  QTest::mouseMove(scene.host.windowHandle(), windowPoint(end));
  QTest::mouseRelease(scene.host.windowHandle(), Qt::LeftButton, {}, windowPoint(end));
  // The press has to give the list the focus, or the Ctrl+C that a user types next would go
  // elsewhere.
  EXPECT_EQ(QApplication::focusWidget(), rows);
  EXPECT_EQ(rows->selectedText(), "info  09:00:00.000 first\nwarn  09:00:00.001 second  db");
  // A window shortcut on the same keys does not take them from the list.
  auto *shortcut = new QShortcut(QKeySequence::Copy, &scene.host);
  // Qt offers a key to the focused widget as a shortcut override before it activates a shortcut.
  // The count stays 0 only if the list claims Ctrl+C at that point.
  int stolen = 0;
  QObject::connect(shortcut, &QShortcut::activated, [&] { ++stolen; });
  // Emptied first so that the text found below can only come from this key press.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(rows, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(stolen, 0);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "info  09:00:00.000 first\nwarn  09:00:00.001 second  db");

  // A double click selects a word.
  const QRectF firstRow = rows->rowRect(0);
  // Text starts 12 from the left edge. The message begins at column 19, so "first" covers columns
  // 19 to 23, and 21.5 is the middle of its "r".
  const QPointF onFirst(12 + logCharWidth() * 21.5, firstRow.center().y());
  QTest::mouseDClick(scene.host.windowHandle(), Qt::LeftButton, {}, windowPoint(onFirst));
  EXPECT_EQ(rows->selectedText(), "first");
  // A plain click replaces the word selection and sets the anchor in row 0, from which the
  // Shift+click below extends.
  QTest::mouseClick(scene.host.windowHandle(), Qt::LeftButton, {}, windowPoint(start));

  // Shift+click extends from the same anchor.
  const QPointF third = rows->rowRect(2).center();
  QTest::mouseClick(scene.host.windowHandle(), Qt::LeftButton, Qt::ShiftModifier, windowPoint(third));
  // The selection is a pair of positions in row order; its second one is now in the row that was
  // clicked.
  EXPECT_EQ(rows->selection()->second.row, 2);

  QTest::keyClick(rows, Qt::Key_A, Qt::ControlModifier);
  // None of the three rows has an error or a trace, so each is a single line and the split gives
  // the number of rows.
  EXPECT_EQ(rows->selectedText().split('\n').size(), 3);
  EXPECT_TRUE(rows->selectedText().endsWith("Hot restart (1.5s)"));
}

TEST(ServerLogViewTest, DraggingPastTheTopScrollsAndSelectsAlong) {
  LogScene scene;
  for (int i = 0; i < 100; ++i)
    add(scene.log, record(RunnerLogLevel::info, QStringLiteral("line %1").arg(i)));
  scene.settle();
  ServerLogRows *rows = scene.rows();
  // The list follows, so it starts at the end with row 99 in view and ready to be pressed.
  const double end = rows->offset();
  auto windowPoint = [&](QPointF p) { return rows->viewport()->mapTo(&scene.host, p.toPoint()); };
  const QPointF last = rows->rowRect(99).center();
  QTest::mouseMove(scene.host.windowHandle(), QPoint(1, 1));
  QTest::mousePress(scene.host.windowHandle(), Qt::LeftButton, {}, windowPoint(last));
  // A y of -30 is 30 above the viewport's top edge. The button is still down, so the move has to
  // reach the list although the pointer has left it.
  QTest::mouseMove(scene.host.windowHandle(), windowPoint(QPointF(40, -30)));
  QTest::mouseRelease(scene.host.windowHandle(), Qt::LeftButton, {}, windowPoint(QPointF(40, -30)));
  // The scroll is at least as long as the pointer's way past the edge, 30, with 1 left for
  // rounding to whole pixels.
  EXPECT_LE(rows->offset(), end - 29);
  ASSERT_TRUE(rows->selection());
  // Less than the first row in view plus one, so that row itself or one above it: the selection
  // has kept up with the scrolling.
  EXPECT_LT(rows->selection()->first.row, rows->rowsInView().first + 1);
  // The anchor stays where the press was, even though the drag ran upwards and the anchor is now
  // the later end.
  EXPECT_EQ(rows->selection()->second.row, 99);
}

TEST(ServerLogViewTest, TheContextMenuOffersCopyAndSelectAll) {
  LogScene scene;
  add(scene.log, record(RunnerLogLevel::info, "one"));
  add(scene.log, record(RunnerLogLevel::info, "two"));
  scene.settle();
  ServerLogRows *rows = scene.rows();
  const QPoint at = rows->viewport()->mapTo(&scene.host, rows->rowRect(0).center().toPoint());
  QContextMenuEvent event(QContextMenuEvent::Mouse, rows->viewport()->mapFromParent(at),
                          scene.host.mapToGlobal(at));
  // Sent straight to the viewport, since a simulated right click does not by itself produce a
  // context menu event on every platform.
  QApplication::sendEvent(rows->viewport(), &event);
  scene.settle();
  kest::KestContextMenu *menu = rows->contextMenu();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(menu->isOpen());
  ASSERT_TRUE(menu->column());
  // Its corner at the pointer, as a desktop's context menu opens.
  QWidget *entry = menu->popover()->portal()->entry();
  // The entry's box is in its parent's coordinates, so both corners are compared on the screen.
  EXPECT_EQ(entry->parentWidget()->mapToGlobal(kest::KestWidget::boxGeometry(entry).topLeft()),
            scene.host.mapToGlobal(at));
  // Direct children only, in the order in which they were added, which is the order of the menu
  // from top to bottom.
  const auto items = menu->column()->findChildren<kest::KestContextMenuItem *>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(items.size(), 2);
  // The label is the button's accessible name where one is set, and otherwise the text inside the
  // item.
  EXPECT_EQ(items[0]->button()->accessibleName().isEmpty() ? items[0]->findChild<kest::KestText *>()->props().text
                                                          : items[0]->button()->accessibleName(),
            "Copy");
  EXPECT_FALSE(items[0]->itemProps().enabled); // nothing selected
  EXPECT_TRUE(items[1]->itemProps().enabled);
  // Pressed through the button itself; where the pointer is does not matter to this step.
  items[1]->button()->press();
  scene.settle();
  // record() without a time gives 09:00:00.000, which is why the expected rows in these tests
  // share that clock.
  EXPECT_EQ(rows->selectedText(), "info  09:00:00.000 one\ninfo  09:00:00.000 two");
}

TEST(ServerLogViewTest, RowsInViewAreListItemsNamedByTheirText) {
  LogScene scene;
  for (int i = 0; i < 100; ++i)
    add(scene.log, record(RunnerLogLevel::info, QStringLiteral("line %1").arg(i)));
  scene.settle();
  ServerLogRows *rows = scene.rows();
  QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rows);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "Server log");
  // The list exposes just the rows in view, not all 100. Both ends are inclusive, so rows 80 to 99
  // would be 20 children.
  const auto [first, last] = rows->rowsInView();
  ASSERT_EQ(last, 99);
  ASSERT_EQ(list->childCount(), last - first + 1);
  // The last child is row 99, since the list follows the end; child indexes count from the first
  // row in view.
  QAccessibleInterface *item = list->child(list->childCount() - 1);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->role(), QAccessible::ListItem);
  EXPECT_EQ(item->text(QAccessible::Name), "info  09:00:00.000 line 99");
  // The index must lead back to the same child, and the child to the list, as a screen reader
  // walks the tree in both directions.
  EXPECT_EQ(list->indexOfChild(item), list->childCount() - 1);
  EXPECT_EQ(item->parent()->object(), rows);
  EXPECT_FALSE(item->state().invisible);
  // A hidden pane's rows are hidden too, or a screen reader would read them.
  scene.view->hide();
  // The interfaces taken before hiding are asked again: the state has to be worked out at the time
  // of the question, not when the item was made.
  EXPECT_TRUE(list->state().invisible);
  EXPECT_TRUE(item->state().invisible);
}

// By keyboard alone: reached by Tab after the filter bar, a current row
// that the keys move and that holds the focus on the bus, Shift extending
// the selection, Ctrl+C and Ctrl+A, following as with the pointer, the menu
// from the keyboard at the current row.
TEST(ServerLogViewTest, TheKeysMoveTheCurrentRowSelectCopyAndOpenTheMenu) {
  LogScene scene;
  for (int i = 0; i < 100; ++i)
    add(scene.log, record(RunnerLogLevel::info, QStringLiteral("line %1").arg(i)));
  scene.settle();
  ServerLogRows *rows = scene.rows();
  // Qt reports a focus widget only for an active window, so the test waits for that before it
  // moves the focus.
  QApplication::setActiveWindow(&scene.host);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.host));
  kest::KestSelect *select = scene.view->levelSelect();
  ASSERT_TRUE(select);
  // Starts on the level select, the stop before the list, so that a single Tab must land on the
  // rows.
  select->field()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(select->field(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), rows);
  ASSERT_EQ(rows->currentRow(), 99); // following: the newest line
  auto row = [&](int i) { return QStringLiteral("info  09:00:00.000 line %1").arg(i); };
  QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rows);
  // Gives an empty string when no child has the focus, so a failure shows as a wrong name and not
  // as a crash.
  auto focusedName = [&] { return list->focusChild() ? list->focusChild()->text(QAccessible::Name) : QString(); };
  ASSERT_TRUE(list->focusChild());
  EXPECT_EQ(list->focusChild()->text(QAccessible::Name), row(99));
  EXPECT_TRUE(list->focusChild()->state().focused);
  EXPECT_FALSE(list->state().focused); // the row holds it, not both
  // The ring and the current row are painted while the list has the focus.
  {
    // The two pictures differ in nothing but the focus, so any difference is the ring or the
    // current row's mark. The focus is then given back for the keys below.
    const QImage focused = scene.host.render();
    rows->clearFocus();
    const QImage unfocused = scene.host.render();
    EXPECT_NE(focused, unfocused);
    rows->setFocus(Qt::TabFocusReason);
  }

  // A plain Up moves the current row and selects it alone, which also sets the anchor for Shift to
  // row 98.
  QTest::keyClick(rows, Qt::Key_Up);
  EXPECT_EQ(rows->currentRow(), 98);
  EXPECT_EQ(rows->selectedText(), row(98));
  EXPECT_EQ(focusedName(), row(98));
  EXPECT_TRUE(list->focusChild()->state().selected);
  EXPECT_TRUE(rows->follow()); // still at the end
  QTest::keyClick(rows, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(rows, Qt::Key_Up, Qt::ShiftModifier);
  // Two steps up from the anchor at 98: the selection covers 96, 97 and 98, and the current row is
  // its moving end.
  EXPECT_EQ(rows->currentRow(), 96);
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(rows, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), row(96) + "\n" + row(97) + "\n" + row(98));
  // Shift+Down comes back towards the anchor.
  QTest::keyClick(rows, Qt::Key_Down, Qt::ShiftModifier);
  // The moving end went from 96 to 97 while the anchor stayed, so the selection shrinks rather
  // than starting anew.
  EXPECT_EQ(rows->selectedText(), row(97) + "\n" + row(98));

  // Home: the first row in view, not following; End follows again.
  QTest::keyClick(rows, Qt::Key_Home);
  EXPECT_EQ(rows->currentRow(), 0);
  EXPECT_EQ(rows->offset(), 0);
  EXPECT_FALSE(rows->follow());
  EXPECT_TRUE(scene.view->latestButton());
  EXPECT_EQ(focusedName(), row(0));
  QTest::keyClick(rows, Qt::Key_PageDown);
  // How far a page goes depends on the font and the height of the view, so only a wide range is
  // checked, and that the row it lands on is in view.
  const int page = *rows->currentRow();
  EXPECT_GT(page, 5);
  EXPECT_LT(page, 40);
  auto [first, last] = rows->rowsInView();
  EXPECT_GE(page, first);
  EXPECT_LE(page, last);
  QTest::keyClick(rows, Qt::Key_PageUp);
  // A page up from there ends on row 0 again and does not run past the first row.
  EXPECT_EQ(rows->currentRow(), 0);
  QTest::keyClick(rows, Qt::Key_End);
  EXPECT_EQ(rows->currentRow(), 99);
  EXPECT_TRUE(rows->follow());
  EXPECT_EQ(rows->offset(), rows->maxOffset());
  EXPECT_FALSE(scene.view->latestButton());
  // A new line while following: the end stays in view, the current row
  // stays on its line.
  add(scene.log, record(RunnerLogLevel::info, "line 100"));
  // There are 101 rows now. The current row is still 99, one above the newest, though the view has
  // scrolled to the end.
  scene.settle();
  EXPECT_EQ(rows->currentRow(), 99);
  EXPECT_EQ(rows->offset(), rows->maxOffset());

  QTest::keyClick(rows, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(rows->selectedText().split('\n').size(), 101);

  // The menu from the keyboard (the Menu key comes as a keyboard context
  // menu event; Shift+F10 as its keys), at the current row, with the focus.
  for (const bool menuKey : {true, false}) {
    SCOPED_TRACE(menuKey ? "the Menu key" : "Shift+F10");
    // Up ends the selection of all rows and selects one. The current row is 99 before the loop, so
    // the menu opens at 98 in the first round and at 97 in the second.
    QTest::keyClick(rows, Qt::Key_Up);
    if (menuKey) {
      // A keyboard event carries a position too, here the centre of the list, but the menu has to
      // open at the current row instead.
      QContextMenuEvent event(QContextMenuEvent::Keyboard, rows->rect().center(),
                              rows->mapToGlobal(rows->rect().center()));
      QApplication::sendEvent(rows, &event);
    } else {
      QTest::keyClick(rows, Qt::Key_F10, Qt::ShiftModifier);
    }
    scene.settle();
    kest::KestContextMenu *menu = rows->contextMenu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->isOpen());
    ASSERT_TRUE(menu->column());
    // The focus must be in the menu, or the arrow keys would go on moving the rows behind it.
    EXPECT_TRUE(menu->column()->isAncestorOf(QApplication::focusWidget()) ||
                menu->column() == QApplication::focusWidget());
    // Below the row, or above it where the list ends.
    const QRect current = rows->rowRect(*rows->currentRow()).toAlignedRect();
    // Both rectangles are brought into the host's coordinates before they are compared.
    const QRect panel(menu->column()->mapTo(&scene.host, QPoint(0, 0)), menu->column()->size());
    const int rowBottom = rows->viewport()->mapTo(&scene.host, current.bottomLeft()).y();
    // The nearer of the panel's two edges counts: its top when it opens below the row, its bottom
    // when it opens above. In the second case that edge is near the row's top, so the 24 also has
    // to cover the height of the row.
    EXPECT_LT(std::min(std::abs(panel.top() - rowBottom), std::abs(panel.bottom() - rowBottom)), 24)
        << panel.top() << ".." << panel.bottom() << " for a row ending at " << rowBottom;
    // Escape goes to whatever has the focus in the menu; afterwards the list must have it back, as
    // the next round sends its keys there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    scene.settle();
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), rows);
  }
  // Copy from the menu by keyboard copies the current row.
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), rows->mapToGlobal(QPoint()));
  QApplication::sendEvent(rows, &event);
  scene.settle();
  QGuiApplication::clipboard()->clear();
  // Which entry has the focus first is not assumed. Down is pressed up to four times, and the loop
  // ends as soon as something has been copied.
  for (int i = 0; i < 4 && QGuiApplication::clipboard()->text().isEmpty(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Return is pressed only on the entry labelled "Copy", so "Select all" is never activated and
    // cannot change what is copied.
    if (auto *item = qobject_cast<kest::KestButton *>(QApplication::focusWidget());
        item && item->findChild<kest::KestText *>() && item->findChild<kest::KestText *>()->props().text == "Copy")
      QTest::keyClick(item, Qt::Key_Return);
    scene.settle();
  }
  // Row 97 is the one that the last Up in the loop selected; opening and closing the menu has not
  // changed it.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), row(97));
}

TEST(ServerLogViewTest, EscapeAndTheClearButtonEmptyTheSearch) {
  LogScene scene;
  add(scene.log, record(RunnerLogLevel::info, "ready"));
  add(scene.log, record(RunnerLogLevel::error, "timeout"));
  scene.settle();
  kest::KestInput *input = scene.view->searchInput();
  // The button exists only while there is text to clear.
  EXPECT_FALSE(scene.view->clearButton());
  input->editor()->setFocus();
  // Typed into the editor, the text reaches the view and filters the rows without a settle: "time"
  // matches "timeout" alone.
  QTest::keyClicks(input->editor(), "time");
  EXPECT_EQ(scene.view->searchText(), "time");
  EXPECT_EQ(scene.rows()->rowCount(), 1);
  ASSERT_TRUE(scene.view->clearButton());
  // Escape has to empty the view's query and the editor together; if one kept its text, the rows
  // would not match what the field shows.
  QTest::keyClick(input->editor(), Qt::Key_Escape);
  EXPECT_EQ(scene.view->searchText(), "");
  EXPECT_EQ(input->editor()->text(), "");
  EXPECT_FALSE(scene.view->clearButton());
  EXPECT_EQ(scene.rows()->rowCount(), 2);

  // The other direction: a text set from code must appear in the editor and bring the button back.
  scene.view->setSearchText("ready");
  EXPECT_EQ(input->editor()->text(), "ready");
  ASSERT_TRUE(scene.view->clearButton());
  EXPECT_EQ(scene.view->clearButton()->iconProps().semanticsLabel, "Clear the search");
  // The button has just been created, so it needs to be laid out before its centre is taken.
  scene.settle();
  const QPoint centre = scene.view->clearButton()->mapTo(&scene.host, scene.view->clearButton()->rect().center());
  QTest::mouseMove(scene.host.windowHandle(), QPoint(1, 1));
  QTest::mouseMove(scene.host.windowHandle(), centre);
  QTest::mouseClick(scene.host.windowHandle(), Qt::LeftButton, {}, centre);
  EXPECT_EQ(scene.view->searchText(), "");
  EXPECT_FALSE(scene.view->clearButton());
}

// Opened from the keyboard while the pointer rests on it, the list shows
// without the select's tip over it.
TEST(ServerLogViewTest, TheLevelSelectsTipGoesWhenItsListOpens) {
  LogScene scene;
  kest::KestSelect *select = scene.view->levelSelect();
  ASSERT_TRUE(select);
  // The tooltip is two parents above the select. If that nesting changes, the cast gives null and
  // the test stops here.
  auto *tooltip = qobject_cast<kest::KestTooltip *>(select->parentWidget()->parentWidget());
  ASSERT_TRUE(tooltip);
  scene.settle();
  const QPoint centre = select->mapTo(&scene.host, select->rect().center());
  QTest::mouseMove(scene.host.windowHandle(), QPoint(1, 1));
  QTest::mouseMove(scene.host.windowHandle(), centre);
  // The tip has to be open at this point, or its absence at the end would prove nothing.
  ASSERT_TRUE(tooltip->controller()->isOpen());
  select->field()->setFocus();
  // Space opens the list while the pointer stays where it is, so no leave event is there to close
  // the tip.
  QTest::keyClick(select->field(), Qt::Key_Space);
  scene.settle();
  ASSERT_TRUE(select->popoverController()->isOpen());
  EXPECT_FALSE(tooltip->controller()->isOpen());
  // No entry is left either: the tip is gone from the overlay and not merely marked as closed.
  EXPECT_EQ(tooltip->entry(), nullptr);
}

// A level chosen by keyboard: the rebuilt select keeps the focus, showing it.
TEST(ServerLogViewTest, ALevelChosenByKeyboardLeavesTheFocusOnTheSelect) {
  LogScene scene;
  scene.host.show();
  QApplication::setActiveWindow(&scene.host);
  scene.settle();
  kest::KestSelect *select = scene.view->levelSelect();
  ASSERT_TRUE(select);
  select->field()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(select->field(), Qt::Key_Space);
  scene.settle();
  ASSERT_TRUE(select->popoverController()->isOpen());
  // In the open list Tab moves from debug, the level in force, to info, and Return chooses it.
  // Both keys go to the focused widget, which is no longer the select's field.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  scene.settle();
  EXPECT_EQ(scene.controller.level(), LogLevelFilter::info);
  ASSERT_TRUE(scene.view->levelSelect());
  // Only the addresses are compared. The level change replaces the select, so the old pointer must
  // not be dereferenced any more.
  EXPECT_NE(scene.view->levelSelect(), select);
  // Without a handover the focus would be lost together with the old field, and a keyboard user
  // would have to start again from the top of the window.
  EXPECT_EQ(QApplication::focusWidget(), scene.view->levelSelect()->field());
}

TEST(ServerLogViewTest, TheLevelSelectIsTheServerLogsAndFollowsTheController) {
  LogScene scene;
  kest::KestSelect *select = scene.view->levelSelect();
  ASSERT_TRUE(select);
  EXPECT_EQ(select->props().minWidth, 120.0);
  auto *tooltip = qobject_cast<kest::KestTooltip *>(select->parentWidget()->parentWidget());
  ASSERT_TRUE(tooltip);
  // The options' values are the levels as integers, and first() is the one selected.
  EXPECT_EQ(select->controller()->first(), QVariant(int(LogLevelFilter::debug)));
  // Choosing sets the controller's level.
  select->select(int(LogLevelFilter::warning));
  EXPECT_EQ(scene.controller.level(), LogLevelFilter::warning);
  // A level set elsewhere gets a fresh select showing it.
  scene.controller.setLevel(LogLevelFilter::error);
  // The select is fetched again after each change of level, because the change puts a new one in
  // its place.
  ASSERT_TRUE(scene.view->levelSelect());
  EXPECT_EQ(scene.view->levelSelect()->controller()->first(), QVariant(int(LogLevelFilter::error)));

  // An app's log has none.
  scene.view->setSource(AppLogSource{"web"});
  EXPECT_EQ(scene.view->levelSelect(), nullptr);
  // Switching back to the server log creates the select again, so it has to be fetched anew by
  // whoever needs it.
  scene.view->setSource(ServerLogSource{});
  EXPECT_TRUE(scene.view->levelSelect());
}

// The rows with every kind: the levels, a scope label, an error, a
// collapsed and an expanded trace, a succeeded and a failed operation.
void fillEveryKind(RunnerLog &log) {
  // The order matters, as the colour test and the screenshots go by index: debug 0, info 1, the
  // local record 2, warning 3, error 4, fatal 5, the succeeded operation 6 and the failed one 7.
  // Put a new kind at the end.
  add(log, record(RunnerLogLevel::debug, "Loaded 12 endpoints", localTime(14, 30, 0, 5)));
  RunnerLogRecord info = record(RunnerLogLevel::info, "Server listening on port 8080", localTime(14, 30, 0, 412));
  info.label = "http";
  add(log, info);
  // The one record added with addLocal; the colour test expects its message to be muted.
  log.addLocal("Fetching packages for the server.", RunnerLogLevel::info, std::nullopt, localTime(14, 30, 0, 500));
  add(log, record(RunnerLogLevel::warning, "Slow query took 1.2 s", localTime(14, 30, 1, 20)));
  RunnerLogRecord error = record(RunnerLogLevel::error, "Request to /orders failed", localTime(14, 30, 2, 3));
  error.error = "TimeoutException: no answer within 30 s";
  // This is the first trace in the list, so it is the one that the screenshot expands; the fatal
  // record's trace below stays collapsed.
  error.stackTrace = "#0 OrdersEndpoint.list (orders.dart:41)\n#1 Router.call (router.dart:88)\n#2 main (main.dart:9)";
  add(log, error);
  RunnerLogRecord fatal = record(RunnerLogLevel::fatal, "Database connection lost", localTime(14, 30, 2, 900));
  fatal.stackTrace = "#0 Pool.acquire (pool.dart:12)\n#1 Session.open (session.dart:30)";
  add(log, fatal);
  // The two durations fall on either side of a second, so the rows show both forms: "850ms" and
  // "2.3s".
  addOperation(log, "Hot restart", true, 850ms, localTime(14, 30, 3, 100));
  addOperation(log, "Apply migrations", false, 2300ms, localTime(14, 30, 4, 0));
}

TEST(ServerLogViewTest, ProbesOfTheLevelAndOperationColours) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    LogScene scene(ServerLogSource{}, std::nullopt, QSize(640, 360), dark ? buildDarkTheme() : buildLightTheme());
    fillEveryKind(scene.log);
    scene.settle();
    ServerLogRows *rows = scene.rows();
    // The palette comes from the rows themselves, so the same checks serve both themes.
    const LogPalette palette = rows->logPalette();
    // Rendered once after settle(); all the probes below read this one picture.
    const QImage image = scene.host.render();
    const double cw = logCharWidth();
    // Pixels near `colour` in the first text line of a row, within columns.
    auto inks = [&](int row, double fromChar, double toChar, kest::Color colour) {
      // Columns become pixels with the inset of 12 and the character width. The area starts 2
      // below the row's top and is 14 high, which keeps it to the first line of a row that has an
      // error or a toggle below.
      const QRectF r = rows->rowRect(row);
      const QPoint origin = rows->viewport()->mapTo(&scene.host, QPoint(0, 0));
      const QRect area(int(origin.x() + 12 + fromChar * cw), int(origin.y() + r.top() + 2),
                       int((toChar - fromChar) * cw), 14);
      // Antialiasing blends the edges of the letters with the background, so a pixel counts when
      // each channel is within 24 of the colour.
      const QColor want = QColor::fromRgba(colour.value());
      return kest::test::countPixels(image.copy(area), [&](QColor c) {
        return c.alpha() > 200 && std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
               std::abs(c.blue() - want.blue()) < 24;
      });
    };
    // Row 2 is left out here, as its message is tested below. The fatal record in row 5 has the
    // error colour, there being no separate one for it.
    const struct {
      int row;
      kest::Color colour;
    } tags[] = {{0, palette.debug}, {1, palette.info}, {3, palette.warning}, {4, palette.error}, {5, palette.error}};
    // Columns 0 to 5 are the tag. Thin letters leave few pixels near the full colour, hence the
    // low bound.
    for (const auto &t : tags)
      EXPECT_GT(inks(t.row, 0, 5, t.colour), 3) << "row " << t.row;
    // The counter-check: if the debug and info colours were within the tolerance of each other,
    // the counts above would not tell them apart.
    EXPECT_EQ(inks(0, 0, 5, palette.info), 0);
    // The studio's own record is muted, the runner's in the text colour.
    EXPECT_GT(inks(2, 19, 40, palette.muted), 10);
    // Column 19 is where the message begins, so this reads its first 21 characters and nothing of
    // the tag or the clock.
    EXPECT_GT(inks(1, 19, 40, palette.text), 10);
    // The operations' icon and label in success and error.
    EXPECT_GT(inks(6, 0, 5, palette.success), 3);
    // "Hot restart" has 11 characters and fills columns 19 to 30 exactly; the duration after it is
    // left out.
    EXPECT_GT(inks(6, 19, 30, palette.success), 10);
    EXPECT_GT(inks(7, 0, 5, palette.error), 3);
    EXPECT_GT(inks(7, 19, 30, palette.error), 10);
    // The rule in the border colour at the row's end.
    const QRectF op = rows->rowRect(6);
    // Walks down one column of pixels, 30 from the viewport's right edge and so beyond the
    // operation's text, sampling each pixel at its centre.
    const QPoint origin = rows->viewport()->mapTo(&scene.host, QPoint(0, 0));
    int ruled = 0;
    for (int y = int(op.top()); y < int(op.bottom()); ++y)
      ruled += kest::test::probe(image, QPointF(origin.x() + rows->viewport()->width() - 30, origin.y() + y + 0.5)) ==
               QColor::fromRgba(palette.border.value());
    // Exactly one pixel: the rule is there and is one pixel thick. A filled background or a frame
    // round the row would give another count.
    EXPECT_EQ(ruled, 1);
  }
}

TEST(ServerLogViewTest, ANewThemeRepaintsTheRowsInItsColours) {
  LogScene scene;
  add(scene.log, record(RunnerLogLevel::error, "boom"));
  scene.settle();
  // Kept in a variable because the expected colours below are read from this same theme.
  const kest::KestThemeData::Ptr dark = buildDarkTheme();
  // Checked in the light theme first, so that the check after the switch shows a change and not a
  // colour that was there all along.
  EXPECT_EQ(scene.rows()->logPalette().error, scene.host.theme()->data()->colorScheme()->destructive());
  scene.host.theme()->setData(dark);
  kest::test::ManualClock::flush();
  // The same rows widget is asked again, without a new record or a new scene: a colour stored when
  // the view was built would still be the light one.
  EXPECT_EQ(scene.rows()->logPalette().error, dark->colorScheme()->destructive());
  EXPECT_EQ(scene.rows()->logPalette().text, dark->colorScheme()->foreground());
}

TEST(ServerLogViewTest, Screenshots) {
  // Returns a function that builds one picture's widgets in a given host. The fill step gets the
  // view as a null pointer by reference and may create it itself; if it leaves it null, a plain
  // view is made afterwards.
  auto scene = [](std::function<void(RunnerLog &, LogViewController &, ServerLogView *&, KitHost &)> fill,
                  LogSource source = ServerLogSource{}, std::optional<QString> emptyText = std::nullopt) {
    // Captures by value, because the function runs after this call has returned and its parameters
    // are gone.
    return [=](KitHost &host) {
      // Everything created here has the host as its parent, which deletes it; so each picture
      // starts with its own log and controller.
      new test::Backdrop(&host);
      new kest::KestOverlay(&host);
      new kest::KestMouseAreaSurface(&host);
      auto *log = new RunnerLog(&host);
      auto *controller = new LogViewController(&host);
      ServerLogView *view = nullptr;
      fill(*log, *controller, view, host);
      if (!view)
        view = new ServerLogView(log, source, controller, emptyText, &host);
      // The size has to be set before the flush, so that the rows are laid out for the width in
      // the picture.
      view->setGeometry(host.rect());
      view->flush();
    };
  };
  const kest::test::ShotThemes themes{buildLightTheme(), buildDarkTheme()};
  auto expandFirstTrace = [](KitHost &host) {
    auto *view = host.findChild<ServerLogView *>();
    view->flush();
    ServerLogRows *rows = view->rows();
    // Expands the first record that has a trace and stops, so the picture shows one trace open and
    // one closed. get_if gives null for an operation, which is then skipped.
    for (int i = 0; i < rows->rowCount(); ++i)
      if (const auto *r = std::get_if<RunnerLogRecord>(rows->row(i).item); r && r->stackTrace) {
        rows->toggleExpanded(*r);
        break;
      }
    // Row 1, from column 19, where its message starts, over 13 columns: a selection within a
    // single line.
    rows->select({1, 19}, {1, 32});
  };
  kest::test::screenshots("server-log-rows", QSize(640, 350),
                          scene([](RunnerLog &log, auto &, auto &, auto &) { fillEveryKind(log); }),
                          expandFirstTrace, themes);
  kest::test::screenshots(
      "server-log-latest", QSize(480, 260),
      scene([](RunnerLog &log, auto &, auto &, auto &) {
        // Every seventh request is a warning. Level and time depend on i alone, so the picture is
        // the same on every run.
        for (int i = 0; i < 60; ++i)
          add(log, record(i % 7 == 0 ? RunnerLogLevel::warning : RunnerLogLevel::info,
                          QStringLiteral("GET /api/items/%1 200 in %2 ms").arg(i).arg(3 + i % 11),
                          localTime(14, 31, i % 60, i * 7 % 1000)));
      }),
      [](KitHost &host) {
        auto *view = host.findChild<ServerLogView *>();
        view->flush();
        // At the top the list no longer follows, which is what brings up the "Latest" button.
        view->rows()->setOffset(0);
      },
      themes);
  kest::test::screenshots("server-log-empty-not-running", QSize(420, 210),
                          scene([](auto &, auto &, auto &, auto &) {}, ServerLogSource{},
                                QStringLiteral("The server is not running.")),
                          {}, themes);
  kest::test::screenshots("server-log-empty-level", QSize(420, 210),
                          scene([](RunnerLog &log, LogViewController &controller, auto &, auto &) {
                            // One record that the level hides: with an empty log the level's
                            // message would not appear.
                            add(log, record(RunnerLogLevel::info, "ready"));
                            controller.setLevel(LogLevelFilter::warning);
                          }),
                          {}, themes);
  kest::test::screenshots("server-log-empty-search", QSize(420, 210),
                          scene([](RunnerLog &log, LogViewController &controller, ServerLogView *&view,
                                   KitHost &host) {
                            add(log, record(RunnerLogLevel::info, "ready"));
                            // The search text belongs to the view, so this scene has to create the
                            // view itself; the caller sees that it is set and makes no second one.
                            view = new ServerLogView(&log, ServerLogSource{}, &controller, std::nullopt, &host);
                            view->setSearchText("timeout");
                          }),
                          {}, themes);
  kest::test::screenshots("server-log-empty-app", QSize(420, 210),
                          scene([](RunnerLog &log, auto &, auto &, auto &) {
                            // The app is known but has no lines yet, so the message uses its name.
                            log.applyEvent(FlutterAppsChangedEvent{{FlutterAppConfig{"web", "Storefront", false, {}}}});
                          },
                                AppLogSource{"web"}),
                          {}, themes);
  kest::test::screenshots("server-log-app", QSize(480, 210),
                          scene([](RunnerLog &log, auto &, auto &, auto &) {
                            // No app is announced here: its lines are kept and shown under the id
                            // alone.
                            log.applyEvent(FlutterLineEvent{
                                "web",
                                {"Launching lib/main.dart on Web Server in debug mode...",
                                 "Waiting for connection from debug service on Web Server...     11.2s",
                                 "lib/main.dart is being served at http://localhost:49311",
                                 "The web-server device requires the Dart Debug Chrome extension for debugging."}});
                          },
                                AppLogSource{"web"}),
                          {}, themes);
}

} // namespace
} // namespace tarnwick
