/*
 * Checks where a decorator paints, how much room it takes and which border it picks. The painting
 * tests put a decorator inside a host widget through Decorated, then render the host and look at
 * single pixels. Each call of at() renders anew, so a change made to the decorator is seen by the
 * next probe. Borders are also checked without a widget, by calling resolve() with a theme
 * decoration, a component decoration and the focus flag.
 */
#include "kest/src/raw_components/decorator.h"
#include "tests/kest/src/utils/fill_widget.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

// One colour for each part, so that a probed pixel tells which part painted it.
const Color kFill = Color::fromARGB(255, 0, 128, 0);
const Color kRing = Color::fromARGB(255, 0, 0, 255);
const Color kEdge = Color::fromARGB(255, 255, 0, 0);

// A decorator of a 40 by 20 box at (40, 30), placed as a kit layout does.
struct Decorated {
  // The decorator is a child of the host and is deleted with it, so the raw pointer is valid as
  // long as this struct lives.
  explicit Decorated(KestDecoration::Ptr decoration, bool focused = false)
      : host(test::lightTheme(), QSize(120, 80)) {
    decorator = new KestDecorator(nullptr, std::move(decoration), focused, &host);
    place();
  }
  // The rectangle given is that of the box. The widget itself may be larger, as it is grown by its
  // paint overflow.
  void place() {
    KestWidget::placeBox(decorator, QRect(40, 30, 40, 20));
    decorator->show();
  }
  // Coordinates are the host's. A half, as in 38.5, aims at the middle of pixel 38 and so stays
  // clear of its edges.
  QColor at(double x, double y) { return test::probe(host.render(), {x, y}); }
  test::KitHost host;
  KestDecorator *decorator;
};

TEST(KestDecorator, WithoutBorderRingOrShadowsItDrawsOnlyItsColour) {
  Decorated d(KestDecoration::create({.color = kFill}));
  // The theme's rings are of width 0 until focused.
  const QImage image = d.host.render();
  // Exactly 800 pixels of ink, so even one pixel painted outside the box would fail here.
  EXPECT_EQ(test::countPixels(image, test::isInk), 40 * 20);
  // The first and the last pixel of the box, which covers x 40 to 79 and y 30 to 49.
  EXPECT_EQ(test::probe(image, {40.5, 30.5}), QColor(0, 128, 0));
  EXPECT_EQ(test::probe(image, {79.5, 49.5}), QColor(0, 128, 0));
  // Focused, it shows the theme's ring: 3 wide, up to 3 outside the box.
  d.decorator->setFocused(true);
  // The ring covers x 37 to 39, so 38.5 hits it and 36.5 lies just beyond.
  EXPECT_TRUE(test::isInk(d.at(38.5, 40)));
  EXPECT_FALSE(test::isInk(d.at(36.5, 40)));
}

TEST(KestDecorator, AFocusedDecoratorWithoutAFocusedBorderKeepsThePlainOne) {
  auto plain = KestBorder::all({.color = kEdge, .width = 1});
  auto focusedBorder = KestBorder::all({.color = kRing, .width = 2});
  auto deco = KestDecoration::create({.border = plain});
  EXPECT_EQ(KestDecorator::resolve(nullptr, deco, true, TextDirection::ltr).border, plain);
  // The copy keeps the plain border and adds the focused one, so the focus flag alone decides
  // between them below.
  auto both = deco->copyWith({.focusedBorder = focusedBorder});
  EXPECT_EQ(KestDecorator::resolve(nullptr, both, true, TextDirection::ltr).border, focusedBorder);
  EXPECT_EQ(KestDecorator::resolve(nullptr, both, false, TextDirection::ltr).border, plain);
  // The theme's decoration lies under the component's.
  auto theme = KestDecoration::create({.border = focusedBorder, .color = kFill});
  // The component sets only a colour. Its red must win over the theme's green, while the border it
  // lacks must come from the theme.
  const auto look = KestDecorator::resolve(theme, KestDecoration::create({.color = kEdge}), false,
                                           TextDirection::ltr);
  EXPECT_EQ(look.decoration->color, kEdge);
  EXPECT_TRUE(look.border && look.border->hasBorder());
}

