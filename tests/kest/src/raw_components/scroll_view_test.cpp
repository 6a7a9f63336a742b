/*
 * Checks how a scroll view, its overlay scrollbar and its scroll position behave together, with
 * simulated input and time advanced by hand. Scene sets a 100 by 100 view over content of a chosen
 * size inside a host window; tests that need other content build the same parts themselves. Input
 * arrives through wheel() or a test pointer, the clock is then moved past the bar's fades and
 * delays, and offset, opacity and thumb geometry are read back. Opacity is worth reading only
 * after the clock has moved, because the bar fades in and out over time.
 */
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/scroll_view.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/utils/fill_widget.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace kest {
namespace {

using namespace std::chrono_literals;
using test::FillWidget;
using test::PressCounter;

// One notch of a mouse wheel over `view`; answers whether the view took it.
// Sent to the view itself: Qt passes a wheel on to the parents only when
// the platform made it.
bool wheel(QWidget *view, QPoint angle = QPoint(0, -120)) {
  const QPointF p(view->width() / 2.0, view->height() / 2.0);
  // The pixel delta is left empty, so the turn is carried by `angle` alone, where 120 units make
  // one notch.
  QWheelEvent event(p, view->mapToGlobal(p), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // A Qt event starts out accepted, so it is ignored first; otherwise a view that left it
  // untouched would look as if it had taken it.
  event.ignore();
  QCoreApplication::sendEvent(view, &event);
  test::ManualClock::flush();
  return event.isAccepted();
}

struct Scene {
  explicit Scene(QSize content, Axis axis = Axis::vertical)
      : host(test::lightTheme(), QSize(200, 200)), pointer(&host) {
    view = new KestScrollView(axis, new FillWidget(Qt::transparent, content), &host);
    view->setGeometry(10, 10, 100, 100);
    host.show();
    test::ManualClock::flush();
    // Parks the pointer outside the view, which covers 10 to 110 both ways, so that hovering
    // cannot show the bar by accident.
    pointer.moveTo({199, 199});
  }
  // Declared first, so it is built before the host and destroyed after it; members are torn down
  // in reverse order.
  test::ManualClock clock;
  test::KitHost host;
  test::Pointer pointer;
  // Not deleted here: the view is created with the host as its parent.
  KestScrollView *view;
};

TEST(ScrollViewTest, OverflowShowsTheBarWhileScrollingThenFades) {
  Scene s(QSize(100, 300));
  int changes = 0;
  QObject::connect(s.view, &KestScrollView::offsetChanged, [&] { ++changes; });
  KestScrollbar *bar = s.view->scrollbar();
  ASSERT_NE(bar, nullptr);
  // 300 of content less the 100 shown.
  EXPECT_EQ(s.view->maxOffset(), 200);
  EXPECT_EQ(bar->opacity(), 0);
  EXPECT_TRUE(wheel(s.view));
  EXPECT_EQ(s.view->offset(), 60);
  EXPECT_EQ(changes, 1);
  s.clock.advance(300ms);
  EXPECT_EQ(bar->opacity(), 1);
  // The thumb: a third of the track (100 of 300 shown), a fifth down it.
  const QRectF thumb = bar->thumbRect();
  EXPECT_NEAR(thumb.height(), 98.0 / 3, 0.01);
  // The track is 98 long, the bar's 100 less a pixel at each end. The thumb leaves 65.33 of it
  // free, and 60/200 of that is 19.6, so the top lies at 20.6.
  EXPECT_NEAR(thumb.top(), 1 + (98 - 98.0 / 3) * 60 / 200, 0.01);
  // The thumb is in the bar's coordinates while the probe reads the host's picture, hence the
  // mapping. The spot is kept so that the same pixel can be probed again after the fade.
  const QPointF inThumb = QPointF(bar->mapTo(&s.host, QPoint(0, 0))) + thumb.center();
  EXPECT_TRUE(test::isInk(test::probe(s.host.render(), inThumb)));
  EXPECT_EQ(bar->x() + bar->width(), 100); // over the trailing edge
  s.clock.advance(290ms); // 590 ms after the scroll
  EXPECT_EQ(bar->opacity(), 1);
  s.clock.advance(10ms + 320ms); // the fade starts on the next frame
  EXPECT_EQ(bar->opacity(), 0);
  EXPECT_FALSE(test::isInk(test::probe(s.host.render(), inThumb)));
}

TEST(ScrollViewTest, FittingContentShowsNoBarAndPassesTheWheelOn) {
  Scene s(QSize(100, 60));
  EXPECT_EQ(s.view->maxOffset(), 0);
  EXPECT_FALSE(s.view->scrollbar()->isVisible());
  EXPECT_FALSE(wheel(s.view)); // left to the parents
  EXPECT_EQ(s.view->offset(), 0);
  s.clock.advance(100ms);
  EXPECT_EQ(s.view->scrollbar()->opacity(), 0);
}

// A vertical notch drives the horizontal axis here, while a sideways angle moves it directly: 60
// forward, then 60 back to 0.
TEST(ScrollViewTest, HorizontalViewHasNoBarButScrollsByWheel) {
  Scene s(QSize(400, 100), Axis::horizontal);
  EXPECT_EQ(s.view->scrollbar(), nullptr);
  EXPECT_EQ(s.view->maxOffset(), 300);
  wheel(s.view); // a plain wheel
  EXPECT_EQ(s.view->offset(), 60);
  wheel(s.view, QPoint(120, 0)); // sideways, back
  EXPECT_EQ(s.view->offset(), 0);
}

TEST(ScrollViewTest, HoverOverTheStripShowsTheBar) {
  Scene s(QSize(100, 300));
  KestScrollbar *bar = s.view->scrollbar();
  // The view starts at 10, so this is 95 across it, 5 pixels from the trailing edge and within the
  // bar's strip.
  s.pointer.moveTo({10 + 95, 60});
  s.clock.advance(300ms);
  EXPECT_EQ(bar->opacity(), 1);
  s.clock.advance(2000ms);
  EXPECT_EQ(bar->opacity(), 1); // held while the pointer stays
  s.pointer.moveTo({50, 60});
  // Long enough for both the delay after the pointer leaves and the fade itself.
  s.clock.advance(600ms + 300ms);
  EXPECT_EQ(bar->opacity(), 0);
}

TEST(ScrollViewTest, ThumbDragAndTrackPressScroll) {
  Scene s(QSize(100, 300));
  KestScrollbar *bar = s.view->scrollbar();
  const QPointF origin = bar->mapTo(&s.host, QPoint(0, 0));
  s.pointer.moveTo(origin + QPointF(5, 90));
  // The bar has to be visible before the click, since a faded one lets presses through to the
  // content.
  s.clock.advance(300ms);
  // The track below the thumb: a page (80 % of the viewport) down.
  s.pointer.click(origin + QPointF(5, 90));
  EXPECT_EQ(s.view->offset(), 80);
  // The thumb dragged by a tenth of its free track.
  const QRectF thumb = bar->thumbRect();
  const double free = 98 - thumb.height();
  // At offset 80 the thumb starts at 27.13 and its centre is at 43.47, so the grab is at 43, a
  // whole pixel well inside it.
  const QPointF grab = origin + QPointF(5, std::round(thumb.center().y()));
  s.pointer.press(grab);
  s.pointer.moveTo(grab + QPointF(0, 13));
  s.pointer.release(grab + QPointF(0, 13));
  // With 65.33 pixels free for 200 of offset, 13 pixels add 39.8, giving about 119.8. The tight
  // tolerance means the offset keeps its fraction instead of snapping to whole pixels.
  EXPECT_NEAR(s.view->offset(), 80 + 13 * 200 / free, 1e-6);
}

TEST(ScrollViewTest, AFadedBarPassesPressesOnItsStripToTheContentUntilItShows) {
  test::ManualClock clock;
  test::KitHost host(test::lightTheme(), QSize(200, 200));
  test::Pointer pointer(&host);
  // Counts the presses that reach the content, which tells a press passed through from one the bar
  // took.
  auto *content = new PressCounter(Qt::transparent, QSize(100, 300));
  auto *view = new KestScrollView(Axis::vertical, content, &host);
  view->setGeometry(10, 10, 100, 100);
  host.show();
  test::ManualClock::flush();
  KestScrollbar *bar = view->scrollbar();
  ASSERT_EQ(bar->opacity(), 0);
  // Pressed as the pointer arrives on the track below the thumb.
  const QPointF onTrack = QPointF(bar->mapTo(&host, QPoint(0, 0))) + QPointF(5, 90);
  pointer.click(onTrack);
  EXPECT_EQ(view->offset(), 0) << "a faded bar took the press";
  EXPECT_EQ(content->presses, 1);
  EXPECT_EQ(content->releases, 1);
  // Once it shows, the strip is the bar's again.
  clock.advance(300ms);
  ASSERT_GT(bar->opacity(), 0);
  pointer.click(onTrack);
  EXPECT_EQ(view->offset(), 80);
  // Still the first press only: the second click scrolled a page and did not reach the content.
  EXPECT_EQ(content->presses, 1);
}

TEST(ScrollViewTest, BringIntoViewScrollsTheLeast) {
  test::ManualClock clock;
  test::KitHost host(test::lightTheme(), QSize(200, 200));
  auto *column = new KestFlex(Axis::vertical);
  column->flexLayout()->setMainAxisSize(MainAxisSize::min);
  std::vector<FillWidget *> items;
  for (int i = 0; i < 10; ++i) {
    items.push_back(new FillWidget(Qt::red, QSize(50, 40)));
    column->flexLayout()->addWidget(items.back());
  }
  auto *view = new KestScrollView(Axis::vertical, column, &host);
  view->setGeometry(0, 0, 100, 100);
  host.show();
  test::ManualClock::flush();
  // Ten items of 40 make 400, less the viewport's 100.
  EXPECT_EQ(view->maxOffset(), 300);
  view->bringIntoView(items[4]); // 160..200: its end at the viewport's end
  EXPECT_EQ(view->offset(), 100);
  view->bringIntoView(items[3]); // 120..160: inside already
  EXPECT_EQ(view->offset(), 100);
  view->bringIntoView(items[1]); // 40..80: its start at the viewport's start
  EXPECT_EQ(view->offset(), 40);
  view->setOffset(1000);
  EXPECT_EQ(view->offset(), 300);
  // Less content clamps the offset.
  for (int i = 5; i < 10; ++i)
    items[std::size_t(i)]->hide();
  test::ManualClock::flush();
  // The five items still visible make 200, so the furthest offset falls from 300 to 100 and the
  // current one is pulled back with it.
  EXPECT_EQ(view->maxOffset(), 100);
  EXPECT_EQ(view->offset(), 100);
}

TEST(ScrollViewTest, PositionFollowsASelfScrollingViewsSlider) {
  QScrollBar slider(Qt::Vertical);
  slider.setRange(0, 500);
  slider.setPageStep(100);
  KestScrollPosition *position = KestScrollPosition::following(&slider);
  EXPECT_EQ(position->maxOffset(), 500);
  EXPECT_EQ(position->viewportExtent(), 100);
  int moved = 0;
  QObject::connect(position, &KestScrollPosition::offsetChanged, [&] { ++moved; });
  slider.setValue(40);
  EXPECT_EQ(position->offset(), 40);
  position->setOffset(900);
  EXPECT_EQ(slider.value(), 500);
  // One signal for the slider's own move and one for setOffset, which is clamped to 500 and
  // written through to the slider without a second report.
  EXPECT_EQ(moved, 2);
}

TEST(ScrollViewTest, Screenshot) {
  test::screenshots(
      QStringLiteral("scroll-view-bar"), QSize(160, 140),
      [](test::KitHost &host) {
        auto *column = new KestFlex(Axis::vertical);
        column->flexLayout()->setMainAxisSize(MainAxisSize::min);
        // Makes the 100 wide items fill the 120 wide view, so the bar is drawn over their colours.
        column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
        for (int i = 0; i < 8; ++i)
          column->flexLayout()->addWidget(
              new FillWidget(i % 2 ? QColor(0x90, 0xa0, 0xb0) : QColor(0xd0, 0xd8, 0xe0), QSize(100, 30)));
        auto *view = new KestScrollView(Axis::vertical, column, &host);
        view->setObjectName(QStringLiteral("view"));
        view->setGeometry(20, 20, 120, 100);
      },
      [](test::KitHost &host) {
        test::ManualClock clock;
        // Eight items of 30 make 240 in a viewport of 100, so there is something to scroll and the
        // bar shows.
        wheel(host.findChild<KestScrollView *>(QStringLiteral("view")));
        clock.advance(300ms);
        auto *view = host.findChild<KestScrollView *>(QStringLiteral("view"));
        EXPECT_EQ(view->scrollbar()->opacity(), 1.0);
      });
}

} // namespace
} // namespace kest
