/*
 * Checks a table of settings that hides itself when it has no rows and otherwise grows as high as
 * its rows. The tests build rows with a helper, set the table's geometry from its sizeHint() and
 * compare the cell widths with the column rule in columnExtent(). Layout is read after the host is
 * shown and the clock flushed.
 */
#include "app/widgets/settings_table.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/badge.h"
#include "kest/src/components/card.h"
#include "kest/src/components/table.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/utils/text.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using kest::test::KitHost;
using kest::test::ManualClock;

std::vector<SettingsTableRow> rows(int count, QWidget *parent) {
  std::vector<SettingsTableRow> out;
  for (int i = 0; i < count; ++i) {
    // Even rows get a badge and odd ones a null pointer, so three rows cover both cases: 0 and 2
    // with a badge, 1 without.
    auto *badge = i % 2 ? nullptr
                        : new kest::KestBadge({.variant = kest::KestBadgeVariant::secondary},
                                              new kest::KestText({.text = "3.27.1"}), parent);
    out.push_back({QStringLiteral("Tool %1").arg(i), badge, new kest::KestText({.text = "Installed"}, parent)});
  }
  return out;
}

TEST(SettingsTable, NoRowsGiveNothing) {
  KitHost host(buildLightTheme(), QSize(400, 200));
  auto *table = new SettingsTable({}, &host);
  host.show();
  // An empty table takes no room at all: it is hidden, asks for no size and has no card, so
  // callers must expect card() to be null.
  EXPECT_TRUE(table->isHidden());
  EXPECT_EQ(table->sizeHint(), QSize(0, 0));
  EXPECT_EQ(table->card(), nullptr);
  // Rows can arrive later and go away again; the table shows and hides itself each time.
  table->setRows(rows(2, &host));
  EXPECT_FALSE(table->isHidden());
  table->setRows({});
  EXPECT_TRUE(table->isHidden());
  EXPECT_EQ(table->card(), nullptr);
}

TEST(SettingsTable, TheStatusColumnKeeps120AndTheLabelsTakeTheRest) {
  struct Case {
    double width, label, status;
  };
  // At 400 the label gets 400 - 120 = 280. At 100 the rest would be -20, but it stops at 0 while
  // the status column keeps its 120, wider than the table itself.
  for (const Case c : {Case{400, 280, 120}, Case{100, 0, 120}, Case{120, 0, 120}}) {
    EXPECT_EQ(SettingsTable::columnExtent(0, c.width), c.label) << c.width;
    EXPECT_EQ(SettingsTable::columnExtent(1, c.width), c.status) << c.width;
  }
}

TEST(SettingsTable, AsHighAsItsRowsAndAsWideAsItIsOffered) {
  KitHost host(buildLightTheme(), QSize(500, 400));
  auto *table = new SettingsTable(rows(3, &host), &host);
  table->setGeometry(0, 0, 400, table->sizeHint().height());
  host.show();
  ManualClock::flush();
  ASSERT_NE(table->table(), nullptr);
  // Three rows of 48 make 144, and with all of them visible there is nothing left to scroll.
  EXPECT_EQ(table->table()->height(), 3 * 48);
  EXPECT_EQ(table->table()->rowCount(), 3);
  EXPECT_EQ(table->table()->scrollView()->maxOffset(), 0);
  // The label cell takes what the status column leaves of the table's width.
  auto *firstCell = table->table()->findChildren<kest::KestTableCell *>().front();
  // The extent is a fraction-capable number and the cell a whole number of pixels, so it is cut to
  // an int. The table's own width is used, not the 400 given to the outer widget.
  EXPECT_EQ(firstCell->width(), int(SettingsTable::columnExtent(0, table->table()->width())));
  // A narrower table must lay out its cells again. The first cell is looked up anew after the
  // flush, so the check does not rely on the old one.
  table->resize(300, table->height());
  ManualClock::flush();
  EXPECT_EQ(table->table()->findChildren<kest::KestTableCell *>().front()->width(),
            int(SettingsTable::columnExtent(0, table->table()->width())));
}

TEST(SettingsTable, Screenshots) {
  kest::test::screenshots(
      "settings-table", QSize(440, 180),
      [](KitHost &host) {
        auto *table = new SettingsTable(rows(3, &host), &host);
        // 424 is the picture's width of 440 less a margin of 8 on both sides.
        table->setGeometry(8, 8, 424, table->sizeHint().height());
      },
      {}, {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
