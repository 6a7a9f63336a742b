/*
 * Checks the small pieces that layouts are put together from: gaps, separators, a wrapper that
 * disables its child, a builder that follows the window's width and a function that puts
 * separators between widgets. The widget tests use a host that supplies the theme, then change a
 * property, the theme or the window's size and check that the widget follows. Clicks are sent to
 * the native window, so the host must be shown first. The separator function needs no host and
 * works on plain widgets.
 */
#include "kest/src/raw_components/disabled.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/gap.h"
#include "kest/src/raw_components/responsive_builder.h"
#include "kest/src/raw_components/separated_iterable.h"
#include "kest/src/raw_components/separator.h"
#include "tests/kest/src/utils/fill_widget.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

#include <gtest/gtest.h>

namespace kest {
namespace {

using test::FillWidget;
using test::PressCounter;
using test::KitHost;

TEST(KestGap, FollowsTheAxisOfTheFlexAroundIt) {
  KitHost host;
  auto *row = new KestFlex(Axis::horizontal, &host);
  auto *column = new KestFlex(Axis::vertical, &host);
  auto *inRow = new KestGap(3);
  auto *inColumn = new KestGap(3);
  row->flexLayout()->addWidget(inRow);
  column->flexLayout()->addWidget(inColumn);
  auto *alone = new KestGap(3, &host);
  // One unit is 4 pixels, so 3 units are 12 along the flex and 0 across it. Outside a flex there
  // is no axis to follow, and the gap takes 12 both ways.
  EXPECT_EQ(inRow->sizeHint(), QSize(12, 0));
  EXPECT_EQ(inColumn->sizeHint(), QSize(0, 12));
  EXPECT_EQ(alone->sizeHint(), QSize(12, 12));
  // Turning the row into a column turns its gap.
  row->flexLayout()->setDirection(Axis::vertical);
  EXPECT_EQ(inRow->sizeHint(), QSize(0, 12));
  // NaN is tried next to a negative number because it compares false with everything, so a plain
  // test for less than 0 would let it through.
  for (double units : {-1.0, std::nan("")}) {
    alone->setUnits(units);
    EXPECT_EQ(alone->mainAxisExtent(), 0.0);
    EXPECT_EQ(alone->sizeHint(), QSize(0, 0));
  }
  alone->setUnits(1.5);
  EXPECT_EQ(alone->sizeHint(), QSize(6, 6));
}

TEST(KestSeparator, AHorizontalRuleFillsItsColumn) {
  KitHost host(test::lightTheme(), QSize(200, 100));
  auto *column = new KestFlex(Axis::vertical, &host);
  column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::center);
  column->flexLayout()->addWidget(new FillWidget(Qt::red, QSize(40, 10)));
  auto *rule = new KestSeparator(
      {.margin = EdgeInsets::symmetric(0, 4), .color = Color(0xFF0000FF)});
  column->flexLayout()->addWidget(rule);
  KestWidget::placeBox(column, QRect(10, 10, 150, 60));
  column->flexLayout()->activate();
  // The line is 1 high with a margin of 4 above and below. It starts under the item of height 10
  // and spans all 150, although the column centres its items.
  EXPECT_EQ(rule->geometry(), QRect(0, 10, 150, 1 + 8));
  const QImage image = host.render();
  // The column starts at y 10, the rule 10 further down and its line after a margin of 4, so the
  // line is pixel row 24. The rows at 23.5 and 25.5 belong to the margins and stay bare.
  EXPECT_EQ(test::probe(image, {12, 24.5}), QColor(0, 0, 255));
  EXPECT_EQ(test::probe(image, {158, 24.5}), QColor(0, 0, 255));
  EXPECT_FALSE(test::isInk(test::probe(image, {12, 23.5})));
  EXPECT_FALSE(test::isInk(test::probe(image, {12, 25.5})));
  // The theme's separator gives the colour and thickness it lacks.
  EXPECT_EQ(rule->thickness(), *test::lightTheme()->separatorTheme()->thickness);
  // The new properties replace the old ones as a whole. The blue and the margin are gone, so the
  // colour comes from the theme and the hint is just 3 wide.
  rule->setProps({.thickness = 3, .variant = KestSeparatorVariant::vertical});
  EXPECT_EQ(rule->color(), *test::lightTheme()->separatorTheme()->color);
  EXPECT_EQ(rule->sizeHint(), QSize(3, 0));
}

// A window whose pointer events go through Qt's own hit testing.
void click(QWidget &window, QPoint at) {
  // The held buttons differ between the two events: a press includes the left button, while after
  // a release none is down.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(at), QPointF(window.mapToGlobal(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                  Qt::NoModifier);
    // The window handle exists only once the window has been shown, so call click() after show().
    QCoreApplication::sendEvent(window.windowHandle(), &e);
  }
}

