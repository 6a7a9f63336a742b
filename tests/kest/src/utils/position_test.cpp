/*
 * Checks the small value types that decide where an overlay sits and when it shows. Positions and
 * anchors are checked for the edges and offsets they yield, strategies for the shown state that
 * follows an event. Much of the rest is about equality: values built separately from the same
 * parts must compare equal and hash alike, while callbacks are equal only when they share an
 * identity. No widget or window is needed; plain QObjects serve as callback receivers.
 */
#include "kest/src/utils/hover_strategies.h"
#include "kest/src/utils/position.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

using namespace std::chrono_literals;
using S = KestHoverStrategy;

// The end edge is the right one in ltr and the left one in rtl. The opposite edge stays unset,
// which differs from an inset of 0.
TEST(KestPositionTest, DirectionalSitsAtTheEndEdge) {
  auto ltr = KestPosition::directional(TextDirection::ltr);
  EXPECT_EQ(ltr.top, 8);
  EXPECT_EQ(ltr.right, 8);
  EXPECT_EQ(ltr.left, std::nullopt);
  auto rtl = KestPosition::directional(TextDirection::rtl);
  EXPECT_EQ(rtl.top, 8);
  EXPECT_EQ(rtl.left, 8);
  EXPECT_EQ(rtl.right, std::nullopt);
}

// Nothing is blended: at 0.1 the result is already q, without p's left of 2. Going to nullopt
// gives a position with its edges unset, and only nullopt to nullopt gives nullopt.
TEST(KestPositionTest, LerpTakesTheSecond) {
  KestPosition p{.top = 1, .left = 2, .bottom = 5};
  KestPosition q{.top = 8, .right = 8};
  EXPECT_EQ(KestPosition::lerp(p, q, 0.1), q);
  auto toNothing = KestPosition::lerp(p, std::nullopt, 0.9);
  ASSERT_TRUE(toNothing.has_value());
  EXPECT_EQ(toNothing->top, std::nullopt);
  EXPECT_EQ(toNothing->left, std::nullopt);
  EXPECT_EQ(toNothing->right, std::nullopt);
  EXPECT_EQ(KestPosition::lerp(p, p, 0.3)->bottom, 5);
  EXPECT_EQ(KestPosition::lerp(std::nullopt, std::nullopt, 0.3), std::nullopt);
}

TEST(KestPositionTest, TextFormAndHash) {
  EXPECT_EQ(KestPosition::directional(TextDirection::ltr).toString(),
            QStringLiteral("KestPosition(top: 8.0, left: null, right: 8.0, bottom: null)"));
  // Equality leaves bottom out, so 1 and unset compare equal and the hash has to leave it out too.
  // A test that cares about bottom must compare it by itself, as the lerp test does.
  KestPosition a{.top = 8, .bottom = 1};
  KestPosition b{.top = 8};
  EXPECT_EQ(a, b);
  EXPECT_EQ(hashValue(a), hashValue(b));
}

TEST(KestHoverStrategiesTest, SetsIgnoreOrder) {
  KestHoverStrategies a({S::onTapDown, S::onLongPressDown}, {S::onTapUp, S::onTapCancel}, 500ms);
  KestHoverStrategies b({S::onLongPressDown, S::onTapDown}, {S::onTapCancel, S::onTapUp}, 500ms);
  EXPECT_EQ(a, b);
  // Equal values need equal hashes, so the hash cannot depend on the order in which the events
  // were listed.
  EXPECT_EQ(hashValue(a), hashValue(b));
  EXPECT_FALSE(a == KestHoverStrategies::defaults());
}

TEST(KestHoverStrategiesTest, EventInBothSetsToggles) {
  // next takes the event and whether the overlay is shown, and returns whether it is shown
  // afterwards. onTap turns false into true and true into false, onTapOutside hides, and
  // onDoubleTapDown leaves a shown overlay shown.
  const auto &tooltip = KestHoverStrategies::tooltip();
  EXPECT_TRUE(tooltip.next(S::onTap, false));
  EXPECT_FALSE(tooltip.next(S::onTap, true));
  EXPECT_FALSE(tooltip.next(S::onTapOutside, true));
  EXPECT_TRUE(tooltip.next(S::onDoubleTapDown, true));
  EXPECT_TRUE(KestHoverStrategies::defaults().next(S::onTapDown, false));
  EXPECT_EQ(toString(S::onLongPressCancel), QStringLiteral("KestHoverStrategy.onLongPressCancel"));
}

