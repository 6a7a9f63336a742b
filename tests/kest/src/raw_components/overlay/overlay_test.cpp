/*
 * Builds a small host with an overlay and checks how inserted entries are stacked, looked up and
 * removed. An inserted entry becomes a child of the host, so it paints and takes presses above the
 * page, yet its logical parent is the opener passed with it. Lookups from inside the entry
 * therefore go through the opener before they reach the host.
 */
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/theme/theme.h"
#include "tests/kest/src/raw_components/overlay/overlay_fixtures.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

using test::Box;
using test::KitHost;

TEST(KestOverlay, EntriesStayAboveThePageInInsertionOrder) {
  KitHost host(test::lightTheme(), QSize(200, 100));
  auto *overlay = new KestOverlay(&host);
  auto *page = new Box({200, 100}, &host);
  auto *opener = new Box({10, 10}, page);
  auto *first = new Box({50, 50});
  auto *second = new Box({50, 50});
  overlay->insert(first, opener);
  overlay->insert(second, opener);
  // A new child normally goes last in its parent's list, which is also the stacking order, so the
  // overlay has to bring its entries back above it.
  auto *later = new Box({200, 100}, &host); // page content added after the entries

  EXPECT_EQ(overlay->entries(), (QList<QWidget *>{first, second}));
  const QObjectList order = host.children();
  EXPECT_LT(order.indexOf(page), order.indexOf(first));
  EXPECT_LT(order.indexOf(later), order.indexOf(first));
  EXPECT_LT(order.indexOf(first), order.indexOf(second));
  EXPECT_EQ(first->parentWidget(), &host);

  // Deleted without remove: the overlay must drop the dead pointer from its list by itself.
  delete second;
  EXPECT_EQ(overlay->entries(), (QList<QWidget *>{first}));
  // Unlike the delete above, remove only unlists and hides the entry, which is still readable
  // below.
  overlay->remove(first);
  EXPECT_TRUE(overlay->entries().isEmpty());
  EXPECT_TRUE(first->isHidden());
}

TEST(KestOverlay, AnEntryLooksUpThroughItsOpener) {
  KitHost host;
  auto *overlay = new KestOverlay(&host);
  auto *opener = new Box({10, 10}, &host);
  // The dark theme hangs on the opener alone. A walk up the widget parents would go from the entry
  // to the host and miss it.
  new KestTheme(opener, test::darkTheme());
  auto *entry = new Box({50, 50});
  auto *inside = new Box({10, 10}, entry);
  overlay->insert(entry, opener);

  EXPECT_EQ(KestTheme::of(inside), test::darkTheme());
  EXPECT_EQ(KestOverlay::of(inside), overlay);
  EXPECT_EQ(KestOverlay::of(opener), overlay);
  QWidget elsewhere;
  EXPECT_EQ(KestOverlay::maybeOf(&elsewhere), nullptr);
  EXPECT_THROW(KestOverlay::of(&elsewhere), KestError);
}

TEST(KestOverlay, AnOpenerInsideItsOwnEntryIsRefused) {
  KitHost host;
  auto *overlay = new KestOverlay(&host);
  auto *opener = new Box({10, 10}, &host);
  new KestTheme(opener, test::darkTheme());
  auto *entry = new Box({50, 50});
  auto *inside = new Box({10, 10}, entry);
  overlay->insert(entry, opener);
  // Inserted again, opened from within: the entry keeps its opener.
  overlay->insert(entry, inside);
  // Asserted so the test stops here on failure: an entry linked to its own descendant would make
  // the lookup below go round in a ring.
  ASSERT_EQ(logicalParent(entry), opener);
  EXPECT_EQ(KestTheme::of(inside), test::darkTheme());
  // Never linked before: the root stays its parent.
  auto *fresh = new Box({50, 50});
  auto *freshInside = new Box({10, 10}, fresh);
  overlay->insert(fresh, freshInside);
  ASSERT_EQ(logicalParent(fresh), &host);
  EXPECT_EQ(KestTheme::of(freshInside), test::lightTheme());
  EXPECT_EQ(overlay->entries(), (QList<QWidget *>{entry, fresh}));
}

TEST(KestOverlay, APressWhereNoEntryLiesReachesThePage) {
  KitHost host(test::lightTheme(), QSize(200, 100));
  auto *overlay = new KestOverlay(&host);
  auto *page = new Box({200, 100}, &host);
  page->setGeometry(0, 0, 200, 100);
  auto *entry = new Box({50, 50});
  overlay->insert(entry, page);
  entry->setGeometry(10, 10, 50, 50);
  entry->show();
  host.show();

  test::clickAt(&host, QPoint(150, 80));
  EXPECT_EQ(page->presses, 1);
  EXPECT_EQ(entry->presses, 0);
  test::clickAt(&host, QPoint(30, 30));
  EXPECT_EQ(page->presses, 1);
  EXPECT_EQ(entry->presses, 1);
}

} // namespace
} // namespace kest
