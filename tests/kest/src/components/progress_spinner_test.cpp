/*
 * Runs the progress bar and the spinner as live widgets in a test host, with time moved by hand.
 * The animation tests create their ManualClock before the host and its widgets, advance it in
 * steps and compare the controller's value with elapsed time over the period: 1800 ms for the
 * sweep, 900 ms for the spinner. What is painted is read back from rendered images by probing or
 * counting pixels. Hiding and showing again separates the two: the sweep starts over, the spinner
 * goes on from its phase.
 */
#include "kest/src/components/progress.h"
#include "kest/src/components/spinner.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/icon.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace kest {
namespace {

using namespace std::chrono_literals;

using test::closeTo;

// A 200 by 4 bar at (0, 10) of a host.
KestProgress *bar(test::KitHost &host, std::optional<double> value) {
  // The host owns the bar as its Qt parent.
  auto *progress = new KestProgress({.value = value}, &host);
  progress->setGeometry(0, 10, 200, progress->sizeHint().height());
  return progress;
}

// Hides `widget` for a while, in which its animation stands where it was
// and none runs, and shows it again; answers where it stood.
double showAfterStandingHidden(QWidget *widget, const KestAnimationController &animation, test::ManualClock &clock) {
  widget->hide();
  // Read after hide() and before the clock moves, so that any step taken while hidden shows as a
  // difference.
  const double stood = animation.value();
  clock.advance(300ms);
  EXPECT_EQ(animation.value(), stood);
  // This asks about the whole clock, so the caller must have no other animation under way.
  EXPECT_FALSE(clock.isRunning());
  widget->show();
  return stood;
}

TEST(ProgressTest, DeterminateValues) {
  const struct {
    const char *name;
    double value;
    // The probes sit at 10% and 90% of the width: at 0.5 the fill ends at x = 100, so x = 20 is
    // filled and x = 180 is still track.
    bool startFilled, endFilled;
  } cases[] = {{"zero", 0, false, false},   {"half", 0.5, true, false},
               {"one", 1, true, true},      {"above one", 7, true, true},
               {"negative", -1, false, false}, {"NaN", NAN, false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::KitHost host(test::lightTheme(), QSize(200, 24));
    KestProgress *progress = bar(host, c.value);
    EXPECT_EQ(progress->height(), 4);
    host.show();
    const QImage image = host.render(2);
    const Color primary = test::lightTheme()->colorScheme()->primary();
    const Color muted = test::lightTheme()->colorScheme()->muted();
    EXPECT_TRUE(closeTo(test::probe(image, {20, 12}), c.startFilled ? primary : muted));
    EXPECT_TRUE(closeTo(test::probe(image, {180, 12}), c.endFilled ? primary : muted));
    // Row 8 lies above the bar's rows 10 to 13, so nothing may be painted there.
    EXPECT_EQ(test::probe(image, {100, 8}).alpha(), 0);
  }
}

TEST(ProgressTest, SweepStartsAndStopsWithTheValue) {
  test::ManualClock clock;
  test::KitHost host(test::lightTheme(), QSize(200, 24));
  KestProgress *progress = bar(host, 0.5);
  EXPECT_FALSE(progress->controller());

  progress->setValue(std::nullopt);
  // A QPointer turns null when its object is deleted, so the disposal below can be checked without
  // touching a dead controller.
  QPointer<KestAnimationController> sweep = progress->controller();
  ASSERT_TRUE(sweep);
  // It sweeps only while shown.
  EXPECT_FALSE(sweep->isAnimating());
  host.show();
  EXPECT_TRUE(sweep->isAnimating());
  // At t = 0 neither bar shows: only the track.
  const Color primary = test::lightTheme()->colorScheme()->primary();
  // Renders anew at each call, so the count belongs to the clock's present time.
  const auto primaryPixels = [&] {
    return test::countPixels(host.render(1), [&](QColor c) { return closeTo(c, primary); });
  };
  EXPECT_EQ(primaryPixels(), 0);
  clock.advance(300ms);
  EXPECT_NEAR(sweep->value(), 300.0 / 1800, 0.01);
  EXPECT_GT(primaryPixels(), 0);
  // It repeats: past the period it runs again from the start.
  clock.advance(1600ms);
  // 300 + 1600 = 1900 ms is 100 ms into the second period, a value of about 0.056.
  EXPECT_TRUE(sweep->isAnimating());
  EXPECT_LT(sweep->value(), 0.2);
  // Shown again it starts over.
  showAfterStandingHidden(progress, *sweep, clock);
  clock.advance(300ms);
  // Had the sweep resumed from about 0.056, it would stand near 0.22 now; starting over gives
  // 0.167.
  EXPECT_NEAR(sweep->value(), 300.0 / 1800, 0.01);

  progress->setValue(0.25);
  // Runs before the check, so that a deletion still pending after setValue() counts as well.
  test::ManualClock::flush();
  EXPECT_FALSE(sweep); // disposed
  EXPECT_FALSE(progress->controller());
  // A quarter of 200 is 50 columns of 4 pixels, 200 in all; the tolerance of 8 allows two columns
  // more or less.
  EXPECT_NEAR(primaryPixels(), 50 * 4, 8);
}

TEST(ProgressTest, OwnHeightAndScreenshots) {
  const auto shots = test::screenshots(QStringLiteral("progress"), QSize(220, 40),
                                       [](test::KitHost &host) {
                                         auto *a = new KestProgress({.value = 0.4}, &host);
                                         auto *b = new KestProgress({.value = 1, .height = 3}, &host);
                                         a->setGeometry(10, 10, 200, a->sizeHint().height());
                                         b->setGeometry(10, 24, 200, b->sizeHint().height());
                                         EXPECT_EQ(b->height(), 3);
                                       });
  const Color darkPrimary = test::darkTheme()->colorScheme()->primary();
  // The second bar is full and covers rows 24 to 26, so (20, 25) lies in its middle row.
  EXPECT_TRUE(closeTo(test::probe(shots.at(Brightness::dark, 2), {20, 25}), darkPrimary));
}

TEST(SpinnerTest, TurnsOnTheKitClockAndKeepsItsPhaseOverAThemeChange) {
  test::ManualClock clock;
  test::KitHost host(test::lightTheme(), QSize(40, 40));
  auto *spinner = new KestSpinner({}, &host);
  spinner->setGeometry(4, 4, 16, 16);
  EXPECT_EQ(spinner->sizeHint(), QSize(16, 16));
  host.show();
  KestAnimationController *controller = spinner->controller();
  ASSERT_TRUE(controller);
  clock.advance(450ms);
  EXPECT_NEAR(controller->value(), 0.5, 0.02);
  // The arc is drawn at the ambient rate: at most one frame behind.
  EXPECT_NEAR(spinner->framePaint().value, controller->value(), 34.0 / 900);
  // Past the period it goes on turning.
  clock.advance(540ms);
  // 450 + 540 = 990 ms, which is 90 ms into the second turn: 90 / 900 = 0.1.
  EXPECT_NEAR(controller->value(), 0.1, 0.03);

  // A new theme (same duration) keeps the phase.
  const double before = controller->value();
  host.theme()->setData(test::darkTheme());
  // Exact equality holds because the clock does not move between the two reads.
  EXPECT_EQ(controller->value(), before);
  EXPECT_EQ(spinner->look().color, test::darkTheme()->colorScheme()->primary());
  clock.advance(90ms);
  EXPECT_NEAR(controller->value(), before + 0.1, 0.03);

  // Shown again it goes on from there.
  const double hidden = showAfterStandingHidden(spinner, *controller, clock);
  clock.advance(90ms);
  // Adding 1 before fmod keeps the difference right across the wrap: from 0.95 to 0.05 is -0.9 + 1
  // = 0.1.
  EXPECT_NEAR(std::fmod(controller->value() - hidden + 1, 1.0), 0.1, 0.03);
}

TEST(SpinnerTest, NoDurationShowsTheArcStill) {
  test::ManualClock clock;
  auto still = test::lightTheme()->copyWith(
      {.spinnerTheme = KestSpinnerTheme::create({.duration = Duration::zero()})});
  test::KitHost host(still, QSize(40, 40));
  auto *spinner = new KestSpinner({}, &host);
  spinner->setGeometry(4, 4, 16, 16);
  host.show();
  clock.advance(500ms);
  // The controller exists even without a duration; it just does not run.
  EXPECT_FALSE(spinner->controller()->isAnimating());
  EXPECT_EQ(spinner->framePaint().value, 0);
  EXPECT_GT(test::countPixels(host.render(), test::isInk), 0);
  // A theme with a duration sets it turning.
  host.theme()->setData(test::lightTheme());
  EXPECT_TRUE(spinner->controller()->isAnimating());
  clock.advance(90ms);
  // The phase is taken only after the first 90 ms, and the next 90 ms are measured against it, so
  // the starting phase does not matter.
  const double first = spinner->controller()->value();
  clock.advance(90ms);
  EXPECT_NEAR(std::fmod(spinner->controller()->value() - first + 1, 1.0), 0.1, 0.02);
}

TEST(SpinnerTest, ColourFallbacksAndNothingWhenTransparent) {
  test::KitHost host(test::lightTheme(), QSize(60, 30));
  // No colour is given to the first spinner, so it takes this one from the icon theme instead of
  // the scheme's primary.
  KestIconTheme::merge(&host, {.color = Color(0xFF00FF00)});
  auto *iconColoured = new KestSpinner({}, &host);
  auto *clear = new KestSpinner({.size = 14, .color = kTransparent}, &host);
  iconColoured->setGeometry(2, 2, 16, 16);
  clear->setGeometry(30, 2, 14, 14);
  host.show();
  EXPECT_EQ(iconColoured->look().color, Color(0xFF00FF00));
  EXPECT_EQ(clear->sizeHint(), QSize(14, 14));
  const QImage image = host.render(1);
  // Columns 28 to 59 hold the transparent spinner alone: the coloured one ends at column 17 and
  // cannot add to the count.
  int painted = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 28; x < 60; ++x)
      painted += image.pixelColor(x, y).alpha() != 0;
  EXPECT_EQ(painted, 0);
  // Guards against an empty render, which would also pass the count above.
  EXPECT_GT(test::countPixels(image, test::isInk), 0);
}

TEST(SpinnerTest, ScreenshotsOfTheSizes) {
  test::ManualClock clock;
  test::screenshots(QStringLiteral("spinner"), QSize(80, 30), [](test::KitHost &host) {
    auto *small = new KestSpinner({.size = 14}, &host);
    auto *regular = new KestSpinner({}, &host);
    auto *large = new KestSpinner({.size = 24}, &host);
    small->setGeometry(4, 4, 14, 14);
    regular->setGeometry(24, 4, 16, 16);
    large->setGeometry(48, 2, 24, 24);
  });
}

} // namespace
} // namespace kest