// Two methods with the same signature, so that two bindings can differ in the method alone.
struct Listener : QObject {
  int calls = 0;
  void changed(bool) { ++calls; }
  void other(bool) {}
};

// Counts into storage that outlives it, so a call on a deleted listener
// would still show.
struct CountingListener : QObject {
  explicit CountingListener(int *calls) : calls(calls) {}
  int *calls;
  void changed(bool) { ++*calls; }
};

TEST(KestHoverStrategiesTest, CallbacksCompareByIdentity) {
  Listener first, second;
  auto bound = KestHoverCallback::bind(&first, &Listener::changed);
  EXPECT_EQ(bound, KestHoverCallback::bind(&first, &Listener::changed));
  EXPECT_FALSE(bound == KestHoverCallback::bind(&second, &Listener::changed));
  EXPECT_FALSE(bound == KestHoverCallback::bind(&first, &Listener::other));
  // A lambda has no receiver and method to compare, so identity passes on by copying: a copy
  // equals its source, but a separately wrapped lambda does not, even with the same empty body.
  KestHoverCallback lambda([](bool) {});
  EXPECT_EQ(lambda, KestHoverCallback(lambda));
  EXPECT_FALSE(lambda == KestHoverCallback([](bool) {}));

  // copyWith replaces just the fields that are given; the hover set comes over from tooltip
  // unchanged.
  auto withListener = KestHoverStrategies::tooltip().copyWith(
      {.longPressDuration = Duration(100ms), .onHoverChange = bound});
  EXPECT_EQ(withListener.longPressDuration, Duration(100ms));
  EXPECT_EQ(withListener.hover, KestHoverStrategies::tooltip().hover);
  (*withListener.onHoverChange)(true);
  EXPECT_EQ(first.calls, 1);
  auto again = KestHoverStrategies::tooltip().copyWith(
      {.longPressDuration = Duration(100ms),
       .onHoverChange = KestHoverCallback::bind(&first, &Listener::changed)});
  EXPECT_EQ(withListener, again);
  EXPECT_EQ(hashValue(withListener), hashValue(again));
}

TEST(KestHoverStrategiesTest, CallOnAGoneReceiverDoesNothing) {
  int calls = 0;
  auto *listener = new CountingListener(&calls);
  auto bound = KestHoverCallback::bind(listener, &CountingListener::changed);
  bound(true);
  EXPECT_EQ(calls, 1);
  // The callback outlives its receiver here. The second call must notice that and leave the count
  // at 1.
  delete listener;
  bound(false);
  EXPECT_EQ(calls, 1);
}

TEST(KestAnchorTest, EqualityAndPlacement) {
  EXPECT_EQ(KestAnchorAuto::below(), KestAnchorAuto::below());
  EXPECT_FALSE(KestAnchorAuto::below() == KestAnchorAuto::above());
  // An anchor without a fallback is unequal to below(), which has one: the same placement mirrored
  // to the top, with the gap of 4 turned into -4.
  KestAnchorAuto noFallback({0, 4}, alignment::bottomCenter, alignment::bottomCenter);
  EXPECT_FALSE(KestAnchorAuto::below() == noFallback);
  EXPECT_EQ(*KestAnchorAuto::below().fallback,
            KestAnchorAuto({0, -4}, alignment::topCenter, alignment::topCenter));

  // Below: hangs under the target's bottom centre, centred.
  auto below = KestAnchorAuto::below().placement({100, 40}, {60, 20}, TextDirection::ltr);
  // The target is 100 by 40, so its bottom centre is (50, 40), and the gap of 4 gives 44. The x
  // stays at the centre line; half the overlay's width is not taken off.
  EXPECT_EQ(below, (Offset{50, 44}));
  // Above: one overlay height up from the top centre.
  auto above = KestAnchorAuto::above().placement({100, 40}, {60, 20}, TextDirection::ltr);
  // From the top centre (50, 0), the gap takes off 4 and the overlay's height 20, giving -24.
  EXPECT_EQ(above, (Offset{50, -24}));

  KestAnchor menu(alignment::bottomStart, alignment::topStart, {-4, 8});
  EXPECT_EQ(menu, KestAnchor(alignment::bottomStart, alignment::topStart, {-4, 8}));
  EXPECT_EQ(hashValue(KestGlobalAnchor({1, 2})), hashValue(KestGlobalAnchor({1, 2})));
}

} // namespace
} // namespace kest
