#include "kest/src/utils/gesture_detector.h"
#include "tests/kest/src/utils/pointer_support.h"
#include "tests/kest/support/manual_clock.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace kest {
namespace {

using namespace std::chrono_literals;

// A detector at (50, 50, 100, 50) logging every handler and hover report.
class Gestures : public ::testing::Test {
protected:
  void SetUp() override {
    detector->setChild(new QWidget);
    detector->setGeometry(50, 50, 100, 50);
    detector->setHandlers(logging());
    detector->show();
    // Qt sends an enter for the first position; start well away.
    window.moveTo({5, 5});
  }

  KestGestureHandlers logging() {
    auto tap = [this](const char *name) {
      return [this, name](const KestTapDetails &) { log << name; };
    };
    auto plain = [this](const char *name) { return [this, name] { log << name; }; };
    return {.onHoverChange = [this](bool h) { log << (h ? "hover on" : "hover off"); },
            .onTap = plain("tap"),
            .onTapDown = tap("down"),
            .onTapUp = tap("up"),
            .onTapCancel = plain("cancel"),
            .onSecondaryTapDown = tap("secondary down"),
            .onSecondaryTapUp = tap("secondary up"),
            .onSecondaryTapCancel = plain("secondary cancel")};
  }
  // The tap handlers and every long-press one, without hover reports.
  KestGestureHandlers longPressLogging() {
    KestGestureHandlers handlers = logging();
    handlers.onHoverChange = {};
    handlers.onLongPressStart = [this](const KestTapDetails &) { log << "long start"; };
    handlers.onLongPressUp = [this] { log << "long up"; };
    handlers.onLongPressEnd = [this](const KestTapDetails &) { log << "long end"; };
    handlers.onLongPressCancel = [this] { log << "long cancel"; };
    return handlers;
  }
  KestHoverStrategies reporting(const KestHoverStrategies &base) {
    return base.copyWith({.onHoverChange = KestHoverCallback(
                              [this](bool h) { log << (h ? "strategy on" : "strategy off"); })});
  }
  void touchTap(QPoint p) {
    QTest::touchEvent(&window, touch.get()).press(0, p);
    QTest::touchEvent(&window, touch.get()).release(0, p);
  }
  QStringList take() { return std::exchange(log, {}); }

