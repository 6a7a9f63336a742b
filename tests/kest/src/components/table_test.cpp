/*
 * Lays tables of text cells out in a host and reads back rectangles, pixels, the hovered row and
 * accessible roles. The scene puts the table at (10, 10), shows the host and flushes the clock
 * before anything is read. Pointer moves and pixel probes use host coordinates while row
 * rectangles come in the table's own, so the scene translates between the two. Column widths come
 * from one shared function, which a test can wrap to see the width it is given.
 */
#include "kest/src/components/table.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace kest {
namespace {

// The cell and its text start without a parent; the table that is given the rows takes them into
// its widget tree, where findChildren() finds them later.
KestTableCell *textCell(const QString &text, KestTableCellProps props = {}) {
  return new KestTableCell(new KestText({.text = text}), props);
}

std::vector<std::vector<KestTableCell *>> rowsOf(int count) {
  std::vector<std::vector<KestTableCell *>> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back({textCell(QStringLiteral("Row %1").arg(i)),
                    textCell(QStringLiteral("Value"), {.alignment = alignment::centerRight})});
  return rows;
}

// The settings table's columns: the label takes what the trailing 120 leave.
double settingsColumns(int column, double width) {
  // At 300 wide the columns get 180 and 120. Below 120 the label column stops at 0 instead of
  // going negative.
  return column == 0 ? std::max(0.0, width - 120) : 120;
}

struct TableScene {
  explicit TableScene(int rows = 3, QSize size = QSize(300, 0),
                 KestThemeData::Ptr theme = test::lightTheme())
      : host(theme, QSize(320, 400)), pointer(&host) {
    table = KestTable::list(rowsOf(rows), settingsColumns, &host);
    // A height of 0 means the table's own hint, 144 for three rows; a smaller height makes the
    // rows scroll.
    const int height = size.height() > 0 ? size.height() : table->sizeHint().height();
    table->setGeometry(10, 10, size.width(), height);
    host.show();
    test::ManualClock::flush();
    // Left of the table, which starts at x = 10, so no row is hovered when a test begins.
    pointer.moveTo({1, 399});
  }
  QPointF rowCentre(int row) { return QRectF(table->rowRect(row).translated(table->pos())).center(); }
  QColor at(QPointF p) { return test::probe(host.render(), p); }
  test::ManualClock clock;
  test::KitHost host;
  test::Pointer pointer;
  KestTable *table;
};

TEST(TableTest, RowsAre48HighWhateverTheCellHeight) {
  const KestThemeData::Ptr tall =
      test::lightTheme()->copyWith({.tableTheme = KestTableTheme::create({.rowHeight = 60})});
  TableScene s(3, QSize(300, 0), tall);
  // 3 * 48 = 144: the theme's 60 reaches the cells but not the rows.
  EXPECT_EQ(s.table->sizeHint().height(), 144);
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(s.table->rowRect(row), QRect(0, 48 * row, 300, 48));
    for (KestTableCell *cell : s.table->findChildren<KestTableCell *>()) {
      EXPECT_EQ(cell->height(), 60);
      EXPECT_EQ(cell->y(), 0); // from the row's top, cut at its bottom
    }
  }
}

TEST(TableTest, EmptyListIsAnEmptyTable) {
  test::KitHost host;
  KestTable *table = KestTable::list({}, settingsColumns, &host);
  EXPECT_EQ(table->rowCount(), 0);
  EXPECT_EQ(table->sizeHint().height(), 0);
}

TEST(TableTest, EveryRowButTheLastHasABottomLine) {
  TableScene s;
  const Color border = test::lightTheme()->colorScheme()->border();
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const QRect r = s.table->rowRect(row).translated(s.table->pos());
    // bottom() is the last pixel row inside the rectangle, so + 0.5 hits the centre of the last of
    // the row's 48 pixel lines and - 0.5 the one above it. Together they show that the border is
    // one pixel thick.
    const QColor line = s.at({r.left() + 150.5, r.bottom() + 0.5});
    const QColor above = s.at({r.left() + 150.5, r.bottom() - 0.5});
    EXPECT_EQ(test::closeTo(line, border), row < 2) << line.name(QColor::HexArgb).toStdString();
    EXPECT_FALSE(test::closeTo(above, border));
  }
}

