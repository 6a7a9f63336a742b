#include "kest/src/components/popover.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

TEST(KestPopoverController, NotifiesOnlyOnChange) {
  KestPopoverController controller;
  int changed = 0;
  QObject::connect(&controller, &KestPopoverController::changed, [&] { ++changed; });
  controller.hide();
  EXPECT_EQ(changed, 0);
  controller.show();
  controller.show();
  EXPECT_TRUE(controller.isOpen());
  EXPECT_EQ(changed, 1);
  controller.toggle();
  EXPECT_FALSE(controller.isOpen());
  controller.toggle();
  EXPECT_TRUE(controller.isOpen());
  EXPECT_EQ(changed, 3);
}

} // namespace
} // namespace kest
