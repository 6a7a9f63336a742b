/*
 * Records what a states controller emits while its set is updated, and checks that an update which
 * leaves the set as it was emits nothing.
 */
#include "kest/src/components/states_controller.h"

#include <vector>

#include <gtest/gtest.h>

namespace kest {
namespace {

TEST(StatesControllerTest, NotifiesOnlyWhenTheSetChanges) {
  KestStatesController controller({KestState::disabled});
  std::vector<KestStates> seen;
  QObject::connect(&controller, &KestStatesController::changed, &controller,
                   [&](const KestStates &s) { seen.push_back(s); });

  controller.update(KestState::disabled, true); // already there
  controller.update(KestState::hovered, false); // already absent
  EXPECT_TRUE(seen.empty());

  controller.update(KestState::hovered, true);
  controller.update(KestState::disabled, false);
  // Four updates give two signals. The add runs before the removal, so seen[0] still holds
  // disabled next to hovered, and disabled is gone only from the final value.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(controller.value(), KestStates{KestState::hovered});
  EXPECT_EQ(seen[0],
            (KestStates{KestState::disabled, KestState::hovered}));
}

TEST(StatesControllerTest, StartsEmptyWithoutInitialStates) {
  KestStatesController controller;
  EXPECT_TRUE(controller.value().isEmpty());
  EXPECT_EQ(toString(KestState::pressed), "KestState.pressed");
}

} // namespace
} // namespace kest