TEST(TableTest, HoverFollowsThePointerAndScrolling) {
  // Six rows are 288 high in a 144 high table, so three show and the rest need scrolling.
  TableScene s(6, QSize(300, 144));
  const Color fill = test::lightTheme()->colorScheme()->muted().withOpacity(0.5);
  EXPECT_EQ(s.table->hoveredRow(), std::nullopt);
  s.pointer.moveTo(s.rowCentre(1));
  EXPECT_EQ(s.table->hoveredRow(), 1);
  EXPECT_TRUE(test::closeTo(s.at(s.rowCentre(1) + QPointF(20, 10)), fill));
  EXPECT_FALSE(test::closeTo(s.at(s.rowCentre(0) + QPointF(20, 10)), fill));
  s.pointer.moveTo(s.rowCentre(2));
  EXPECT_EQ(s.table->hoveredRow(), 2);
  // Scrolled a row under the still pointer: the next row is under it.
  const QPointF still = s.rowCentre(2);
  // The pointer is 120 below the table's top; with 48 scrolled away that is 168 in the content,
  // inside row 3 (144 to 191). No move event is sent.
  s.table->scrollView()->setOffset(48);
  EXPECT_EQ(s.table->hoveredRow(), 3);
  EXPECT_TRUE(test::closeTo(s.at(still + QPointF(20, 10)), fill));
  s.pointer.moveTo({1, 399});
  EXPECT_EQ(s.table->hoveredRow(), std::nullopt);
}

TEST(TableTest, LeaveUnderAStillPointerKeepsTheHighlight) {
  TableScene s;
  s.pointer.moveTo(s.rowCentre(1));
  ASSERT_EQ(s.table->hoveredRow(), 1);
  // Something shown over the row takes the pointer without a move.
  QWidget *row = s.table->findChildren<KestTableCell *>()[2]->parentWidget();
  // Rows hold two cells, so cell 2 is the first one of row 1, and its parent is the row widget
  // that gets the event.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(row, &leave);
  EXPECT_EQ(s.table->hoveredRow(), 1);
  // After a further move inside the row, the same event does clear the highlight.
  s.pointer.moveTo(s.rowCentre(1) + QPointF(5, 0));
  QCoreApplication::sendEvent(row, &leave);
  EXPECT_EQ(s.table->hoveredRow(), std::nullopt);
}

TEST(TableTest, RightToLeftPutsTheFirstColumnOnTheRight) {
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction);
    test::KitHost host;
    std::vector<double> widths;
    KestTable *table = KestTable::list(
        rowsOf(2),
        [&](int column, double width) {
          widths.push_back(width);
          return settingsColumns(column, width);
        },
        &host);
    table->setLayoutDirection(direction);
    // Drops the widths asked for before the final geometry, so that only those for 300 are
    // checked.
    widths.clear();
    table->setGeometry(0, 0, 300, 96);
    host.show();
    test::ManualClock::flush();
    ASSERT_FALSE(widths.empty());
    for (double w : widths)
      EXPECT_EQ(w, 300); // the viewport's width
    const auto cells = table->findChildren<KestTableCell *>();
    const QRect first = cells[0]->geometry();
    const QRect second = cells[1]->geometry();
    // 300 - 120 = 180. Mirrored, the 120 column takes the left edge and the 180 one starts at 120;
    // the widths stay the same.
    EXPECT_EQ(first.width(), 180);
    EXPECT_EQ(second.width(), 120);
    if (direction == Qt::RightToLeft) {
      EXPECT_EQ(first.left(), 120);
      EXPECT_EQ(second.left(), 0);
    } else {
      EXPECT_EQ(first.left(), 0);
      EXPECT_EQ(second.left(), 180);
    }
  }
}

TEST(TableTest, AccessibleAsTableOfCells) {
  test::KitHost host;
  KestTable *table = KestTable::list(rowsOf(1), settingsColumns, &host);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(table)->role(), QAccessible::Table);
  QAccessibleInterface *cell =
      QAccessible::queryAccessibleInterface(table->findChildren<KestTableCell *>()[0]);
  EXPECT_EQ(cell->role(), QAccessible::Cell);
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("Row 0"));
}

TEST(TableTest, Screenshots) {
  test::screenshots(
      QStringLiteral("settings-table"), QSize(360, 180),
      [](test::KitHost &host) {
        const QString labels[] = {QStringLiteral("Flutter SDK"), QStringLiteral("Git"),
                                  QStringLiteral("Brevix CLI")};
        std::vector<std::vector<KestTableCell *>> rows;
        for (const QString &label : labels)
          rows.push_back({textCell(label),
                          textCell(QStringLiteral("3.24.1"), {.alignment = alignment::centerRight})});
        KestTable *table = KestTable::list(std::move(rows), settingsColumns, &host);
        table->setGeometry(20, 20, 320, table->sizeHint().height());
      },
      [](test::KitHost &host) {
        test::Pointer pointer(&host);
        pointer.moveTo({1, 179});
        // The middle of the second row: 20 to the table's top, 48 for the first row, 24 for half
        // of the next.
        pointer.moveTo({100, 20 + 48 + 24});
      });
}

} // namespace
} // namespace kest
