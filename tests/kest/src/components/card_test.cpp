/*
 * Checks how a card lays out its title row, child and trailing widget, and how it paints its
 * border and corners. A test builds a card under a themed host, gives it a box with place, flushes
 * the manual clock and then measures widgets or probes a rendered image. Positions are taken from
 * the card's box, so the expected numbers are sums of padding, gaps and child sizes. The corner
 * tests compare what the card says about masking with the pixels it paints.
 */
#include "kest/src/components/card.h"
#include "kest/src/components/spinner.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/src/utils/fill_widget.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kest {
namespace {

// The card's box at (10, 10), `width` wide, as high as it asks.
void place(KestCard *card, int width = 200) {
  // The height is worked out anew at each call, so a test has to call place again after it changes
  // the title or the trailing widget, or the card keeps its old box.
  const int h = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
  KestWidget::placeBox(card, QRect(10, 10, width, h));
}

// mapTo measures from the card widget's own origin; taking off the box's corner makes the result
// relative to the box, which is what padding counts from.
QPoint inBox(KestCard *card, QWidget *w) { return w->mapTo(card, QPoint(0, 0)) - card->box().topLeft(); }

TEST(CardTest, TitleRowOnlyWithATitle) {
  test::KitHost host(test::lightTheme(), QSize(240, 200));
  auto *child = new test::FillWidget(Qt::red, QSize(60, 30));
  auto *card = new KestCard({}, child, nullptr, &host);
  place(card);
  host.show();
  test::ManualClock::flush();
  // No title row and no gap: the child starts at the padding.
  EXPECT_FALSE(card->titleRow()->isVisible());
  EXPECT_EQ(inBox(card, child), QPoint(16, 16));
  EXPECT_EQ(card->box().height(), 16 + 30 + 16);

  card->setTitle(QStringLiteral("Projects"));
  place(card);
  test::ManualClock::flush();
  ASSERT_TRUE(card->titleRow()->isVisible());
  // With a title and no trailing widget the title spans the card.
  EXPECT_EQ(card->titleText()->width(), 200 - 32);
  // From the top: padding 16, the title's height, then a gap of 16 before the child.
  EXPECT_EQ(inBox(card, child).y(), 16 + card->titleText()->height() + 16);
  EXPECT_EQ(card->titleText()->resolvedStyle().color,
            test::lightTheme()->colorScheme()->cardForeground());

  // A trailing widget follows the title in its row.
  auto *trailing = new test::FillWidget(Qt::blue, QSize(20, 20));
  card->setTrailing(trailing);
  place(card);
  test::ManualClock::flush();
  EXPECT_EQ(inBox(card, trailing).x(), 200 - 16 - 20);
  // The row is 200 - 32 = 168 wide; the trailing widget takes 20, so the title is left with 148.
  EXPECT_EQ(card->titleText()->width(), 200 - 32 - 20);
}

TEST(CardTest, FrameAndCornerMask) {
  const auto &theme = test::lightTheme();
  test::KitHost host(theme, QSize(240, 200));
  auto *padded = new KestCard({}, new test::FillWidget(Qt::red, QSize(60, 30)), nullptr, &host);
  place(padded);
  auto *bleed = new KestCard({.padding = EdgeInsets::zero()},
                             new test::FillWidget(Qt::red, QSize(200, 60)), nullptr, &host);
  KestWidget::placeBox(bleed, QRect(10, 100, 200, 60));
  host.show();
  test::ManualClock::flush();
  const QImage image = host.render(2);
  // The default frame: one pixel in the theme's card border (translucent)
  // over the fill.
  const Color edge = *theme->cardTheme()->border->top->color;
  const Color fill = theme->colorScheme()->card();
  // Blends one colour channel of the border over the fill. A channel of 0 over 255 at opacity 0.2
  // gives 0 + 255 * 0.8 = 204.
  const auto over = [&](int e, int f) { return int(std::lround(e * edge.opacity() + f * (1 - edge.opacity()))); };
  // The card starts at x = 10, so 10.2 falls in the one-pixel border, while 14 is past it but
  // still within the padding of 16, where only the fill shows.
  EXPECT_TRUE(test::closeTo(test::probe(image, {10.2, 40}),
                            Color::fromARGB(255, over(edge.red(), fill.red()),
                                            over(edge.green(), fill.green()),
                                            over(edge.blue(), fill.blue()))));
  EXPECT_TRUE(test::closeTo(test::probe(image, {14, 40}), theme->colorScheme()->card()));
  EXPECT_FALSE(padded->masksContent());
  // Padding 0 and a child over the whole card: the corner stays clear.
  EXPECT_TRUE(bleed->masksContent());
  EXPECT_EQ(test::probe(image, {10.5, 100.5}).alpha(), 0);
  EXPECT_TRUE(test::closeTo(test::probe(image, {110, 130}), Color(0xFFFF0000)));
  EXPECT_TRUE(test::closeTo(test::probe(image, {12, 130}), Color(0xFFFF0000)));
  bleed->setClipBehavior(Clip::none);
  EXPECT_FALSE(bleed->masksContent());
  // Without clipping the child's square corner is painted where the mask had left the image clear.
  EXPECT_TRUE(test::closeTo(test::probe(host.render(2), {10.5, 100.5}), Color(0xFFFF0000)));
}

TEST(CardTest, Screenshots) {
  // The titled card holds a spinner, whose frame depends on time, so the manual clock is in place
  // before the cards are built.
  test::ManualClock clock;
  test::screenshots(QStringLiteral("cards"), QSize(260, 240), [](test::KitHost &host) {
    auto *plain = new KestCard({}, new KestText({.text = QStringLiteral("Body text of a card")}),
                               nullptr, &host);
    auto *titled = new KestCard({.title = QStringLiteral("Recent projects")},
                                new KestSpinner(), new KestText({.text = QStringLiteral("All")}),
                                &host);
    test::stackChildren({plain, titled}, 12, 10, 240);
  });
}

} // namespace
} // namespace kest
