#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/pointer_router.h"
#include "kest/src/utils/tap_region.h"
#include "tests/kest/src/utils/pointer_support.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace kest {
namespace {

enum class Victim { target, parent, host };
enum class Order { tapRegionFirst, surfaceFirst };

// window > host (carries the hover surface) > parent (a mouse area) >
// target. A tap region's handler deletes one of them during the event; the
// router's clients after it must never see the deleted widgets.
class DeletingHandlers
    : public ::testing::TestWithParam<std::tuple<Order, Victim, bool /* on release */>> {
protected:
  void SetUp() override {
    host = test::box(&window, {0, 0, 300, 200});
    auto *area = new KestMouseArea(host);
    parent = area;
    target = new QWidget;
    area->setChild(target);
    area->setGeometry(10, 10, 100, 100);
    area->show();
    area->setOnEnter([](const KestPointerEvent &) {});
    area->setOnExit([](const KestPointerEvent &) {});
    elsewhere = test::box(host, {200, 10, 50, 50});
    for (QWidget *w : {host, parent, target})
      QObject::connect(w, &QObject::destroyed, [this](QObject *o) { deleted.insert(o); });
  }

  QWidget *victim(Victim v) const {
    return v == Victim::target ? target : v == Victim::parent ? parent : host;
  }

  // Before the window, which outlives it.
  std::set<const QObject *> deleted;
  test::PointerWindow window;
  QWidget *host, *parent, *target, *elsewhere;
};

TEST_P(DeletingHandlers, LeaveNoClientADeletedWidget) {
  const auto [order, which, onRelease] = GetParam();
  window.moveTo({20, 20});
  KestTapRegion *region;
  const auto attachSurface = [&] { new KestMouseAreaSurface(host); };
  const auto attachRegion = [&] {
    // A release inside the target, or a press outside the region.
    region = new KestTapRegion(onRelease ? target : elsewhere);
    const KestTapRegion::Handler remove = [w = QPointer<QWidget>(victim(which))](
                                              const KestPointerEvent &) { delete w.data(); };
    if (onRelease)
      region->setOnTapUpInside(remove);
    else
      region->setOnTapOutside(remove);
  };
  if (order == Order::tapRegionFirst) {
    attachRegion();
    attachSurface();
  } else {
    attachSurface();
    attachRegion();
  }
  int seen = 0;
  QObject probe;
  KestPointerRouter::of(&window)->addClient(
      &probe, [&](const KestPointerEvent &event, const QList<QWidget *> &path) {
        if (!event.isPress() && !event.isRelease())
          return;
        ++seen;
        for (QWidget *w : path)
          EXPECT_FALSE(deleted.contains(w)) << "a client got a deleted widget";
        EXPECT_FALSE(path.isEmpty());
        EXPECT_EQ(path.back(), &window);
      });
  window.press({20, 20});
  window.release({20, 20});
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(deleted.contains(victim(which)));
  // The window goes on routing.
  window.moveTo({150, 150});
  window.click({150, 150});
  EXPECT_EQ(seen, 4);
}

INSTANTIATE_TEST_SUITE_P(
    BothOrders, DeletingHandlers,
    ::testing::Combine(::testing::Values(Order::tapRegionFirst, Order::surfaceFirst),
                       ::testing::Values(Victim::target, Victim::parent, Victim::host),
                       ::testing::Bool()));

} // namespace
} // namespace kest