TEST(KestDecorator, FocusSwitchesToTheFocusedRingOutsideTheBox) {
  auto deco = KestDecoration::create(
      {.secondaryBorder = KestBorder::all({.width = 0}),
       .secondaryFocusedBorder = KestBorder::all(
           {.color = kRing, .offset = 3, .radius = BorderRadius::zero(), .width = 2}),
       .color = kFill});
  Decorated d(deco);
  // Room for the focused ring whichever shows, so focus moves nothing.
  // Room for the focused ring (merged over the theme's) whichever ring
  // shows, so focus moves nothing.
  EXPECT_EQ(d.decorator->paintOverflow(), QMarginsF(5, 5, 5, 5));
  // The box grown by 5 on each side: 40 - 5 = 35, 30 - 5 = 25, 40 + 10 = 50 and 20 + 10 = 30.
  EXPECT_EQ(d.decorator->geometry(), QRect(35, 25, 50, 30));
  EXPECT_FALSE(test::isInk(d.at(37.5, 40)));

  // The ring lies 3 outside the box, 2 wide, inside the rect.
  d.decorator->setFocused(true);
  EXPECT_EQ(d.decorator->geometry(), QRect(35, 25, 50, 30));
  // The three probes lie 2.5 outside the box at its left, right and top edge. The one at 39.5,
  // half a pixel outside, must find the gap between ring and box.
  EXPECT_EQ(d.at(37.5, 40), QColor(0, 0, 255));
  EXPECT_EQ(d.at(82.5, 40), QColor(0, 0, 255));
  EXPECT_EQ(d.at(60, 27.5), QColor(0, 0, 255));
  EXPECT_FALSE(test::isInk(d.at(39.5, 40)));
  EXPECT_EQ(d.at(40.5, 40), QColor(0, 128, 0));
  d.decorator->setFocused(false);
  EXPECT_FALSE(test::isInk(d.at(37.5, 40)));

  // A decoration that turns its secondary border off draws no ring.
  d.decorator->setDecoration(deco->copyWith({.disableSecondaryBorder = true}));
  // The copy still holds the focused ring's colour and width, so only the flag can keep it from
  // showing.
  d.decorator->setFocused(true);
  EXPECT_FALSE(test::isInk(d.at(37.5, 40)));
}

TEST(KestDecorator, ANegativeCornerRadiusPaintsSquare) {
  Decorated d(KestDecoration::create(
      {.border = KestBorder::all({.color = kEdge, .radius = BorderRadius::circular(-6), .width = 1}),
       .color = kFill}));
  // The outermost corner pixels. A rounded corner would leave them bare, so border colour here
  // means that the radius counted as 0.
  EXPECT_EQ(d.at(40.5, 30.5), QColor(255, 0, 0));
  EXPECT_EQ(d.at(79.5, 49.5), QColor(255, 0, 0));
}

TEST(KestDecorator, PaddingsPlaceTheChildAndShadowsWidenTheOverflow) {
  const BoxShadow shadow{.color = Color::fromARGB(0x40, 0, 0, 0), .offset = {0, 2}, .blurRadius = 4};
  auto deco = KestDecoration::create(
      {.border = KestBorder::all({.color = kEdge, .padding = EdgeInsets::all(5), .width = 1}),
       .secondaryBorder = KestBorder::all({.padding = EdgeInsets::symmetric(3, 0), .width = 0}),
       .shadows = makeShadows({shadow})});
  Decorated d(deco);
  auto *child = new test::FillWidget(Qt::red, QSize(10, 10));
  d.decorator->setChild(child);
  // The paddings of both borders add up, 10 + 10 + 6 = 26 wide and 20 high. The border's own width
  // of 1 adds nothing.
  EXPECT_EQ(d.decorator->sizeHint(), QSize(10 + 2 * 5 + 2 * 3, 10 + 2 * 5));
  d.place();
  // Runs the layout at once, so the child has its place without waiting for events.
  d.decorator->layout()->setGeometry(d.decorator->rect());
  // The child starts 5 + 3 = 8 from the left and 5 from the top, and keeps 40 - 16 = 24 by 20 - 10
  // = 10.
  EXPECT_EQ(KestWidget::boxGeometry(child),
            QRect(d.decorator->box().topLeft() + QPoint(8, 5), QSize(24, 10)));
  const double extent = outerShadowExtent({shadow});
  EXPECT_DOUBLE_EQ(d.decorator->paintOverflow().top(), extent);
  // The secondary border's padding of 3 at the sides takes up part of the shadow's reach there. At
  // the top that padding is 0, so the full extent shows.
  EXPECT_DOUBLE_EQ(d.decorator->paintOverflow().left(), extent - 3);
}

} // namespace
} // namespace kest
