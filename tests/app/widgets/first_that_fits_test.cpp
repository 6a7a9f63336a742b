/*
 * Checks the widget that shows the first of its children that fits its width, and the last one
 * when none does. ABC sets up three press-counting children of known widths, and at() resizes the
 * element, flushes the clock and returns the choice. The tests then cover size hints, pointer
 * delivery and a changed child hint, and finish with shots of a button in three lengths.
 */
#include "app/widgets/first_that_fits.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/button.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/utils/fill_widget.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using kest::test::FillWidget;
using kest::test::KitHost;
using kest::test::ManualClock;
using kest::test::PressCounter;

// The hints are 300, 120 and 160 wide. The last child is wider than the second, so falling back to
// the last differs from taking the narrowest.
struct ABC {
  KitHost host{buildLightTheme(), QSize(600, 100)};
  PressCounter *a = new PressCounter(Qt::red, QSize(300, 30));
  PressCounter *b = new PressCounter(Qt::green, QSize(120, 30));
  PressCounter *c = new PressCounter(Qt::blue, QSize(160, 30));
  FirstThatFits *fits = new FirstThatFits({a, b, c}, &host);
  ABC() {
    host.show();
    ManualClock::flush();
  }
  QWidget *at(int width) {
    fits->setGeometry(0, 0, width, 40);
    ManualClock::flush();
    return fits->chosen();
  }
};

TEST(FirstThatFitsTest, ShowsTheFirstChildThatFitsElseTheLast) {
  ABC f;
  const struct {
    int width;
    QWidget *chosen;
  } cases[] = {{500, f.a}, {300, f.a}, {299, f.b}, {200, f.b}, {120, f.b}, {100, f.c}};
  // A child fits when its hint equals the width: 300 still takes a, 299 takes b. At 100 nothing
  // fits and c is shown, although b is narrower.
  for (const auto &c : cases) {
    EXPECT_EQ(f.at(c.width), c.chosen) << c.width;
    for (QWidget *child : f.fits->children())
      EXPECT_EQ(child->isVisible(), child == c.chosen) << c.width;
  }
  // The fallback is placed within the element even when wider, centred
  // across it.
  f.at(100);
  EXPECT_EQ(f.c->width(), 100);
  EXPECT_EQ(f.c->pos(), QPoint(0, (f.fits->height() - f.c->height()) / 2));
}

TEST(FirstThatFitsTest, HintsComeFromTheRichestAndTheMostCompactChild) {
  ABC f;
  EXPECT_EQ(f.fits->sizeHint(), QSize(300, 30));
  // The minimum is the last child's 160, not the smallest hint of 120, as the last is what a
  // narrow element falls back to.
  EXPECT_EQ(f.fits->minimumSizeHint().width(), 160);
  FirstThatFits empty;
  EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
  EXPECT_EQ(empty.minimumSizeHint(), QSize(0, 0));
  EXPECT_EQ(empty.chosen(), nullptr);

  KitHost host(buildLightTheme(), QSize(50, 50));
  auto *only = new FillWidget(Qt::red, QSize(400, 30));
  auto *single = new FirstThatFits({only}, &host);
  host.show();
  for (int width : {10, 400, 800}) {
    single->setGeometry(0, 0, width, 30);
    ManualClock::flush();
    EXPECT_EQ(single->chosen(), only);
    EXPECT_TRUE(only->isVisible());
  }
}

TEST(FirstThatFitsTest, OnlyTheChosenChildGetsThePointer) {
  ABC f;
  f.at(200); // b is shown, 120 wide; a would cover x up to 300
  kest::test::Pointer pointer(&f.host);
  // x 250 is outside b but where a would lie, and x 60 is inside b but also where a and c would
  // lie. One press on b and none elsewhere shows that hidden children catch nothing.
  pointer.click(QPointF(250, 10));
  pointer.click(QPointF(60, 10));
  EXPECT_EQ(f.a->presses, 0);
  EXPECT_EQ(f.c->presses, 0);
  EXPECT_EQ(f.b->presses, 1);
}

TEST(FirstThatFitsTest, PicksAgainWhenAHiddenChildNarrows) {
  ABC f;
  EXPECT_EQ(f.at(200), f.b);
  // At 180 the hidden first child fits the 200 available, so the choice changes without a resize.
  f.a->setHint(QSize(180, 30));
  ManualClock::flush();
  EXPECT_EQ(f.fits->chosen(), f.a);
  EXPECT_EQ(f.fits->sizeHint(), QSize(180, 30));
  EXPECT_TRUE(f.a->isVisible());
  EXPECT_FALSE(f.b->isVisible());
}

TEST(FirstThatFitsTest, Screenshots) {
  for (int width : {360, 200, 90}) {
    // The extra 16 leaves a margin of 8 on each side of the element.
    kest::test::screenshots(
        QStringLiteral("first-that-fits-%1").arg(width), QSize(width + 16, 52),
        [width](KitHost &host) {
          auto button = [&host](const char *text) {
            return new kest::KestButton({}, new kest::KestText({.text = text}), &host);
          };
          auto *labelled = button("Restart the server");
          auto *shorter = button("Restart");
          auto *icon = button("R");
          auto *fits = new FirstThatFits({labelled, shorter, icon}, &host);
          fits->setGeometry(8, 8, width, 36);
        },
        {}, {buildLightTheme(), buildDarkTheme()});
  }
}

} // namespace
} // namespace tarnwick
