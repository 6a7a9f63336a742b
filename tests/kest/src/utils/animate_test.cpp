/*
 * Tests the animation widget from its timing down to its pixels. Effects are resolved into entries
 * with an end time and a curve, the longest entry sets the controller's duration, and the
 * controller's value then decides how the effects combine. The cases cover controllers owned by
 * the widget and given from outside, replay after changes, painting at fixed values, and the
 * arithmetic of combined effects. Timed cases need a ManualClock alive before the widget starts
 * playing.
 */
#include "kest/src/utils/animate/animate.h"
#include "tests/kest/src/utils/fill_widget.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace kest {
namespace {

using namespace std::chrono_literals;
using test::FillWidget;
using test::KitHost;
using test::ManualClock;

// None of the three sets a duration or a curve, which lets the tests see the fallbacks.
EffectList popIn() {
  return makeEffects({Effect::fade(0, 1), Effect::scale(0.95, 1), Effect::move({0, 2}, {0, 0})});
}

TEST(KestAnimate, EffectsWithoutDurationsTakeTheLastOneElse300ms) {
  KestAnimate animate(new FillWidget, popIn());
  ASSERT_EQ(animate.entries().size(), 3u);
  for (const KestEffectEntry &e : animate.entries())
    EXPECT_EQ(e.end, Duration(300ms));
  EXPECT_EQ(animate.controller()->duration(), 300ms);

  // Later entries inherit the last duration and curve; the longest decides.
  KestAnimate mixed(new FillWidget,
                    makeEffects({Effect::fade(0, 1).withDuration(100ms).withCurve(curves::easeInOut),
                                 Effect::scale(0.9, 1), Effect::move({}, {0, 4}).withDuration(250ms)}));
  // The scale names no duration and so takes the fade's 100 ms and its curve. The move brings its
  // own 250 ms, the longest of the three, and that becomes the controller's duration.
  EXPECT_EQ(mixed.entries()[1].end, Duration(100ms));
  EXPECT_EQ(mixed.entries()[1].curve, curves::easeInOut);
  EXPECT_EQ(mixed.controller()->duration(), 250ms);
}

TEST(KestAnimate, TheEffectsSetTheGivenControllersDuration) {
  KestAnimationController controller(300ms);
  // A QPointer turns null when its object is destroyed, so it shows whether the widget's end took
  // the controller along.
  QPointer<KestAnimationController> alive(&controller);
  {
    auto effects = makeEffects({Effect::fade(0, 1).withDuration(150ms), Effect::scale(0.95, 1)});
    KestAnimate animate(new FillWidget, effects, {.autoPlay = false, .controller = &controller});
    // The controller came with 300 ms, but the effects win: the fade sets 150 ms and the scale
    // inherits it.
    EXPECT_EQ(controller.duration(), 150ms);
    EXPECT_FALSE(animate.ownsController());
  }
  EXPECT_TRUE(alive);

  // A given controller that goes first leaves it to make its own.
  auto *gone = new KestAnimationController(300ms);
  KestAnimate animate(new FillWidget, popIn(), {.autoPlay = false, .controller = gone});
  // The controller goes while the widget still refers to it; the next setEffects must notice and
  // make a new one with the new 50 ms.
  delete gone;
  animate.setEffects(makeEffects({Effect::fade(0, 1).withDuration(50ms)}));
  EXPECT_TRUE(animate.ownsController());
  EXPECT_EQ(animate.controller()->duration(), 50ms);
}

TEST(KestAnimate, ReplacingTheControllerDisposesTheOwnAndReplaysFromZero) {
  ManualClock clock;
  std::vector<KestAnimationController *> played;
  // Held by pointer so that the widget can be destroyed before the given controller, at the end of
  // the test.
  auto animate = std::make_unique<KestAnimate>(
      new FillWidget, popIn(),
      KestAnimate::Options{.onPlay = [&](KestAnimationController *c) { played.push_back(c); }});
  QPointer<KestAnimationController> own = animate->controller();
  ASSERT_TRUE(animate->ownsController());
  // It plays after the frame, from the controller's value at the start.
  EXPECT_EQ(own->value(), 0.0);
  EXPECT_TRUE(played.empty());
  clock.advance(150ms);
  // 150 of 300 ms is half. The tolerance of 0.06 stands for 18 ms, leaving room for the start
  // being put off to the next frame.
  EXPECT_NEAR(own->value(), 0.5, 0.06);
  ASSERT_EQ(played.size(), 1u);

  KestAnimationController given(1000ms);
  // A value other than zero makes the rewind visible when the controller is taken over.
  given.setValue(0.7);
  animate->setController(&given);
  // The widget's own controller is gone as soon as it is replaced.
  EXPECT_FALSE(own);
  EXPECT_EQ(given.duration(), 300ms);
  EXPECT_EQ(given.value(), 0.0);
  EXPECT_EQ(given.status(), KestAnimationController::Status::forward);
  EXPECT_EQ(played.back(), &given);

  // The same controller again is no update; another total duration is.
  animate->setController(&given);
  EXPECT_EQ(played.size(), 2u);
  clock.advance(100ms);
  // The total falls from 300 to 200 ms, which rewinds the running controller and plays it a third
  // time.
  animate->setEffects(makeEffects({Effect::fade(0, 1).withDuration(200ms)}));
  EXPECT_EQ(given.duration(), 200ms);
  EXPECT_EQ(given.value(), 0.0);
  EXPECT_EQ(played.size(), 3u);
  animate.reset();
  // The given controller outlives the widget and keeps the duration the effects gave it.
  EXPECT_EQ(given.duration(), 200ms);
}

// A host showing a filled child under the effects at a controller value.
struct Scene {
  explicit Scene(EffectList effects, double value, QSize box = QSize(100, 40))
      : host(test::lightTheme(), QSize(140, 80)) {
    controller.setValue(value);
    animate = new KestAnimate(new FillWidget(Qt::red, box), effects,
                              {.autoPlay = false, .controller = &controller}, &host);
    animate->setGeometry(QRect(QPoint(20, 20), box));
    // Runs the pending work now, so that the first render already shows the effects.
    ManualClock::flush();
  }
  QImage render(double ratio = 1) { return host.render(ratio); }

