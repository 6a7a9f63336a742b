/*
 * Checks the progress bar with its optional caption, and the functions that put durations and
 * transfer sizes into words. The widget tests read the inner bar and caption text through
 * accessors, so they see what the widget passes on rather than what it was given. Where layout or
 * animation matters, the host is shown and ManualClock::flush() runs before the state is read. The
 * last test renders several states in both themes and samples pixels to tell the custom track from
 * the theme's.
 */
#include "app/widgets/determinate_progress.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/progress.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {
using namespace std::chrono;
using kest::test::KitHost;
using kest::test::ManualClock;

TEST(TransferCaptionTest, DurationsAndCaptions) {
  const struct {
    microseconds d;
    const char *text;
  } durations[] = {
      {seconds(0), "1 sec"},          {milliseconds(59900), "59 sec"}, {seconds(-5), "1 sec"},
      {seconds(89), "1 min"},         {seconds(90), "2 min"},          {seconds(3600), "1 hr"},
      {seconds(5400), "1 hr 30 min"}, {seconds(7260), "2 hr 1 min"},
      // The half minute before a full hour rolls into it.
      {seconds(59 * 60 + 40), "1 hr"}, {seconds(119 * 60 + 45), "2 hr"},
  };
  // Seconds are cut and minutes rounded to the nearest: 59.9 s gives 59 sec, while 89 s is 1 min
  // and 90 s already 2 min. Zero and negative durations come out as 1 sec, so the text does not
  // drop below one second.
  for (const auto &c : durations)
    EXPECT_EQ(formatDuration(c.d), QString::fromUtf8(c.text)) << c.d.count();

  // A total of 0 means the size is unknown: the "of" part is dropped, and the remaining time, when
  // given, still follows.
  EXPECT_EQ(formatTransferCaption(512, 0), "512 bytes");
  EXPECT_EQ(formatTransferCaption(1500000, 3000000, seconds(90)),
            QString::fromUtf8("1.5 MB of 3 MB \u00B7 2 min left"));
  EXPECT_EQ(formatTransferCaption(1500000, 0, seconds(90)),
            QString::fromUtf8("1.5 MB \u00B7 2 min left"));
}

TEST(DeterminateProgressTest, ClampsTheValueAndReservesTheCaptionLine) {
  KitHost host(buildLightTheme(), QSize(300, 80));
  auto *progress = new DeterminateProgress({.value = 1.7}, &host);
  EXPECT_EQ(progress->bar()->props().value, 1.0);
  EXPECT_EQ(progress->bar()->props().height, 3.0);
  progress->setValue(-0.5);
  EXPECT_EQ(progress->bar()->props().value, 0.0);
  // NaN has to pass the clamp unchanged. It is unequal even to itself, so the check needs isnan()
  // instead of EXPECT_EQ.
  progress->setValue(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(*progress->bar()->props().value)); // the bar paints only its track

  // No caption and no reserve: the bar alone.
  progress->setValue(0.4);
  EXPECT_EQ(progress->sizeHint().height(), 3);
  EXPECT_FALSE(progress->captionText()->isVisibleTo(&host));

  auto *reserved = new DeterminateProgress({.value = 0.4, .reserveCaptionLine = true}, &host);
  auto *captioned = new DeterminateProgress(
      {.value = 0.4, .caption = QStringLiteral("4.2 MB of 120 MB"), .reserveCaptionLine = true}, &host);
  reserved->setGeometry(0, 0, 300, reserved->sizeHint().height());
  captioned->setGeometry(0, 40, 300, captioned->sizeHint().height());
  host.show();
  ManualClock::flush();
  EXPECT_EQ(reserved->sizeHint().height(), captioned->sizeHint().height());
  // y() is relative to each widget's own parent, so the two bars compare equal although the
  // widgets stand 40 apart.
  EXPECT_EQ(reserved->bar()->y(), captioned->bar()->y());
  EXPECT_GT(captioned->captionText()->y(), captioned->bar()->y());
  // Aligned to the right end.
  EXPECT_EQ(captioned->captionText()->props().textAlign, kest::TextAlign::end);
  EXPECT_EQ(captioned->captionText()->props().style->fontSize, 11.0);
}

TEST(DeterminateProgressTest, SwitchingToIndeterminateRestartsTheSweep) {
  KitHost host(buildLightTheme(), QSize(300, 40));
  auto *progress = new DeterminateProgress({}, &host);
  host.show();
  ManualClock::flush();
  // A QPointer turns null if the controller is destroyed, so the comparison at the end does not
  // read a dangling address.
  QPointer<kest::KestAnimationController> first = progress->bar()->controller();
  ASSERT_TRUE(first);
  progress->setValue(0.5);
  ManualClock::flush();
  EXPECT_FALSE(progress->bar()->controller());
  progress->setValue(std::nullopt);
  ManualClock::flush();
  ASSERT_TRUE(progress->bar()->controller());
  EXPECT_NE(progress->bar()->controller(), first.data());
}

TEST(DeterminateProgressTest, Screenshots) {
  const kest::Color track(0xFFB4D7FF);
  const kest::test::Shots shots = kest::test::screenshots(
      "progress", QSize(320, 150),
      [&](KitHost &host) {
        // The braced list is evaluated left to right, so the widgets become children of the host
        // in this order; the indices into findChildren() below depend on it.
        kest::test::stackChildren(
            {new DeterminateProgress({}, &host),
             new DeterminateProgress({.value = 0.4,
                                      .caption = formatTransferCaption(4200000, 120000000, seconds(170)),
                                      .reserveCaptionLine = true},
                                     &host),
             new DeterminateProgress({.value = 0.0, .reserveCaptionLine = true}, &host),
             new DeterminateProgress({.value = 0.4, .reserveCaptionLine = true, .trackColor = track}, &host)},
            12, 12, 296);
      },
      [&](KitHost &host) {
        const auto bars = host.findChildren<DeterminateProgress *>();
        // The caption in the muted colour, at 11.
        const kest::TextStyle caption = bars[1]->captionText()->resolvedStyle();
        EXPECT_EQ(caption.color, host.theme()->data()->colorScheme()->mutedForeground());
        EXPECT_EQ(caption.fontSize, 11.0);
        // The given track beyond the filled share, the theme's elsewhere.
        const QImage image = host.render();
        const auto trackAt = [&](DeterminateProgress *bar) {
          // Row 1 lies inside the 3-pixel bar, and 10 pixels from its right end is well past a
          // fill of 0.4, so this samples bare track.
          return image.pixelColor(bar->bar()->mapTo(&host, QPoint(bar->bar()->width() - 10, 1)));
        };
        EXPECT_EQ(trackAt(bars[3]), kest::toQColor(track));
        EXPECT_EQ(trackAt(bars[2]), kest::toQColor(host.theme()->data()->colorScheme()->muted()));
      },
      {buildLightTheme(), buildDarkTheme()});
  EXPECT_EQ(shots.shots.size(), 4u);
}

} // namespace
} // namespace tarnwick