TEST(KestDisabled, EnabledItIsOpaqueAndPassesThePointer) {
  KitHost host(test::lightTheme(), QSize(100, 60));
  auto *button = new PressCounter(Qt::red, QSize(40, 20));
  auto *disabled = new KestDisabled(
      button, {.disabled = false, .showForbiddenCursor = true, .disabledOpacity = 0.2}, &host);
  KestWidget::placeBox(disabled, QRect(10, 10, 40, 20));
  host.show();
  test::ManualClock::flush();
  // An opacity and a forbidden cursor are set, yet neither may have an effect while the wrapper is
  // enabled.
  EXPECT_FALSE(disabled->effect()->isEnabled());
  EXPECT_FALSE(disabled->testAttribute(Qt::WA_SetCursor));
  EXPECT_EQ(test::probe(host.render(), {20, 20}), QColor(Qt::red));
  click(host, {20, 20});
  EXPECT_EQ(button->presses, 1);

  // Disabled: the wrapper eats the press, keys still reach the child.
  disabled->setDisabled(true);
  click(host, {20, 20});
  // Still 1 from the first click, so the second one did not reach the button.
  EXPECT_EQ(button->presses, 1);
  // Sent straight to the button. Qt drops key events for a widget that is disabled itself, so the
  // count shows that only the wrapper blocks the pointer.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QCoreApplication::sendEvent(button, &key);
  EXPECT_EQ(button->keys, 1);
  EXPECT_EQ(disabled->cursor().shape(), Qt::ForbiddenCursor);
  // 0.2 * 255 = 51, with a tolerance of 2 for rounding.
  EXPECT_NEAR(test::probe(host.render(), {20, 20}).alpha(), 0.2 * 255, 2);
}

TEST(KestDisabled, WithoutItsOwnOpacityItUsesTheThemesClamped) {
  KitHost host;
  auto *disabled = new KestDisabled(new FillWidget, {.disabled = true}, &host);
  EXPECT_EQ(disabled->opacity(), test::lightTheme()->disabledOpacity());
  EXPECT_FALSE(disabled->testAttribute(Qt::WA_SetCursor));
  // Only the theme changes here, and the wrapper must pick up the new value by itself.
  host.theme()->setData(test::lightTheme()->copyWith({.disabledOpacity = 0.3}));
  EXPECT_EQ(disabled->opacity(), 0.3);
  // An opacity of its own goes before the theme's and is held between 0 and 1, so 1.7 becomes 1
  // and -1 becomes 0.
  disabled->setProps({.disabled = true, .disabledOpacity = 1.7});
  EXPECT_EQ(disabled->opacity(), 1.0);
  disabled->setProps({.disabled = true, .disabledOpacity = -1});
  EXPECT_EQ(disabled->opacity(), 0.0);
}

TEST(KestResponsiveBuilder, BuildsFromTheWindowsBreakpointOnlyWhenItChanges) {
  // 639 is one pixel below the width at which the next breakpoint starts.
  KitHost host(test::lightTheme(), QSize(639, 100));
  host.show();
  auto *inner = new QWidget(&host);
  inner->resize(100, 50);
  std::vector<KestBreakpoint::Size> built;
  // The parent stays 100 wide throughout, so the later builds can only follow from the window's
  // width.
  new KestResponsiveBuilder(
      [&](QWidget *, const KestBreakpoint &b) {
        built.push_back(b.size);
        return new QWidget;
      },
      inner);
  EXPECT_EQ(built, std::vector({KestBreakpoint::Size::tn}));
  host.resize(640, 100);
  // 700 lies in the same range as 640 and must not build again. The next build comes at 768.
  host.resize(700, 100);
  host.resize(768, 100);
  EXPECT_EQ(built, std::vector({KestBreakpoint::Size::tn, KestBreakpoint::Size::sm,
                                KestBreakpoint::Size::md}));
}

TEST(SeparatedBy, PutsANewSeparatorBetweenEachTwo) {
  QWidget a, b, c;
  // Owns the separators, since the lists hold plain pointers. Those stay valid when the vector
  // grows, because only the owning pointers move.
  std::vector<std::unique_ptr<QWidget>> made;
  auto make = [&] {
    made.push_back(std::make_unique<QWidget>());
    return made.back().get();
  };
  EXPECT_TRUE(separatedBy({}, make).empty());
  EXPECT_EQ(separatedBy({&a}, make), std::vector<QWidget *>({&a}));
  const auto five = separatedBy({&a, &b, &c}, make);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[0], &a);
  EXPECT_EQ(five[2], &b);
  EXPECT_EQ(five[4], &c);
  EXPECT_NE(five[1], five[3]);
  // Two in total, over all three calls: the empty list and the single widget made no separator.
  EXPECT_EQ(made.size(), 2u);
}

} // namespace
} // namespace kest