  // Declared before the host so that it is destroyed after it: members go in reverse order, and
  // the widget under the host still uses the controller until then.
  KestAnimationController controller{300ms};
  KitHost host;
  KestAnimate *animate;
};

TEST(KestAnimate, FadeScaleAndMoveShowOnThePixels) {
  // Each check runs at single and double pixel density; the probe points are the same for both.
  for (double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    {
      Scene scene(makeEffects({Effect::fade(0, 1)}), 0.5);
      // Half of 255 is about 128, read at the centre of the box, which spans 20 to 120 across and
      // 20 to 60 down.
      EXPECT_NEAR(test::probe(scene.render(ratio), {70, 40}).alpha(), 128, 2);
    }
    {
      // 0.95 of 100 wide about the centre: each side comes in by 2.5.
      Scene scene(makeEffects({Effect::scale(0.95, 1)}), 0);
      const QImage image = scene.render(ratio);
      // The scaled box runs from 22.5 to 117.5, so the probes sit just outside and just inside
      // each edge.
      EXPECT_FALSE(test::isInk(test::probe(image, {21, 40})));
      EXPECT_TRUE(test::isInk(test::probe(image, {23.5, 40})));
      EXPECT_TRUE(test::isInk(test::probe(image, {116, 40})));
      EXPECT_FALSE(test::isInk(test::probe(image, {118.5, 40})));
    }
    {
      // Moved down by 2: the top edge is at 22 and the source is not cut below.
      Scene scene(makeEffects({Effect::move({0, 2}, {0, 0})}), 0);
      const QImage image = scene.render(ratio);
      EXPECT_FALSE(test::isInk(test::probe(image, {50, 21})));
      EXPECT_TRUE(test::isInk(test::probe(image, {50, 22.5})));
      // The unmoved box ends at 60, so colour at 61 proves that the moved child is not clipped to
      // it.
      EXPECT_TRUE(test::isInk(test::probe(image, {50, 61})));
    }
  }
}

TEST(KestAnimate, AtRestOrWithoutEffectsTheChildIsDrawnDirectly) {
  Scene done(popIn(), 1.0);
  // At value 1 the effects have reached their plain end state, so the graphics effect is switched
  // off and the pixels are exactly red.
  EXPECT_FALSE(done.animate->effect()->isEnabled());
  EXPECT_EQ(test::probe(done.render(), {21, 21}), QColor(Qt::red));
  Scene none({}, 0.0);
  EXPECT_FALSE(none.animate->effect()->isEnabled());
  // With no effects nothing sets a length, so the 300 ms given to the controller becomes zero.
  EXPECT_EQ(none.animate->controller()->duration(), 0ms);
  EXPECT_EQ(test::probe(none.render(), {21, 21}), QColor(Qt::red));
  Scene moving(popIn(), 0.5);
  EXPECT_TRUE(moving.animate->effect()->isEnabled());
}

TEST(KestEffects, IntervalsEaseAndCombine) {
  const std::vector<KestEffectEntry> entries = {
      {Effect::fade(0, 1), Duration{}, Duration(100ms), curves::linear},
      {Effect::fade(0.5, 1), Duration{}, Duration(200ms), curves::linear},
      {Effect::slide({0, 0}, {1, 0}), Duration{}, Duration(200ms), curves::linear},
      {Effect::rotate(0, 0.25), Duration{}, Duration(200ms), curves::linear}};
  // Value 0.5 of a 200 ms total is 100 ms. The second fade is then halfway from 0.5 to 1, which is
  // 0.75, the slide is at half and the turn at 0.125.
  const KestEffectState half = combineEffects(entries, 0.5, Duration(200ms));
  // The first fade is done at half-way; the second is at 0.75.
  EXPECT_DOUBLE_EQ(half.opacity, 0.75);
  EXPECT_DOUBLE_EQ(half.slide.x(), 0.5);
  EXPECT_DOUBLE_EQ(half.turns, 0.125);
  // A slide of half the width and a quarter turn about the centre.
  KestEffectState s;
  s.slide = {0.5, 0};
  // A slide is a fraction of the widget's own size, so 0.5 of 100 wide moves by 50.
  EXPECT_EQ(s.transformFor(QRectF(0, 0, 100, 40)).map(QPointF(0, 0)), QPointF(50, 0));
  // Starts from a fresh state so that the slide above does not shift the turned point.
  s = {};
  s.turns = 0.25;
  // The centre is (50, 20), so the point lies 20 above it. A quarter turn clockwise carries it 20
  // to the right, to (70, 20); the small tolerance absorbs rounding in the rotation.
  const QPointF p = s.transformFor(QRectF(0, 0, 100, 40)).map(QPointF(50, 0));
  EXPECT_NEAR(p.x(), 70, 1e-9);
  EXPECT_NEAR(p.y(), 20, 1e-9);
}

} // namespace
} // namespace kest