  test::PointerWindow window;
  KestGestureDetector *detector = new KestGestureDetector(&window);
  std::unique_ptr<QPointingDevice> touch{QTest::createTouchDevice()};
  QStringList log;
  const QPoint inside{100, 75};
};

TEST_F(Gestures, AMouseTapKeepsTheHoverOfTheMouse) {
  window.moveTo(inside);
  EXPECT_EQ(take(), QStringList({"hover on"}));
  window.click(inside);
  EXPECT_EQ(take(), QStringList({"down", "up", "tap"}));
  EXPECT_TRUE(detector->isHovered());
  window.moveTo({5, 5});
  EXPECT_EQ(take(), QStringList({"hover off"}));
}

TEST_F(Gestures, TheMouseIsInsideOnlyOverTheBox) {
  auto *ringed = new KestWidget;
  ringed->setPaintOverflow(QMarginsF(10, 10, 10, 10));
  detector->setChild(ringed);
  KestWidget::placeBox(detector, {50, 50, 100, 50});
  window.moveTo({45, 75});
  EXPECT_TRUE(take().isEmpty());
  window.moveTo({55, 75});
  EXPECT_EQ(take(), QStringList({"hover on"}));
}

TEST_F(Gestures, ATouchTapWithTheDefaultsHoversWhilePressed) {
  touchTap(inside);
  EXPECT_EQ(take(), QStringList({"hover on", "down", "hover off", "up", "tap"}));
  EXPECT_FALSE(detector->isMouseInside());
}

TEST_F(Gestures, ARightClickCallsOnlyTheSecondaryHandlers) {
  detector->setHoverStrategies(reporting(KestHoverStrategies::defaults()));
  window.moveTo(inside);
  take();
  window.click(inside, Qt::RightButton);
  EXPECT_EQ(take(), QStringList({"secondary down", "secondary up"}));
  window.press(inside, Qt::RightButton);
  window.moveTo({5, 5});
  window.release({5, 5}, Qt::RightButton);
  // Qt holds the leave back until the button is up.
  EXPECT_EQ(take(),
            QStringList({"secondary down", "secondary cancel", "hover off", "strategy off"}));
}

TEST_F(Gestures, AReleaseOutsideIsACancel) {
  window.moveTo(inside);
  take();
  window.press(inside);
  window.moveTo({5, 5});
  window.release({5, 5});
  EXPECT_EQ(take(), QStringList({"down", "cancel", "hover off"}));
}

TEST_F(Gestures, APressWhoseButtonCameUpElsewhereLostItsGrab) {
  window.moveTo(inside);
  window.press(inside);
  QMouseEvent move(QEvent::MouseMove, QPointF(60, 25), detector->mapToGlobal(QPointF(60, 25)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(detector, &move);
  EXPECT_EQ(take(), QStringList({"hover on", "down", "cancel"}));
  window.release(inside);
  EXPECT_TRUE(take().isEmpty());
}

TEST_F(Gestures, HidingWhilePressedIsACancel) {
  QTest::touchEvent(&window, touch.get()).press(0, inside);
  detector->hide();
  QTest::touchEvent(&window, touch.get()).release(0, inside);
  EXPECT_EQ(take(), QStringList({"hover on", "down", "hover off", "cancel"}));
}

TEST_F(Gestures, DeferringToAChildThatIsNotHitTakesNoPress) {
  detector->child()->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (auto [behavior, expected] :
       {std::pair{HitTestBehavior::deferToChild, QStringList()},
        std::pair{HitTestBehavior::opaque, QStringList({"hover on", "down"})}}) {
    detector->setBehavior(behavior);
    QTest::touchEvent(&window, touch.get()).press(0, inside);
    EXPECT_EQ(take().mid(0, 2), expected);
    QTest::touchEvent(&window, touch.get()).release(0, inside);
    take();
  }
}

TEST_F(Gestures, WithoutHandlersTheStrategyCallbackStillHears) {
  detector->setHandlers({});
  detector->setHoverStrategies(reporting(KestHoverStrategies::defaults()));
  touchTap(inside);
  EXPECT_EQ(take(), QStringList({"strategy on", "strategy off"}));
  window.moveTo(inside);
  EXPECT_EQ(take(), QStringList({"strategy on"}));
}

TEST_F(Gestures, TooltipStrategiesToggleOnTouchTapsAndClearOnATapOutside) {
  // Read from the subtree, as a tooltip hands its copy to its element.
  detector->setHandlers({});
  new KestHoverStrategiesProvider(&window, reporting(KestHoverStrategies::tooltip()));
  touchTap(inside);
  touchTap(inside);
  touchTap(inside);
  EXPECT_EQ(take(), QStringList({"strategy on", "strategy off", "strategy on"}));
  touchTap({250, 150});
  EXPECT_EQ(take(), QStringList({"strategy off"}));
  EXPECT_FALSE(detector->isHovered());
}

TEST_F(Gestures, ATapDeletingItsDetectorEndsThere) {
  QPointer<KestGestureDetector> alive(detector);
  KestGestureHandlers handlers = logging();
  handlers.onTapUp = [&](const KestTapDetails &) { delete detector; };
  detector->setHandlers(handlers);
  touchTap(inside);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(take(), QStringList({"hover on", "down", "hover off"}));
}

TEST_F(Gestures, DetailsCarryLocalAndRootPositions) {
  auto *panel = test::box(&window, {20, 20, 200, 150});
  detector->setParent(panel);
  detector->setGeometry(10, 10, 100, 50);
  detector->show();
  std::optional<KestTapDetails> down;
  detector->setHandlers({.onTapDown = [&](const KestTapDetails &d) { down = d; }});
  touchTap({40, 50});
  ASSERT_TRUE(down);
  EXPECT_EQ(down->localPosition, QPointF(10, 20));
  EXPECT_EQ(down->globalPosition, QPointF(40, 50));
  EXPECT_EQ(down->kind, KestPointerKind::touch);
}

struct LongPressCase {
  std::chrono::milliseconds held;
  QStringList expected;
};

class LongPresses : public Gestures, public ::testing::WithParamInterface<LongPressCase> {};

TEST_P(LongPresses, AreRecognisedOnlyWithAHandler) {
  test::ManualClock clock;
  detector->setHandlers(longPressLogging());
  QTest::touchEvent(&window, touch.get()).press(0, inside);
  clock.advance(GetParam().held);
  QTest::touchEvent(&window, touch.get()).release(0, inside);
  EXPECT_EQ(take(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Held, LongPresses,
    ::testing::Values(LongPressCase{500ms, {"down", "cancel", "long start", "long up", "long end"}},
                      LongPressCase{499ms, {"down", "long cancel", "up", "tap"}}));

TEST_F(Gestures, MovingAwayCancelsALongPressButNotTheTap) {
  test::ManualClock clock;
  detector->setHandlers(longPressLogging());
  QTest::touchEvent(&window, touch.get()).press(0, inside);
  QTest::touchEvent(&window, touch.get()).move(0, inside + QPoint(19, 0));
  clock.advance(600ms);
  QTest::touchEvent(&window, touch.get()).release(0, inside + QPoint(19, 0));
  EXPECT_EQ(take(), QStringList({"down", "long cancel", "up", "tap"}));
}

TEST_F(Gestures, WithoutALongPressHandlerATapTakesAnyTime) {
  test::ManualClock clock;
  QTest::touchEvent(&window, touch.get()).press(0, inside);
  clock.advance(2s);
  QTest::touchEvent(&window, touch.get()).release(0, inside);
  EXPECT_EQ(take(), QStringList({"hover on", "down", "hover off", "up", "tap"}));
}

} // namespace
} // namespace kest
